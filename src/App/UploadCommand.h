#pragma once
// The headless upload command (pagora-upload): finds the preview, signs in,
// settles team, app and prototype, and runs one upload, reporting to two
// text streams. A chain of asynchronous steps on the UI thread: each step's
// callback starts the next, and the command never waits in an event loop of
// its own. The program's main() and the tests run it the same way.

#include "Model/PagoraTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <ostream>

class TAxureWorker;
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

    bool IsFinished() const { return FExitCode.has_value(); }
    int ExitCode() const { return FExitCode.value_or(ecFailure); }

    static QString UsageText();

private:
    struct TOptions {
        int Port = 0; // 0: discover
        QString Email, Password, TeamID, ProjectID, PrototypeID, NewPrototype;
        bool List = false, Quiet = false, Help = false;
    };
    // Fills FOptions; the text of the usage error otherwise.
    std::optional<QString> ParseArguments();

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
    void SaveChoices();
    void StartUpload();

    void OnProgress(const QString& AStage, int APercent, const QString& AMessage);
    void OnEnd(const QString& AKey);
    void ShowProgress(int APercent, const QString& AText, bool ANewStage);
    void EndProgressLine();

    void PrintList();
    void PrintProjects(const std::vector<std::unique_ptr<TPagoraLvProject>>& AList, int ADepth);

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
    int FPort = 0;            // of the preview that is uploaded
    QPointer<QObject> FProbe; // the running preview probe or discovery pass
    QPointer<TAxureWorker> FWorker;

    // Progress shown so far: the bar never moves back during one upload.
    QString FStage;
    int FShownPercent = 0;
    int FPrintedTens = -1;
    int FCurrentPollingTime = 0;
    bool FBarDrawn = false;
    qsizetype FBarLength = 0; // of the bar line last drawn
};
