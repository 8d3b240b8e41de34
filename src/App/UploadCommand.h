#pragma once
// The headless upload command (pagora-upload): finds the preview (or serves
// the export folder), has the target settled, and runs one upload, or one
// upload for every change while watching. A chain of asynchronous steps on
// the UI thread: each step's callback starts the next, and the command never
// waits in an event loop of its own. The program's main() and the tests run
// it the same way.

#include "App/UploadCredentials.h"
#include "App/UploadOptions.h"
#include "App/UploadOutput.h"
#include "Model/PagoraTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

class TAxureWorker;
class TExportFolderServer;
class TUploadWatch;

class TUploadCommand : public QObject {
public:
    enum TExitCode { ecSuccess = 0, ecFailure = 1, ecUsage = 2 };

    // AArguments as the program received them, the program name first. AOut
    // gets the result (and --list), AErr progress and failures.
    TUploadCommand(QStringList AArguments, std::ostream& AOut, std::ostream& AErr, QObject* AOwner = nullptr);
    ~TUploadCommand() override;

    // Runs the command; OnFinished is called once with the exit code, possibly
    // before Start returns (bad usage).
    void Start();

    void SetOnFinished(std::function<void(int AExitCode)> AValue) { FOnFinished = std::move(AValue); }
    // A bar redrawn in place (a terminal) instead of one line per step.
    void SetProgressBar(bool AValue) { FOutput.SetProgressBar(AValue); }
    // The first of the ports the discovery pass probes (tests only).
    void SetDiscoveryFirstPort(int AValue) { FDiscoveryFirstPort = AValue; }
    // The upload's task polling interval in ms (tests only; 0: the worker's own).
    void SetPollingInterval(int AValue) { FPollingInterval = AValue; }
    // Where the account comes from besides the options (tests only; the
    // process's environment and standard input otherwise).
    void SetCredentialSources(TCredentialSources AValue) { FCredentialSources = std::move(AValue); }
    // The time between two checks of --watch in ms, whatever it says (tests only).
    void SetWatchInterval(int AValue) { FWatchInterval = AValue; }
    // Called after each check of --watch has been answered (tests only).
    void SetOnWatchCheck(std::function<void()> AValue) { FOnWatchCheck = std::move(AValue); }

    // Ends the command at once (Ctrl+C, SIGTERM): an upload under way is
    // cancelled and leaves the cache as it was.
    void Interrupt();

    bool IsFinished() const { return FExitCode.has_value(); }
    int ExitCode() const { return FExitCode.value_or(ecFailure); }

    // "pagora-upload <version>": the program's version, not the protocol's client version.
    static QString VersionText();

private:
    void UseService();
    void ServeFolder();
    void FindPreview();
    void ProbePort(int APort);
    void DiscoverPreviews();
    void UsePreview(const TPreviewInfo& AInfo);
    void SettleTarget();
    QString RootAddress() const;
    void BeginUploads();
    void StartUpload();
    void OnProgress(const QString& AStage, int APercent, const QString& AMessage);
    void EndUpload(const QString& AKey, const QString& AError);
    void StopWorker();

    void Fail(const QString& AMessage);
    void UsageError(const QString& AMessage);
    void Finish(int AExitCode);

    QStringList FArguments;
    TUploadOutput FOutput;
    TUploadOptions FOptions;
    TCredentialSources FCredentialSources = ProcessCredentialSources();
    std::function<void(int)> FOnFinished;
    std::optional<int> FExitCode;
    int FDiscoveryFirstPort;
    int FPollingInterval = 0;
    int FWatchInterval = 0;
    std::function<void()> FOnWatchCheck;
    int FPort = 0;            // of the preview that is uploaded
    QPointer<QObject> FProbe; // the running preview probe or discovery pass
    QPointer<TAxureWorker> FWorker;
    QPointer<TUploadWatch> FWatch;                      // with --watch, once the target is settled
    std::unique_ptr<TExportFolderServer> FFolderServer; // serves --dir
};
