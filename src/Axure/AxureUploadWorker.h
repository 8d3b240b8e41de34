#pragma once
// One upload of the prototype that the current preview serves to the current
// prototype of the service: fingerprints, the service's verdict, the archive,
// the upload and the polling of the processing task.

#include "Axure/AxureProgress.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;
struct TArchiveResult;

using TWorkerProgressEvent = TAxureProgress;
using TWorkerEndEvent = std::function<void(const QString& AKey)>;
using TWorkerEvent = std::function<void(const QString& AMessage)>;

// Lives on the UI thread; every event arrives there. The owner may destroy
// the worker in its end or error handler, or at any other time: work still
// running on the worker's thread then finishes without touching it, and late
// answers of the service are ignored.
class TAxureWorker : public QObject {
public:
    explicit TAxureWorker(QObject* AOwner = nullptr);
    ~TAxureWorker() override;

    // ARootAddress: "http://127.0.0.1:" + the preview's port.
    void StartWorker(const QString& ARootAddress);

    void SetOnStartEvent(std::function<void()> AValue);
    void SetOnProgressEvent(TWorkerProgressEvent AValue);
    void SetOnEndEvent(TWorkerEndEvent AValue);
    void SetOnErrorEvent(TWorkerEvent AValue);
    void SetOnBaseHashEvent(std::function<void(const QString& AHash)> AValue);
    void SetOnTaskKeyEvent(std::function<void(const QString& ATaskKey, bool APartial)> AValue);

    void StopPolling();
    bool IsPolling() const;

    // The polling interval; 1000 ms unless a test shortens it.
    void SetPollingInterval(int AMs);

    struct TRun; // what the worker's thread shares with the worker

private:
    void DoUploadZip(const TArchiveResult& AArchive);
    void StartPolling(const QString& ATaskKey, bool APartial);
    void DoPollingTimer();
    void FinishUpload();

    std::shared_ptr<TRun> FRun;
    QTimer* FPollingTimer;
    int FPollingTag = 0;
    unsigned FPollingRound = 0; // answers of an earlier round of polling are ignored
};
