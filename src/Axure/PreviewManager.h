#pragma once
// Reading from the local preview server, and finding the previews that run on
// this machine.

#include "Model/PagoraTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

extern const char* const PreviewUserAgent;

// Fetches one address of the preview server into target (nullptr: the body is
// read and discarded). Raises Korvel::Exception (an ENetworkServerError,
// ETimedOutError when the server stopped answering, or EKorvelError) on
// failure. Any thread; blocking.
void FetchURL(const QString& AAddress, QIODevice* ATarget);
QByteArray FetchBytes(const QString& AAddress); // FetchURL into a buffer
QString FetchText(const QString& AAddress);     // the same, decoded as UTF-8
// Closes the connections that fetches left open for the next one: a server
// about to stop need not wait for them to time out.
void ClosePreviewConnections();

// The readers of the texts that name a preview; the same on every system.
namespace PreviewText {

// The prototype name of the marker "{ fileName : '<name>'}" in the text of
// "/start.html", if the marker is there.
std::optional<QString> NameInStartPage(const QString& AText);
// The process id in a line of the listening-socket listing when the line
// shows a socket listening on the port; empty otherwise.
QString ProcessIdInSocketLine(const QString& ALine, int APort);
// What a line of the window-title lookup says: nothing for a line without
// "Axure"; otherwise the part before " - Axure RP", which is empty when that
// does not occur (the port-derived name applies then).
std::optional<QString> NameInTitleLine(const QString& ALine);
// The port-derived name (in English "Port(<port>)").
QString DefaultName(int APort);

} // namespace PreviewText

using TOnPreviewChecked = std::function<void(const TPreviewInfo& AInfo)>;

// Probes one port for a preview. Check runs the probe on a thread of its own;
// OnChecked is called once, on the UI thread, with the result (an empty
// FilaName: no preview). The probe never touches the checker: a checker may
// be destroyed while its probe runs, and the late result is then dropped.
class TPrivewChecker : public QObject {
    Q_OBJECT
public:
    TPrivewChecker(const TPreviewInfo& AInfo, QObject* AOwner);
    ~TPrivewChecker() override;

    void Check();

    const TPreviewInfo& Info() const { return FInfo; }
    const TOnPreviewChecked& OnChecked() const { return FOnChecked; }
    void SetOnChecked(TOnPreviewChecked AValue) { FOnChecked = std::move(AValue); }

    struct TProbe; // one run of the probe, shared with its thread

private:
    void Deliver(const TPreviewInfo& AInfo);

    TPreviewInfo FInfo;
    TOnPreviewChecked FOnChecked;
};

// Looks for previews on ten consecutive ports (32767 to 32776) in parallel.
// UI thread only.
class TPreviewManager : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultFirstPort = 32767;
    static constexpr int PortCount = 10;
    static constexpr const char* PreviewHost = "http://127.0.0.1";

    // AFirstPort: the first of the ten ports (other than the default in tests only).
    explicit TPreviewManager(QObject* AOwner, int AFirstPort = DefaultFirstPort);
    ~TPreviewManager() override;

    // Starts a pass over the ports and returns at once. OnCheckSucceed is
    // called with AShowList once all ten have reported. A pass started while
    // another runs replaces it: the earlier one reports nothing more.
    void Check(bool AShowList);

    // The previews found by the last pass, in the order their reports arrived.
    const QList<TPreviewInfo>& PreviewList() const { return FPreviewList; }
    const std::function<void(bool)>& OnCheckSucceed() const { return FOnCheckSucceed; }
    void SetOnCheckSucceed(std::function<void(bool)> AValue) { FOnCheckSucceed = std::move(AValue); }

private:
    void Init();
    void CheckResult(const TPreviewInfo& AInfo);

    std::vector<TPrivewChecker*> FCheckList; // children of this manager
    QList<TPreviewInfo> FPreviewList;
    std::function<void(bool)> FOnCheckSucceed;
    qint32 FCheckCount = 0;
    bool FForceShowList = true;
    int FFirstPort;
};
