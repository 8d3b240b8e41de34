/*
 * Runs pagora-upload as a chain of callbacks. Start reads the options, credentials and service,
 * then reaches a preview by serving --dir, probing --port or discovering previews; each success
 * goes through UsePreview to SettleTarget. A settled target starts BeginUploads: either one
 * TAxureWorker upload, or with --watch a TUploadWatch that starts an upload on each change, and
 * every upload ends in EndUpload. All paths end in Finish, which keeps the first exit code, stops
 * the watch, worker and probe, and calls the finished callback; callbacks wrapped by Alive do
 * nothing after that.
 */
#include "App/UploadCommand.h"

#include "App/UploadTarget.h"
#include "App/UploadWatch.h"
#include "App/Version.h"
#include "Axure/AxureWorker.h"
#include "Axure/ExportFolderServer.h"
#include "Axure/PreviewManager.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A failure text, or the language text when the service left it empty.
QString OrText(const QString& AMessage, TLumiMessageID AFallback) {
    return AMessage.isEmpty() ? LumiMessage(AFallback) : AMessage;
}

// Wraps a step's callback so that it runs only while the command lives and
// has not finished.
template <typename F> auto Alive(TUploadCommand* ACommand, F AProc) {
    // The QPointer turns null when the command is destroyed, so a late callback runs no step on a
    // dead or finished command.
    return [command = QPointer<TUploadCommand>(ACommand), AProc](auto&&... args) {
        if (command && !command->IsFinished())
            AProc(std::forward<decltype(args)>(args)...);
    };
}

} // namespace

TUploadCommand::TUploadCommand(QStringList AArguments, std::ostream& AOut, std::ostream& AErr, QObject* AOwner)
    : QObject(AOwner), FArguments(std::move(AArguments)), FOutput(AOut, AErr),
      FDiscoveryFirstPort(TPreviewManager::DefaultFirstPort) {}

// The folder server waits for open connections before it stops; ours are
// idle by now and go first.
TUploadCommand::~TUploadCommand() {
    if (FFolderServer)
        ClosePreviewConnections();
}

// PAGORA_VERSION is joined to the literal at compile time, so it has to expand to a string
// literal.
QString TUploadCommand::VersionText() {
    return QStringLiteral("pagora-upload " PAGORA_VERSION);
}

// ---------------------------------------------------------------- the preview

void TUploadCommand::Start() {
    // A parse error is printed before --json and --quiet take effect.
    if (const std::optional<QString> error = ParseUploadOptions(FArguments, FOptions))
        return UsageError(*error);
    FOutput.SetJson(FOptions.Json);
    FOutput.SetQuiet(FOptions.Quiet);
    // Help and version end before credentials are read, so they need no account.
    if (FOptions.Help || FOptions.Version) {
        FOutput.Print(FOptions.Help ? UploadUsageText() : VersionText());
        return Finish(ecSuccess);
    }
    // A credentials warning is printed and the command goes on; only a usage error stops it.
    const TCredentialsTaken credentials = TakeCredentials(FOptions, FCredentialSources);
    if (!credentials.Warning.isEmpty())
        FOutput.PrintError(credentials.Warning);
    if (credentials.UsageError)
        return UsageError(*credentials.UsageError);
    UseService();
    // --list settles the target with FPort still 0.
    if (FOptions.List)
        return SettleTarget(); // listing needs no preview
    if (!FOptions.Dir.isEmpty())
        return ServeFolder();
    FindPreview();
}

// --service, else PAGORA_UPLOAD_SERVICE, points the command at another service
// (a stand-in on some port) than the build's configuration.
void TUploadCommand::UseService() {
    QString service =
        FOptions.Service.isEmpty() ? qEnvironmentVariable("PAGORA_UPLOAD_SERVICE").trimmed() : FOptions.Service;
    // Trailing slashes go, so a service "svc/" gives the account page "svc/account" and not
    // "svc//account".
    while (service.endsWith(QLatin1Char('/')))
        service.chop(1);
    // Nothing given keeps the URLs the build configured.
    if (service.isEmpty())
        return;
    TPagoraModel& model = PagoraModel();
    model.SetUrls(service, service, service + QStringLiteral("/account"), service + QStringLiteral("/help"),
                  service + QStringLiteral("/company"), model.SupportEmail());
}

// The folder is served on 127.0.0.1 as a preview serves it: the upload reads
// it exactly as it reads a preview of the same export.
void TUploadCommand::ServeFolder() {
    const QFileInfo folder(FOptions.Dir);
    if (!folder.isDir())
        return Fail(QStringLiteral("There is no folder \"%1\".").arg(FOptions.Dir));
    const QString path = folder.canonicalFilePath();
    if (!QFileInfo(QDir(path).filePath(QStringLiteral("data/document.js"))).isFile())
        return Fail(
            QStringLiteral("\"%1\" is not an Axure HTML export: it has no data/document.js.").arg(FOptions.Dir));
    FFolderServer = std::make_unique<TExportFolderServer>(Korvel::TextToPath(path));
    if (!FFolderServer->Start())
        return Fail(QStringLiteral("The folder \"%1\" cannot be served on 127.0.0.1.").arg(FOptions.Dir));
    TPreviewInfo info;
    info.URL = QLatin1String(TPreviewManager::PreviewHost);
    info.Port = FFolderServer->Port();
    // Without --name the upload is named after the folder: "/exports/Shop" gives "Shop".
    info.FilaName = FOptions.Name.isEmpty() ? QFileInfo(path).fileName() : FOptions.Name;
    UsePreview(info);
}

void TUploadCommand::FindPreview() {
    if (FOptions.Port > 0)
        ProbePort(FOptions.Port);
    else
        DiscoverPreviews();
}

void TUploadCommand::ProbePort(int APort) {
    TPreviewInfo info;
    info.URL = QLatin1String(TPreviewManager::PreviewHost);
    info.Port = APort;
    auto* checker = new TPrivewChecker(info, this);
    // FProbe lets Finish remove the checker if the command ends before it answers.
    FProbe = checker;
    checker->SetOnChecked(Alive(this, [this, checker, APort](const TPreviewInfo& AFound) {
        checker->deleteLater();
        // An empty file name means nothing answered as a preview on that port.
        if (AFound.FilaName.isEmpty())
            return Fail(QStringLiteral("No Axure preview answers on port %1. ").arg(APort) +
                        LumiMessage(msgNoAxurePreview));
        UsePreview(AFound);
    }));
    checker->Check();
}

void TUploadCommand::DiscoverPreviews() {
    auto* manager = new TPreviewManager(this, FDiscoveryFirstPort);
    FProbe = manager;
    manager->SetOnCheckSucceed(Alive(this, [this, manager](bool) {
        // Copied before deleteLater, which only schedules the deletion for when control is back in
        // the event loop.
        const QList<TPreviewInfo> found = manager->PreviewList();
        manager->deleteLater();
        if (found.size() == 1)
            return UsePreview(found.first());
        // With a first port of 5000 and a PortCount of 4, the message names ports 5000 to 5003.
        if (found.isEmpty())
            return Fail(QStringLiteral("No Axure preview found on ports %1 to %2. ")
                            .arg(FDiscoveryFirstPort)
                            .arg(FDiscoveryFirstPort + TPreviewManager::PortCount - 1) +
                        LumiMessage(msgNoAxurePreview));
        QStringList names;
        for (const TPreviewInfo& preview : found)
            names << QStringLiteral("port %1 (%2)").arg(preview.Port).arg(preview.FilaName);
        Fail(QStringLiteral("Several Axure previews are running: %1. Choose one with --port N.")
                 .arg(names.join(QLatin1String(", "))));
    }));
    manager->Check(false);
}

void TUploadCommand::UsePreview(const TPreviewInfo& AInfo) {
    PagoraModel().CurrentPreview = AInfo;
    FPort = AInfo.Port;
    SettleTarget();
}

void TUploadCommand::SettleTarget() {
    auto* target = new TUploadTarget(FOptions, FOutput, this);
    // Three outcomes: the uploads begin, the command ends in success, or it fails with the
    // message.
    target->Settle(Alive(this, [this] { BeginUploads(); }), Alive(this, [this] { Finish(ecSuccess); }),
                   Alive(this, [this](const QString& AMessage) { Fail(AMessage); }));
}

// ---------------------------------------------------------------- uploads

// Where the preview or the served folder answers.
QString TUploadCommand::RootAddress() const {
    return QStringLiteral("%1:%2").arg(QLatin1String(TPreviewManager::PreviewHost)).arg(FPort);
}

void TUploadCommand::BeginUploads() {
    if (FOptions.Watch == 0)
        return StartUpload();
    const bool folder = FFolderServer != nullptr;
    const int port = FPort;
    const auto waiting = [folder, port](const QString& AError) {
        return folder ? QStringLiteral("The folder cannot be read (%1); waiting for it.").arg(AError)
                      : QStringLiteral("The preview on port %1 does not answer; waiting for it.").arg(port);
    };
    // A test interval overrides --watch, which counts seconds: --watch 5 checks every 5000 ms.
    FWatch = new TUploadWatch(RootAddress(), waiting, FWatchInterval > 0 ? FWatchInterval : FOptions.Watch * 1000,
                              FOutput, this);
    FWatch->SetOnChanged([this] { StartUpload(); });
    FWatch->SetOnCheck(FOnWatchCheck);
    // The first check runs at once, not after one interval.
    FWatch->CheckNow();
}

void TUploadCommand::StartUpload() {
    FOutput.BeginUpload();
    auto* worker = new TAxureWorker(this);
    FWorker = worker;
    // Zero keeps the worker's own polling interval.
    if (FPollingInterval > 0)
        worker->SetPollingInterval(FPollingInterval);
    // The events come only while the worker, a child of this command, lives.
    worker->SetOnProgressEvent([this](const QString& AStage, int APercent, const QString& AMessage) {
        OnProgress(AStage, APercent, AMessage);
    });
    worker->SetOnEndEvent([this](const QString& AKey) { EndUpload(AKey, QString()); });
    worker->SetOnErrorEvent(
        [this](const QString& AMessage) { EndUpload(QString(), OrText(AMessage, msgUploadFailed)); });
    // The base hash and task key go to the model's current prototype as the worker reports them.
    worker->SetOnBaseHashEvent([](const QString& AHash) { PagoraModel().CurrentPrototype().BaseHash = AHash; });
    worker->SetOnTaskKeyEvent([](const QString& ATaskKey, bool APartial) {
        TPagoraPrototype& prototype = PagoraModel().CurrentPrototype();
        prototype.TaskKey = ATaskKey;
        prototype.IsPartialUpdate = APartial;
    });
    worker->StartWorker(RootAddress());
}

void TUploadCommand::OnProgress(const QString& AStage, int APercent, const QString& AMessage) {
    if (IsFinished())
        return;
    // A false answer from the output ends the command as a failure.
    if (!FOutput.Progress(AStage, APercent, AMessage))
        Fail(QStringLiteral("UnKnown Error."));
}

// One upload's end: its line, then the end of the command or, watching, the
// next check. A failed upload does not end the watching: the next check
// tries again.
void TUploadCommand::EndUpload(const QString& AKey, const QString& AError) {
    if (IsFinished())
        return;
    FOutput.EndProgressLine();
    StopWorker();
    // Both key_upload_success and key_none_update count as done, only the first as a success; any
    // other key fails, with the error text or else the key itself.
    const bool success = AKey == QLatin1String("key_upload_success");
    if (!success && AKey != QLatin1String("key_none_update")) {
        const QString message = AError.isEmpty() ? AKey : AError;
        // Without --watch a failure ends the command; while watching, it is reported and the next
        // check is scheduled.
        if (!FWatch)
            return Fail(message);
        FOutput.WatchFailure(message);
        return FWatch->CheckLater();
    }
    const TPagoraModel& model = PagoraModel();
    const QString projectID = model.CurrentProject().ID;
    const QString prototypeID = model.CurrentPrototype().ID;
    // The link is the web site, then /app/<app ID>/prototype/<prototype ID>.
    FOutput.Result(AKey, success, QStringLiteral("%1/app/%2/prototype/%3").arg(model.WebSite(), projectID, prototypeID),
                   projectID, prototypeID);
    if (!FWatch)
        return Finish(ecSuccess);
    FWatch->Uploaded();
    FWatch->CheckLater();
}

// The worker may be the caller: it goes once control is back in the loop.
void TUploadCommand::StopWorker() {
    if (!FWorker)
        return;
    // Polling stops now even though the object goes only later.
    FWorker->StopPolling();
    FWorker->deleteLater();
    FWorker = nullptr;
}

// ---------------------------------------------------------------- the end

void TUploadCommand::Interrupt() {
    if (IsFinished())
        return;
    // Read before the delete below, which clears the QPointer; with no worker the delete is of a
    // null pointer and does nothing.
    const bool uploading = !FWorker.isNull();
    // Destroying the worker cancels it: its thread stops at its next step,
    // before anything of the cache is replaced.
    delete FWorker.data();
    // Interrupting a watch between uploads is its normal end and exits with success; any other
    // interrupt is a failure.
    if (FOptions.Watch > 0 && !uploading) {
        FOutput.Stopped();
        return Finish(ecSuccess);
    }
    Fail(uploading ? QStringLiteral("Interrupted: the upload was stopped.") : QStringLiteral("Interrupted."));
}

void TUploadCommand::Fail(const QString& AMessage) {
    FOutput.Failure(AMessage);
    Finish(ecFailure);
}

void TUploadCommand::UsageError(const QString& AMessage) {
    FOutput.PrintError(AMessage);
    FOutput.PrintError(UploadUsageText());
    Finish(ecUsage);
}

void TUploadCommand::Finish(int AExitCode) {
    // Only the first call counts: the exit code, once set, marks the command finished, and later
    // Finish, Fail and Alive callbacks do nothing.
    if (IsFinished())
        return;
    FExitCode = AExitCode;
    FOutput.EndProgressLine();
    if (FWatch)
        FWatch->Stop(); // a check under way is of no interest any more
    StopWorker();
    // FProbe is null if the probe is already gone, for instance after its own deleteLater ran.
    if (FProbe)
        FProbe->deleteLater();
    // The callback is copied first, so it runs to its end even if it clears FOnFinished or
    // destroys the command.
    if (const std::function<void(int)> onFinished = FOnFinished)
        onFinished(AExitCode);
}
