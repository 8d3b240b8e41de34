/*
 * Settles where an upload goes. It signs in, then loads teams, apps and prototypes from the
 * service in that order, with each step starting the next from its success callback. The --team,
 * --project and --prototype options pick from each list by ID or name; without them, the model's
 * current choice stays. Without --list, a prototype is chosen or created, the choices are saved
 * and the ready callback runs; with --list, the targets are printed and the listed callback runs.
 * A failure stops the chain at the failed callback, and every callback is wrapped so it does
 * nothing once the target is deleted.
 */
#include "App/UploadTarget.h"

#include "App/TargetNames.h"
#include "App/UploadOutput.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

namespace {

// The sign-in form's check of the account as typed: an e-mail address of at
// most 50 characters, or an eleven-digit mobile number starting with 1.
bool IsValidAccount(const QString& AAccount) {
    static const QRegularExpression email(QStringLiteral(
        R"re(^(([^<>()[\]\\.,;:\s@\"]+(\.[^<>()[\]\\.,;:\s@\"]+)*)|(\".+\"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.)re"
        R"re([0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)re"));
    static const QRegularExpression mobile(QStringLiteral(R"(^1\d{10}$)"));
    // The 50-character limit applies only to the e-mail form, not to the mobile number.
    return (AAccount.size() <= 50 && email.match(AAccount).hasMatch()) || mobile.match(AAccount).hasMatch();
}

// A failure text, or the language text when the service left it empty.
QString OrText(const QString& AMessage, TLumiMessageID AFallback) {
    return AMessage.isEmpty() ? LumiMessage(AFallback) : AMessage;
}

// Wraps a step's callback so that it runs only while the target lives.
template <typename F> auto Alive(TUploadTarget* ATarget, F AProc) {
    // The QPointer turns null when the target is deleted, so a late answer from the service is
    // dropped.
    return [target = QPointer<TUploadTarget>(ATarget), AProc](auto&&... args) {
        if (target)
            AProc(std::forward<decltype(args)>(args)...);
    };
}

} // namespace

namespace {

QString NoAccountText() {
    return QStringLiteral("No account is remembered on this machine: sign in with --email and --password-stdin, "
                          "or with PAGORA_EMAIL and PAGORA_PASSWORD in the environment.");
}

} // namespace

TUploadTarget::TUploadTarget(const TUploadOptions& AOptions, TUploadOutput& AOutput, QObject* AOwner)
    : QObject(AOwner), FOptions(AOptions), FOutput(AOutput) {}

// The callbacks are stored before SignIn starts the chain, because any step may end in them.
void TUploadTarget::Settle(std::function<void()> AOnReady, std::function<void()> AOnListed, TOnFailed AOnFailed) {
    FOnReady = std::move(AOnReady);
    FOnListed = std::move(AOnListed);
    FOnFailed = std::move(AOnFailed);
    SignIn();
}

void TUploadTarget::SignIn() {
    const auto next = Alive(this, [this] { LoadTeams(); });
    // Without --email, the remembered account is used; an empty failure message means none is
    // remembered.
    if (FOptions.Email.isEmpty()) {
        UserManager().CheckOnlineLogin(next, Alive(this, [this](const QString& AMessage) {
                                           Fail(AMessage.isEmpty() ? NoAccountText() : AMessage);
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

void TUploadTarget::LoadTeams() {
    PagoraModel().LoadTeams(
        Alive(this,
              [this](const QList<TTeam>& ATeams) {
                  TPagoraModel& model = PagoraModel();
                  // A named team replaces the model's current one; without --team, the remembered
                  // choice stays.
                  if (!FOptions.Team.isEmpty()) {
                      const TNamed<const TTeam> team = FindTeam(ATeams, FOptions.Team);
                      if (const QString* error = std::get_if<QString>(&team))
                          return Fail(*error);
                      model.CurrentTeam = *std::get<const TTeam*>(team);
                  }
                  // Neither --team nor a remembered choice gave a team.
                  if (model.CurrentTeam.ID.isEmpty())
                      return Fail(LumiMessage(msgNoSelectedTeam));
                  LoadProjects();
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgTeamGetTeamInfoFailedHint)); }));
}

void TUploadTarget::LoadProjects() {
    PagoraModel().LoadProjects(
        PagoraModel().CurrentTeam.ID,
        Alive(this,
              [this](const TProjectList& AProjects) {
                  TPagoraModel& model = PagoraModel();
                  if (!FOptions.Project.isEmpty()) {
                      const TNamed<TPagoraLvProject> app = FindApp(model, FOptions.Project);
                      if (const QString* error = std::get_if<QString>(&app))
                          return Fail(*error);
                      model.SetCurrentProject(std::get<TPagoraLvProject*>(app));
                  }
                  // With an app, prototypes are loaded even for --list, so the listing can show
                  // them.
                  if (!model.CurrentProject().ID.isEmpty())
                      return LoadPrototypes();
                  // --list without a chosen app still prints the teams and apps.
                  if (FOptions.List)
                      return Listed();
                  // An empty list says the team has no apps; otherwise it says none was chosen.
                  Fail(LumiMessage(AProjects.empty() ? msgNoProject : msgNoSelectedProject));
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgTeamGetProjectInfoFailedHint)); }));
}

void TUploadTarget::LoadPrototypes() {
    PagoraModel().LoadPrototypes(
        PagoraModel().CurrentProject().ID,
        Alive(this,
              [this](const TPrototypeList&) {
                  TPagoraModel& model = PagoraModel();
                  if (!FOptions.Prototype.isEmpty()) {
                      const TNamed<TPagoraPrototype> prototype = FindPrototype(model, FOptions.Prototype);
                      if (const QString* error = std::get_if<QString>(&prototype))
                          return Fail(*error);
                      model.SetCurrentPrototype(std::get<TPagoraPrototype*>(prototype));
                  }
                  // --list stops here, before any prototype could be created.
                  if (FOptions.List)
                      return Listed();
                  ChoosePrototype();
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgTeamGetProjectInfoFailedHint)); }));
}

void TUploadTarget::ChoosePrototype() {
    TPagoraModel& model = PagoraModel();
    // --new-prototype creates a prototype even when one is already current.
    if (!FOptions.NewPrototype.isEmpty())
        return CreatePrototype(FOptions.NewPrototype);
    if (!model.CurrentPrototype().ID.isEmpty())
        return Ready();
    // As the start button does without a chosen prototype: a new one, named
    // after the preview. The name pattern is replaced literally, never used
    // as a format (a language file may change it).
    const TPreviewInfo& preview = model.CurrentPreview;
    // The "%d" in the default name becomes the number of prototypes plus one: with three
    // prototypes it becomes 4.
    const QString name = preview.IsDefaultName
                             ? QString(LumiMessage(msgDefaultPrototypeName))
                                   .replace(QLatin1String("%d"), QString::number(model.PrototypeList().size() + 1))
                             : preview.FilaName;
    if (name.isEmpty())
        return Fail(LumiMessage(msgSelectDocument));
    CreatePrototype(name);
}

void TUploadTarget::CreatePrototype(const QString& AName) {
    TPagoraModel& model = PagoraModel();
    model.CreatePrototype(
        AName, model.CurrentProject().ID,
        Alive(this,
              [this, AName](const QString& AID) {
                  // An answer without an ID would upload into nowhere.
                  if (AID.isEmpty())
                      return Fail(LumiMessage(msgCreatePrototypeFailed));
                  // The new record is added to the model's list and made current, so Ready saves
                  // its ID and the upload goes into it.
                  auto record = std::make_unique<TPagoraPrototype>();
                  record->ID = AID;
                  record->Name = AName;
                  record->State = 0;
                  record->PrototypeType = QStringLiteral("sub-axure-app");
                  TPagoraPrototype* created = record.get();
                  PagoraModel().PrototypeList().push_back(std::move(record));
                  PagoraModel().SetCurrentPrototype(created);
                  Ready();
              }),
        Alive(this, [this](const QString& AMessage) { Fail(OrText(AMessage, msgCreatePrototypeFailed)); }));
}

// The choices are saved before anything is uploaded: a run that cannot save
// them would leave the next one uploading elsewhere.
void TUploadTarget::Ready() {
    const TPagoraModel& model = PagoraModel();
    TAppOptions& options = AppOptions();
    options.Team()->TeamID = model.CurrentTeam.ID;
    options.Project()->ProjectID = model.CurrentProject().ID;
    options.Project()->PrototypeID = model.CurrentPrototype().ID;
    // TrySave reports a failure as text; an empty text means the choices were written.
    const QString error = options.TrySave();
    if (!error.isEmpty())
        return Fail(QStringLiteral("The choices cannot be saved. ") + error);
    // Reached only after a successful save.
    if (FOnReady)
        FOnReady();
}

void TUploadTarget::Listed() {
    FOutput.PrintTargets(PagoraModel());
    if (FOnListed)
        FOnListed();
}

// Every failure of the chain ends here; without a failed callback it is dropped.
void TUploadTarget::Fail(const QString& AMessage) {
    if (FOnFailed)
        FOnFailed(AMessage);
}
