#include "App/UploadCommand.h"

#include "App/Version.h"

#include "Axure/AxureHelper.h"
#include "Axure/AxureWorker.h"
#include "Axure/ExportFolderServer.h"
#include "Axure/Fingerprint.h"
#include "Axure/PreviewManager.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace {

const QString StageChecking = QStringLiteral("stage_checking");
const QString StageResource = QStringLiteral("stage_resource");
const QString StageUpload = QStringLiteral("stage_upload");
const QString StagePolling = QStringLiteral("stage_polling");

constexpr int BarWidth = 30;
constexpr int DefaultWatchSeconds = 5;
constexpr int MaxWatchSeconds = 86400;
constexpr qsizetype BarTextLength = 40;

// The sign-in form's check of the account as typed: an e-mail address of at
// most 50 characters, or an eleven-digit mobile number starting with 1.
bool IsValidAccount(const QString& AAccount) {
    static const QRegularExpression email(QStringLiteral(
        R"re(^(([^<>()[\]\\.,;:\s@\"]+(\.[^<>()[\]\\.,;:\s@\"]+)*)|(\".+\"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.)re"
        R"re([0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)re"));
    static const QRegularExpression mobile(QStringLiteral(R"(^1\d{10}$)"));
    return (AAccount.size() <= 50 && email.match(AAccount).hasMatch()) || mobile.match(AAccount).hasMatch();
}

// A failure text, or the language text when the service left it empty.
QString OrText(const QString& AMessage, TLumiMessageID AFallback) {
    return AMessage.isEmpty() ? LumiMessage(AFallback) : AMessage;
}

// One line on a console: the texts of the language table may carry CR LF.
QString OneLine(QString AText) {
    return AText.replace(QLatin1String("\r\n"), QLatin1String(" "));
}

// Wraps a step's callback so that it runs only while the command lives and
// has not finished.
template <typename F> auto Alive(TUploadCommand* ACommand, F AProc) {
    return [command = QPointer<TUploadCommand>(ACommand), AProc](auto&&... args) {
        if (command && !command->IsFinished())
            AProc(std::forward<decltype(args)>(args)...);
    };
}

} // namespace

TUploadCommand::TUploadCommand(QStringList AArguments, std::ostream& AOut, std::ostream& AErr, QObject* AOwner)
    : QObject(AOwner), FArguments(std::move(AArguments)), FOut(AOut), FErr(AErr),
      FDiscoveryFirstPort(TPreviewManager::DefaultFirstPort) {}

// The folder server waits for open connections before it stops; ours are
// idle by now and go first.
TUploadCommand::~TUploadCommand() {
    if (FFolderServer)
        ClosePreviewConnections();
}

QString TUploadCommand::UsageText() {
    return QStringLiteral(
        "Usage: pagora-upload [--port N | --dir PATH [--name NAME]] [--email E --password P] [--team ID]\n"
        "                     [--project ID] [--prototype ID | --new-prototype NAME] [--watch [SECONDS]]\n"
        "                     [--json] [--service URL] [--list] [--quiet] [--version] [--help]\n"
        "Uploads the prototype of the running Axure preview, or an exported folder, to Pagora.\n"
        "  --port N               the preview's port (default: the one preview found on ports 32767 to 32776)\n"
        "  --dir PATH             upload an Axure HTML export folder (start.html, data/, files/) instead\n"
        "  --name NAME            the name of a prototype created for the folder (default: the folder's name)\n"
        "  --email E              sign in with this account and remember it (default: the remembered account)\n"
        "  --password P           the account's password, given with --email\n"
        "  --team ID              the team (default: the one chosen last)\n"
        "  --project ID           the app (default: the one chosen last)\n"
        "  --prototype ID         the prototype (default: the one chosen last, else a new one named after the preview)\n"
        "  --new-prototype NAME   create a prototype of that name and upload into it\n"
        "  --watch [SECONDS]      keep running until Ctrl+C, upload again when the prototype changed (check every 5 s)\n"
        "  --json                 progress and results as JSON lines on standard output\n"
        "  --service URL          the service's address (default: PAGORA_UPLOAD_SERVICE, else the built-in one)\n"
        "  --list                 print the teams, apps and prototypes with their IDs and exit\n"
        "  --quiet                no progress output\n"
        "  --version              print the program's version and exit\n"
        "  -h, --help             print this help and exit\n"
        "Exit codes: 0 uploaded or nothing to upload (or stopped while watching), 1 failure, 2 bad usage.");
}

QString TUploadCommand::VersionText() {
    return QStringLiteral("pagora-upload " PAGORA_VERSION);
}

// ---------------------------------------------------------------- arguments

namespace {

// --watch takes its number only when one follows: "--watch --json" watches
// every 5 seconds.
QStringList WithWatchValue(QStringList AArguments) {
    static const QRegularExpression number(QStringLiteral(R"(^\d+$)"));
    for (qsizetype i = 1; i < AArguments.size(); ++i) {
        if (AArguments[i] != QLatin1String("--watch"))
            continue;
        const bool valued = i + 1 < AArguments.size() && number.match(AArguments[i + 1]).hasMatch();
        AArguments[i] += QLatin1Char('=') + (valued ? AArguments.takeAt(i + 1) : QString::number(DefaultWatchSeconds));
    }
    return AArguments;
}

} // namespace

std::optional<QString> TUploadCommand::ParseArguments() {
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption email(QStringLiteral("email"), QString(), QStringLiteral("E"));
    const QCommandLineOption password(QStringLiteral("password"), QString(), QStringLiteral("P"));
    const QCommandLineOption team(QStringLiteral("team"), QString(), QStringLiteral("ID"));
    const QCommandLineOption project(QStringLiteral("project"), QString(), QStringLiteral("ID"));
    const QCommandLineOption prototype(QStringLiteral("prototype"), QString(), QStringLiteral("ID"));
    const QCommandLineOption newPrototype(QStringLiteral("new-prototype"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption dir(QStringLiteral("dir"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption service(QStringLiteral("service"), QString(), QStringLiteral("URL"));
    const QCommandLineOption watch(QStringLiteral("watch"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption list(QStringLiteral("list"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({port, email, password, team, project, prototype, newPrototype, dir, name, service, watch, json,
                       list, quiet, help, version});
    if (!parser.parse(WithWatchValue(FArguments)))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument \"%1\".").arg(parser.positionalArguments().first());

    for (const QCommandLineOption* option :
         {&port, &email, &password, &team, &project, &prototype, &newPrototype, &dir, &name, &service})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return QStringLiteral("--%1 needs a value.").arg(option->names().first());
    if (parser.isSet(port)) {
        bool ok = false;
        FOptions.Port = parser.value(port).toInt(&ok);
        if (!ok || FOptions.Port < 1 || FOptions.Port > 65535)
            return QStringLiteral("--port needs a port number from 1 to 65535.");
    }
    FOptions.Email = parser.value(email);
    FOptions.Password = parser.value(password);
    FOptions.TeamID = parser.value(team);
    FOptions.ProjectID = parser.value(project);
    FOptions.PrototypeID = parser.value(prototype);
    FOptions.NewPrototype = parser.value(newPrototype);
    if (parser.isSet(watch)) {
        bool ok = false;
        FOptions.Watch = parser.value(watch).toInt(&ok);
        if (!ok || FOptions.Watch < 1 || FOptions.Watch > MaxWatchSeconds)
            return QStringLiteral("--watch needs a number of seconds from 1 to %1.").arg(MaxWatchSeconds);
    }
    FOptions.Dir = parser.value(dir);
    FOptions.Name = parser.value(name);
    FOptions.Service = parser.value(service);
    FOptions.Json = parser.isSet(json);
    FOptions.List = parser.isSet(list);
    FOptions.Quiet = parser.isSet(quiet);
    FOptions.Help = parser.isSet(help);
    FOptions.Version = parser.isSet(version);
    if (!FOptions.Service.isEmpty() && !FOptions.Service.startsWith(QLatin1String("http://")) &&
        !FOptions.Service.startsWith(QLatin1String("https://")))
        return QStringLiteral("--service needs an address starting with http:// or https://.");
    if (!FOptions.Dir.isEmpty() && FOptions.Port > 0)
        return QStringLiteral("--dir and --port exclude each other.");
    if (!FOptions.Name.isEmpty() && FOptions.Dir.isEmpty())
        return QStringLiteral("--name names the prototype of a folder: use it with --dir.");
    if (FOptions.List && (FOptions.Watch > 0 || FOptions.Json))
        return QStringLiteral("--list prints once and as text; leave out --watch and --json.");
    if (FOptions.Email.isEmpty() != FOptions.Password.isEmpty())
        return QStringLiteral("--email and --password go together.");
    if (!FOptions.PrototypeID.isEmpty() && !FOptions.NewPrototype.isEmpty())
        return QStringLiteral("--prototype and --new-prototype exclude each other.");
    if (FOptions.List && !FOptions.NewPrototype.isEmpty())
        return QStringLiteral("--list does not create prototypes; leave out --new-prototype.");
    return std::nullopt;
}

// ---------------------------------------------------------------- steps

void TUploadCommand::Start() {
    if (const std::optional<QString> error = ParseArguments())
        return UsageError(*error);
    if (FOptions.Help || FOptions.Version) {
        Print(FOptions.Help ? UsageText() : VersionText());
        return Finish(ecSuccess);
    }
    UseService();
    if (FOptions.List)
        return SignIn(); // listing needs no preview
    if (!FOptions.Dir.isEmpty())
        return ServeFolder();
    FindPreview();
}

// --service, else PAGORA_UPLOAD_SERVICE, points the command at another service
// (a stand-in on some port) than the build's configuration.
void TUploadCommand::UseService() {
    QString service =
        FOptions.Service.isEmpty() ? qEnvironmentVariable("PAGORA_UPLOAD_SERVICE").trimmed() : FOptions.Service;
    while (service.endsWith(QLatin1Char('/')))
        service.chop(1);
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
    FProbe = checker;
    checker->SetOnChecked(Alive(this, [this, checker, APort](const TPreviewInfo& AFound) {
        checker->deleteLater();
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
        const QList<TPreviewInfo> found = manager->PreviewList();
        manager->deleteLater();
        if (found.size() == 1)
            return UsePreview(found.first());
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
    SignIn();
}

void TUploadCommand::SignIn() {
    const auto next = Alive(this, [this] { LoadTeams(); });
    if (FOptions.Email.isEmpty()) {
        UserManager().CheckOnlineLogin(next, Alive(this, [this](const QString& AMessage) {
                                           Fail(AMessage.isEmpty() ? QStringLiteral("No account is remembered on "
                                                                                    "this machine: sign in with "
                                                                                    "--email and --password.")
                                                                   : AMessage);
                                       }));
        return;
    }
    // As the sign-in form: the account is checked as typed and sent trimmed.
    if (!IsValidAccount(FOptions.Email) || FOptions.Password.size() <= 5)
        return Fail(LumiMessage(msgLoginAccountInValidateHint));
    // The account is remembered for later runs: on a full disk that fails,
    // and a run that goes on would leave the next one without an account.
    const auto remembered = Alive(this, [this] {
        const QString error = UserManager().ProfileSaveError();
        if (!error.isEmpty())
            return Fail(QStringLiteral("The account cannot be remembered. ") + error);
        LoadTeams();
    });
    UserManager().Login(Korvel::TrimControls(FOptions.Email), FOptions.Password, remembered,
                        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgLoginError)); }));
}

void TUploadCommand::LoadTeams() {
    PagoraModel().LoadTeams(
        Alive(this,
              [this](const QList<TTeam>& ATeams) {
                  TPagoraModel& model = PagoraModel();
                  if (!FOptions.TeamID.isEmpty()) {
                      const auto chosen = std::find_if(ATeams.begin(), ATeams.end(),
                                                       [&](const TTeam& team) { return team.ID == FOptions.TeamID; });
                      if (chosen == ATeams.end())
                          return Fail(QStringLiteral("There is no team with the ID \"%1\".").arg(FOptions.TeamID));
                      model.CurrentTeam = *chosen;
                  }
                  if (model.CurrentTeam.ID.isEmpty())
                      return Fail(LumiMessage(msgNoSelectedTeam));
                  LoadProjects();
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgTeamGetTeamInfoFailedHint)); }));
}

void TUploadCommand::LoadProjects() {
    const QString teamID = PagoraModel().CurrentTeam.ID;
    PagoraModel().LoadProjects(
        teamID,
        Alive(this,
              [this, teamID](const TProjectList& AProjects) {
                  TPagoraModel& model = PagoraModel();
                  if (!FOptions.ProjectID.isEmpty()) {
                      TPagoraLvProject* app = model.FindProject(FOptions.ProjectID);
                      if (!app)
                          return Fail(QStringLiteral("There is no app with the ID \"%1\" in the team \"%2\".")
                                          .arg(FOptions.ProjectID, teamID));
                      model.SetCurrentProject(app);
                  }
                  if (!model.CurrentProject().ID.isEmpty())
                      return LoadPrototypes();
                  if (FOptions.List) {
                      PrintList();
                      return Finish(ecSuccess);
                  }
                  Fail(LumiMessage(AProjects.empty() ? msgNoProject : msgNoSelectedProject));
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgTeamGetProjectInfoFailedHint)); }));
}

void TUploadCommand::LoadPrototypes() {
    const QString projectID = PagoraModel().CurrentProject().ID;
    PagoraModel().LoadPrototypes(
        projectID,
        Alive(this,
              [this, projectID](const TPrototypeList&) {
                  TPagoraModel& model = PagoraModel();
                  if (!FOptions.PrototypeID.isEmpty()) {
                      TPagoraPrototype* prototype = model.FindPrototype(FOptions.PrototypeID);
                      if (!prototype)
                          return Fail(QStringLiteral("There is no prototype with the ID \"%1\" in the app \"%2\".")
                                          .arg(FOptions.PrototypeID, projectID));
                      model.SetCurrentPrototype(prototype);
                  }
                  if (FOptions.List) {
                      PrintList();
                      return Finish(ecSuccess);
                  }
                  ChoosePrototype();
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgTeamGetProjectInfoFailedHint)); }));
}

void TUploadCommand::ChoosePrototype() {
    TPagoraModel& model = PagoraModel();
    if (!FOptions.NewPrototype.isEmpty())
        return CreatePrototype(FOptions.NewPrototype);
    if (!model.CurrentPrototype().ID.isEmpty())
        return BeginUploads();
    // As the start button does without a chosen prototype: a new one, named
    // after the preview. The name pattern is replaced literally, never used
    // as a format (a language file may change it).
    const TPreviewInfo& preview = model.CurrentPreview;
    const QString name = preview.IsDefaultName
                             ? QString(LumiMessage(msgDefaultPrototypeName))
                                   .replace(QLatin1String("%d"), QString::number(model.PrototypeList().size() + 1))
                             : preview.FilaName;
    if (name.isEmpty())
        return Fail(LumiMessage(msgSelectDocument));
    CreatePrototype(name);
}

void TUploadCommand::CreatePrototype(const QString& AName) {
    TPagoraModel& model = PagoraModel();
    model.CreatePrototype(
        AName, model.CurrentProject().ID,
        Alive(this,
              [this, AName](const QString& AID) {
                  // An answer without an ID would upload into nowhere.
                  if (AID.isEmpty())
                      return Fail(LumiMessage(msgCreatePrototypeFailed));
                  auto record = std::make_unique<TPagoraPrototype>();
                  record->ID = AID;
                  record->Name = AName;
                  record->State = 0;
                  record->PrototypeType = QStringLiteral("sub-axure-app");
                  TPagoraPrototype* created = record.get();
                  PagoraModel().PrototypeList().push_back(std::move(record));
                  PagoraModel().SetCurrentPrototype(created);
                  BeginUploads();
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgCreatePrototypeFailed)); }));
}

bool TUploadCommand::SaveChoices() {
    const TPagoraModel& model = PagoraModel();
    TAppOptions& options = AppOptions();
    options.Team()->TeamID = model.CurrentTeam.ID;
    options.Project()->ProjectID = model.CurrentProject().ID;
    options.Project()->PrototypeID = model.CurrentPrototype().ID;
    const QString error = options.TrySave();
    if (!error.isEmpty())
        Fail(QStringLiteral("The choices cannot be saved. ") + error);
    return error.isEmpty();
}

// Where the preview or the served folder answers.
QString TUploadCommand::RootAddress() const {
    return QStringLiteral("%1:%2").arg(QLatin1String(TPreviewManager::PreviewHost)).arg(FPort);
}

void TUploadCommand::BeginUploads() {
    if (!SaveChoices())
        return;
    if (FOptions.Watch > 0)
        CheckForChanges();
    else
        StartUpload();
}

void TUploadCommand::StartUpload() {
    FStage.clear();
    FShownPercent = 0;
    FPrintedTens = -1;
    FCurrentPollingTime = 0;
    auto* worker = new TAxureWorker(this);
    FWorker = worker;
    if (FPollingInterval > 0)
        worker->SetPollingInterval(FPollingInterval);
    // The events come only while the worker, a child of this command, lives.
    worker->SetOnProgressEvent([this](const QString& AStage, int APercent, const QString& AMessage) {
        OnProgress(AStage, APercent, AMessage);
    });
    worker->SetOnEndEvent([this](const QString& AKey) { OnEnd(AKey); });
    worker->SetOnErrorEvent(
        [this](const QString& AMessage) { EndUpload(QString(), OrText(AMessage, msgUploadFailed)); });
    worker->SetOnBaseHashEvent([](const QString& AHash) { PagoraModel().CurrentPrototype().BaseHash = AHash; });
    worker->SetOnTaskKeyEvent([](const QString& ATaskKey, bool APartial) {
        TPagoraPrototype& prototype = PagoraModel().CurrentPrototype();
        prototype.TaskKey = ATaskKey;
        prototype.IsPartialUpdate = APartial;
    });
    worker->StartWorker(RootAddress());
}

void TUploadCommand::OnEnd(const QString& AKey) {
    EndUpload(AKey, QString());
}

// One upload's end: its line, then the end of the command or, watching, the
// next check. A failed upload does not end the watching: the next check
// tries again.
void TUploadCommand::EndUpload(const QString& AKey, const QString& AError) {
    if (IsFinished())
        return;
    EndProgressLine();
    if (FWorker) {
        FWorker->StopPolling();
        FWorker->deleteLater(); // it may be the caller
        FWorker = nullptr;
    }
    const bool success = AKey == QLatin1String("key_upload_success");
    if (!success && AKey != QLatin1String("key_none_update")) {
        const QString message = AError.isEmpty() ? AKey : AError;
        if (FOptions.Watch == 0)
            return Fail(message);
        Emit({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
        PrintError(message);
        return WatchAgain();
    }
    PrintResult(AKey, success);
    if (FOptions.Watch == 0)
        return Finish(ecSuccess);
    FUploadedHash = FUploadingHash;
    WatchAgain();
}

void TUploadCommand::PrintResult(const QString& AKey, bool ASuccess) {
    const TPagoraModel& model = PagoraModel();
    const QString address = QStringLiteral("%1/app/%2/prototype/%3")
                                .arg(model.WebSite(), model.CurrentProject().ID, model.CurrentPrototype().ID);
    if (!FOptions.Json)
        return Print(ASuccess ? AKey + QLatin1Char(' ') + address : AKey);
    QJsonObject result{{QStringLiteral("event"), QStringLiteral("result")},
                       {QStringLiteral("result"), AKey},
                       {QStringLiteral("project"), model.CurrentProject().ID},
                       {QStringLiteral("prototype"), model.CurrentPrototype().ID}};
    if (ASuccess)
        result.insert(QStringLiteral("url"), address);
    Emit(result);
}

// ---------------------------------------------------------------- --watch

void TUploadCommand::WatchAgain() {
    QTimer::singleShot(FWatchInterval > 0 ? FWatchInterval : FOptions.Watch * 1000, this, [this] {
        if (!IsFinished())
            CheckForChanges();
    });
}

// The client hash is computed on a thread of its own, as the upload computes
// it; its answer comes back on the UI thread, and only while the command lives.
void TUploadCommand::CheckForChanges() {
    const int check = ++FCheck;
    const QString root = RootAddress();
    const QPointer<TUploadCommand> self(this);
    Korvel::RunOnNewThread([root, self, check] {
        QString hash, error;
        try {
            TAxureProject project;
            hash = ComputeClientHash(root, project, nullptr);
        } catch (...) {
            error = Korvel::ExceptionMessage(std::current_exception());
        }
        // Through the registry's hand-over, which is dropped at shutdown and
        // publishes the answer under its own lock.
        Korvel::RunOnUIThreadAndWait([self, check, hash, error] {
            if (self && self->FCheck == check)
                self->OnClientHash(hash, error);
        });
    });
}

void TUploadCommand::OnClientHash(const QString& AHash, const QString& AError) {
    if (IsFinished())
        return;
    if (FOnWatchCheck)
        FOnWatchCheck();
    if (!AError.isEmpty()) {
        if (!FWaiting) {
            const QString text =
                FFolderServer ? QStringLiteral("The folder cannot be read (%1); waiting for it.").arg(OneLine(AError))
                              : QStringLiteral("The preview on port %1 does not answer; waiting for it.").arg(FPort);
            Emit({{QStringLiteral("event"), QStringLiteral("waiting")}, {QStringLiteral("message"), text}});
            if (!FOptions.Json && !FOptions.Quiet)
                PrintError(text);
        }
        FWaiting = true;
        return WatchAgain();
    }
    FWaiting = false;
    if (AHash == FUploadedHash)
        return WatchAgain();
    FUploadingHash = AHash;
    StartUpload();
}

void TUploadCommand::Interrupt() {
    if (IsFinished())
        return;
    const bool uploading = !FWorker.isNull();
    // Destroying the worker cancels it: its thread stops at its next step,
    // before anything of the cache is replaced.
    delete FWorker.data();
    if (FOptions.Watch > 0 && !uploading) {
        Emit({{QStringLiteral("event"), QStringLiteral("stopped")}});
        if (!FOptions.Json && !FOptions.Quiet)
            PrintError(QStringLiteral("Stopped."));
        return Finish(ecSuccess);
    }
    Fail(uploading ? QStringLiteral("Interrupted: the upload was stopped.") : QStringLiteral("Interrupted."));
}

// ---------------------------------------------------------------- progress

void TUploadCommand::OnProgress(const QString& AStage, int APercent, const QString& AMessage) {
    if (IsFinished())
        return;
    // Integer arithmetic: the exact truncation of percent x 0.3, 0.39, 0.29.
    QString text;
    int shown = 0;
    if (AStage == StageChecking) {
        text = LumiMessage(msgCheckingNeedUpdate);
        shown = APercent * 30 / 100;
    } else if (AStage == StageResource) {
        text = LumiMessage(msgGettingFiles);
        shown = 30 + APercent * 39 / 100;
    } else if (AStage == StageUpload) {
        text = LumiMessage(msgUploading);
        shown = 70 + APercent * 29 / 100;
    } else if (AStage == StagePolling) {
        text = LumiMessage(msgPollingHint) + QString(FCurrentPollingTime % 3 + 1, QLatin1Char('.'));
        ++FCurrentPollingTime;
        shown = 99;
    } else {
        return Fail(QStringLiteral("UnKnown Error."));
    }
    if (!AMessage.isEmpty())
        text = AMessage;
    const bool newStage = AStage != FStage;
    FStage = AStage;
    ShowProgress(shown, OneLine(text), newStage);
}

void TUploadCommand::ShowProgress(int APercent, const QString& AText, bool ANewStage) {
    if (FOptions.Quiet)
        return;
    const int before = FShownPercent;
    FShownPercent = std::max(FShownPercent, APercent);
    if (FOptions.Json) {
        if (ANewStage || FShownPercent > before)
            Emit({{QStringLiteral("event"), QStringLiteral("progress")},
                  {QStringLiteral("stage"), FStage},
                  {QStringLiteral("percent"), FShownPercent},
                  {QStringLiteral("message"), AText}});
        return;
    }
    const QString percent = QStringLiteral("%1%").arg(FShownPercent, 3);
    if (FProgressBar) {
        // Short enough not to wrap on a narrow terminal: \r returns to the start of the row only.
        const QString text =
            AText.size() > BarTextLength ? AText.left(BarTextLength - 3) + QStringLiteral("...") : AText;
        const int filled = std::clamp(FShownPercent, 0, 100) * BarWidth / 100;
        QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                       QString(BarWidth - filled, QLatin1Char('-')) + QStringLiteral("] ") + percent +
                       QLatin1Char(' ') + text;
        // Blanks over the rest of a longer earlier line.
        const qsizetype length = line.size();
        if (length < FBarLength)
            line += QString(FBarLength - length, QLatin1Char(' '));
        FBarLength = length;
        FErr << '\r' << line.toStdString() << std::flush;
        FBarDrawn = true;
        return;
    }
    const int tens = FShownPercent / 10;
    if (!ANewStage && tens <= FPrintedTens)
        return;
    FPrintedTens = tens;
    PrintError(percent + QLatin1Char(' ') + AText);
}

void TUploadCommand::EndProgressLine() {
    if (!FBarDrawn)
        return;
    FErr << '\n' << std::flush;
    FBarDrawn = false;
    FBarLength = 0;
}

// ---------------------------------------------------------------- --list

void TUploadCommand::PrintList() {
    const TPagoraModel& model = PagoraModel();
    const QLatin1String chosen("  (chosen)");
    Print(QStringLiteral("Teams:"));
    for (const TTeam& team : model.TeamList())
        Print(QStringLiteral("  %1  %2").arg(team.ID, team.Name) +
              (team.ID == model.CurrentTeam.ID ? chosen : QLatin1String()));
    Print(QStringLiteral("Apps of the team %1 (app sets marked [app set]):").arg(model.CurrentTeam.ID));
    if (PagoraModel().ProjectList().empty())
        Print(QStringLiteral("  (none)"));
    PrintProjects(PagoraModel().ProjectList(), 1);
    const QString appID = model.CurrentProject().ID;
    if (appID.isEmpty()) {
        Print(QStringLiteral("Prototypes: no app chosen; choose one with --project ID."));
        return;
    }
    Print(QStringLiteral("Prototypes of the app %1:").arg(appID));
    if (PagoraModel().PrototypeList().empty())
        Print(QStringLiteral("  (none)"));
    for (const auto& prototype : PagoraModel().PrototypeList())
        Print(QStringLiteral("  %1  %2").arg(prototype->ID, prototype->Name) +
              (prototype->ID == model.CurrentPrototype().ID ? chosen : QLatin1String()));
}

void TUploadCommand::PrintProjects(const std::vector<std::unique_ptr<TPagoraLvProject>>& AList, int ADepth) {
    const TPagoraModel& model = PagoraModel();
    for (const auto& node : AList) {
        QString line = QString(ADepth * 2, QLatin1Char(' ')) + node->ID + QStringLiteral("  ") + node->Name;
        if (node->IsAppSet)
            line += QStringLiteral("  [app set]");
        else if (node->ID == model.CurrentProject().ID)
            line += QStringLiteral("  (chosen)");
        Print(line);
        PrintProjects(node->AppSets, ADepth + 1);
    }
}

// ---------------------------------------------------------------- the end

void TUploadCommand::Emit(QJsonObject AEvent) {
    if (FOptions.Json)
        FOut << QJsonDocument(AEvent).toJson(QJsonDocument::Compact).toStdString() << '\n' << std::flush;
}

void TUploadCommand::Fail(const QString& AMessage) {
    EndProgressLine();
    Emit({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("message"), AMessage}});
    QString text = AMessage;
    PrintError(text.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    Finish(ecFailure);
}

void TUploadCommand::UsageError(const QString& AMessage) {
    PrintError(AMessage);
    PrintError(UsageText());
    Finish(ecUsage);
}

void TUploadCommand::Finish(int AExitCode) {
    if (IsFinished())
        return;
    FExitCode = AExitCode;
    EndProgressLine();
    ++FCheck; // a check under way is of no interest any more
    // The worker may be the caller: it goes once control is back in the loop.
    if (FWorker) {
        FWorker->StopPolling();
        FWorker->deleteLater();
    }
    if (FProbe)
        FProbe->deleteLater();
    if (const std::function<void(int)> onFinished = FOnFinished)
        onFinished(AExitCode);
}

void TUploadCommand::Print(const QString& ALine) {
    FOut << ALine.toStdString() << '\n' << std::flush;
}

void TUploadCommand::PrintError(const QString& ALine) {
    FErr << ALine.toStdString() << '\n' << std::flush;
}
