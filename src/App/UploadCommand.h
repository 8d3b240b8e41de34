#pragma once
// The headless upload command (pagora-upload): finds the preview, signs in,
// settles team, app and prototype, and runs one upload, reporting to two
// text streams. A chain of asynchronous steps on the UI thread: each step's
// callback starts the next, and the command never waits in an event loop of
// its own. The program's main() and the tests run it the same way.

#include "Model/PagoraTypes.h"

#include <QJsonObject>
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
class TPagoraLvProject;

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
    void SetProgressBar(bool AValue) { FProgressBar = AValue; }
    // The first of the ports the discovery pass probes (tests only).
    void SetDiscoveryFirstPort(int AValue) { FDiscoveryFirstPort = AValue; }
    // The upload's task polling interval in ms (tests only; 0: the worker's own).
    void SetPollingInterval(int AValue) { FPollingInterval = AValue; }
    // The time between two checks of --watch in ms, whatever it says (tests only).
    void SetWatchInterval(int AValue) { FWatchInterval = AValue; }
    // Called after each check of --watch has been answered (tests only).
    void SetOnWatchCheck(std::function<void()> AValue) { FOnWatchCheck = std::move(AValue); }

    // Ends the command at once (Ctrl+C, SIGTERM): an upload under way is
    // cancelled and leaves the cache as it was.
    void Interrupt();

    bool IsFinished() const { return FExitCode.has_value(); }
    int ExitCode() const { return FExitCode.value_or(ecFailure); }

    static QString UsageText();
    // "pagora-upload <version>": the program's version, not the protocol's client version.
    static QString VersionText();

private:
    struct TOptions {
        int Port = 0; // 0: discover
        QString Email, Password, TeamID, ProjectID, PrototypeID, NewPrototype;
        QString Dir, Name, Service;
        int Watch = 0; // seconds between checks; 0: upload once
        bool List = false, Quiet = false, Help = false, Version = false, Json = false;
    };
    // Fills FOptions; the text of the usage error otherwise.
    std::optional<QString> ParseArguments();

    void UseService();
    void ServeFolder();
    void FindPreview();
    void ProbePort(int APort);
    void DiscoverPreviews();
    void UsePreview(const TPreviewInfo& AInfo);
    void SignIn();
    void LoadTeams();
    void LoadProjects();
    void LoadPrototypes();
    void ChoosePrototype();
    void CreatePrototype(const QString& AName);
    // False, after failing the command, when the choices cannot be written.
    bool SaveChoices();
    QString RootAddress() const;
    void BeginUploads();
    void StartUpload();
    void EndUpload(const QString& AKey, const QString& AError);
    void PrintResult(const QString& AKey, bool ASuccess);
    void WatchAgain();
    void CheckForChanges();
    void OnClientHash(const QString& AHash, const QString& AError);

    void OnProgress(const QString& AStage, int APercent, const QString& AMessage);
    void OnEnd(const QString& AKey);
    void ShowProgress(int APercent, const QString& AText, bool ANewStage);
    void EndProgressLine();

    void PrintList();
    void PrintProjects(const std::vector<std::unique_ptr<TPagoraLvProject>>& AList, int ADepth);

    void Emit(QJsonObject AEvent);
    void Fail(const QString& AMessage);
    void UsageError(const QString& AMessage);
    void Finish(int AExitCode);
    void Print(const QString& ALine);
    void PrintError(const QString& ALine);

    QStringList FArguments;
    std::ostream& FOut;
    std::ostream& FErr;
    TOptions FOptions;
    std::function<void(int)> FOnFinished;
    std::optional<int> FExitCode;
    bool FProgressBar = false;
    int FDiscoveryFirstPort;
    int FPollingInterval = 0;
    int FWatchInterval = 0;
    std::function<void()> FOnWatchCheck;
    int FPort = 0;            // of the preview that is uploaded
    QPointer<QObject> FProbe; // the running preview probe or discovery pass
    QPointer<TAxureWorker> FWorker;
    std::unique_ptr<TExportFolderServer> FFolderServer; // serves --dir

    // Watching: the client hash last uploaded, the one being uploaded, and
    // whether the preview was missing at the last check.
    QString FUploadedHash;
    QString FUploadingHash;
    bool FWaiting = false;
    int FCheck = 0; // counts the checks, so that a late answer is ignored

    // Progress shown so far: the bar never moves back during one upload.
    QString FStage;
    int FShownPercent = 0;
    int FPrintedTens = -1;
    int FCurrentPollingTime = 0;
    bool FBarDrawn = false;
    qsizetype FBarLength = 0; // of the bar line last drawn
};
