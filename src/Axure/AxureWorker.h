#pragma once
// Background work on the running preview: the listener that watches whether
// the preview is still served, and the worker that carries out one upload.

#include "Axure/AxureProgress.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;
struct TArchiveResult;

using TOnAxurePreviewState = std::function<void(bool AIsPreview)>;

// Polls one address of the preview server on a thread of its own and reports
// after every probe whether it answered. Between probes a timer of the UI
// thread waits; each probe re-arms it when it ends, so the next probe follows
// one interval after the previous one ended. UI thread only.
class TAxurePreviewListener : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultInterval = 3000; // ms

    explicit TAxurePreviewListener(QObject* AOwner);
    // Must have been stopped.
    ~TAxurePreviewListener() override;

    // Probes URL at once and keeps polling. Raises "UnKnown Error." once stopped.
    void Start();
    // Final: no probe starts afterwards and no timer is armed again.
    void Stop();
    // Arms or disarms the timer; a probe that runs meanwhile re-arms it when it ends.
    void SetEnable(bool AValue);
    bool Enable() const { return FEnable; }

    const QString& URL() const { return FURL; }
    void SetURL(const QString& AValue) { FURL = AValue; }
    const TOnAxurePreviewState& OnAxurePreviewState() const { return FOnAxurePreviewState; }
    void SetOnAxurePreviewState(TOnAxurePreviewState AValue) { FOnAxurePreviewState = std::move(AValue); }
    bool IsPreviewState() const { return FIsPreviewState; }
    bool IsRunning() const { return FIsRunning; }

    // The wait between probes (tests only; DefaultInterval otherwise).
    void SetInterval(int AMilliseconds);

private:
    void OnTimer();
    void OnThreadWorker();
    void DispatchPreviewState(bool AState);
    void ArmTimer();

    QString FURL;
    QTimer* FTimer;
    bool FIsQuit = false;
    TOnAxurePreviewState FOnAxurePreviewState;
    bool FIsPreviewState = false;
    bool FEnable = false;
    bool FIsRunning = false;
};

using TWorkerProgressEvent = TAxureProgress;
using TWorkerEndEvent = std::function<void(const QString& AKey)>;
using TWorkerEvent = std::function<void(const QString& AMessage)>;

// One upload of the prototype that the current preview serves to the current
// prototype of the service: fingerprints, the service's verdict, the archive,
// the upload and the polling of the processing task.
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
    void ReportError(const QString& AMessage);
    void ReportEnd(const QString& AKey);

    std::shared_ptr<TRun> FRun;
    QTimer* FPollingTimer;
    int FPollingTag = 0;
    unsigned FPollingRound = 0; // answers of an earlier round of polling are ignored
    bool FPollAnswerAwaited = false; // one poll at a time: a slow service is not asked again meanwhile
};
