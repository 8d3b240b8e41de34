/*
 * This is the new-project dialog. OK is enabled only while the trimmed name is non-empty, and OK
 * or Enter starts one creation request through TCreation. TCreation refuses a second start while a
 * request is pending, shows the busy indicator and reports failures itself. On success the project
 * is added to the model, under FParent or at the end of the top level. It is then made current
 * with no prototype, and FCloseProc receives ResultOK. Cancel and the close image both defer
 * FCloseProc with ResultNone.
 */
#include "Views/NewProject.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Views/Defer.h"
#include "Views/Form/ViewManager.h"
#include "Views/Guard.h"
#include "Views/SelectTeam.h"
#include "Views/Style.h"
#include "Views/Keyboard.h"
#include "ui_NewProject.h"

#include <QPointer>

// ---------------------------------------------------------------- shared

void NewDialogs::SetOkEnabled(TVylabel* ok, bool enabled) {
    ok->setEnabled(enabled);
    ok->SetIsLink(enabled);
    // The link colour stays the accent in both states; only the normal colour and the cursor
    // signal whether OK can be pressed.
    ok->SetLinkColor(Style::Accent);
    ok->SetFontNormalColor(enabled ? Style::Accent : Style::Prompt);
    ok->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString NewDialogs::TrimmedText(const QLineEdit* edit) {
    return Korvel::TrimControls(edit->text());
}

void NewDialogs::TCreation::Start(QObject* dialog, const TRequest& request,
                                  std::function<void(const QString& id)> created) {
    // The flag is captured by value in both callbacks, so they can reset it even after the dialog
    // has gone.
    if (*FRunning)
        return; // Enter may come again while it runs
    *FRunning = true;
    ViewManager().ShowIndicator();
    // The QPointer becomes null if the dialog is destroyed while the request runs. In that case
    // success only hides the indicator and created is never called.
    const QPointer<QObject> alive(dialog);
    request(
        [alive, running = FRunning, created = std::move(created)](const QString& id) {
            *running = false;
            if (alive)
                created(id);
            else
                ViewManager().HideIndicator();
        },
        [running = FRunning](const QString& message) {
            *running = false;
            ViewManager().HideIndicator();
            ViewManager().ShowError(message);
        });
}

// ---------------------------------------------------------------- TFrame_NewProject

TFrame_NewProject::TFrame_NewProject(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_NewProject>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Frame_NewProject"));
    SmallDialogs::SetUpMaskLayer(this, FUi->Rect_Mask, FUi->Rect_New);
    SetTexts();
    NewDialogs::SetOkEnabled(FUi->Lab_Ok, false);
    FUi->Lab_Cancel->SetIsLink(true);
    FUi->Lab_Cancel->SetFontNormalColor(Style::SecondaryText);
    FUi->Lab_Cancel->SetLinkColor(Style::Accent);
    connect(FUi->Edt_Account, &QLineEdit::textChanged, this,
            Views::Guarded(this, &TFrame_NewProject::Edt_AccountChangeTracking));
    // Enter confirms, as OK would.
    connect(FUi->Edt_Account, &QLineEdit::returnPressed, this, Views::Guarded([this] {
                // Enter does nothing while OK is disabled, that is, while the name is blank.
                if (FUi->Lab_Ok->isEnabled())
                    Lab_OkClick();
            }));
    connect(FUi->Lab_Ok, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_NewProject::Lab_OkClick));
    connect(FUi->Lab_Cancel, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_NewProject::Lab_CancelClick));
    connect(FUi->Img_NewClose, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_NewProject::Img_NewCloseClick));
    // Focus is set after a short delay, and the callback is bound to this, so it is dropped if the
    // dialog is gone by then.
    Korvel::CallByTimeOut(
        NewDialogs::DelayMs, [this] { FUi->Edt_Account->setFocus(); }, this);
}

TFrame_NewProject::~TFrame_NewProject() = default;

void TFrame_NewProject::SetTexts() {
    FUi->Lab_NewTitle->setText(LumiMessage(msgNewProject));
    FUi->Lab_ProjectName->setText(LumiMessage(msgProjectName));
    FUi->Edt_Account->setPlaceholderText(LumiMessage(msgNewProjectPlaceHolder));
    FUi->Edt_Account->setAccessibleName(FUi->Edt_Account->placeholderText());
    FUi->Lab_ProjectPath->setText(LumiMessage(msgProjectPath));
    FUi->Lab_Cancel->setText(LumiMessage(msgCancel));
    FUi->Lab_Ok->setText(LumiMessage(msgOK));
    Views::MakeKeyboardClickable(FUi->Lab_Cancel, FUi->Lab_Cancel->text());
    Views::MakeKeyboardClickable(FUi->Lab_Ok, FUi->Lab_Ok->text());
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_NewProject::Lab_CancelClick));
    Views::MakeKeyboardClickable(FUi->Img_NewClose, LumiMessage(msgClose));
}

void TFrame_NewProject::SetPath(const QString& value) {
    FPath = value;
    FUi->Lab_Path->SetFullText(value);
}

void TFrame_NewProject::Edt_AccountChangeTracking() {
    NewDialogs::SetOkEnabled(FUi->Lab_Ok, !NewDialogs::TrimmedText(FUi->Edt_Account).isEmpty());
}

void TFrame_NewProject::Lab_OkClick() {
    const QString name = NewDialogs::TrimmedText(FUi->Edt_Account);
    // Covers direct calls; the Enter and enable paths already rule out a blank name.
    if (name.isEmpty())
        return ViewManager().ShowError(LumiMessage(msgEmptyProjectName));
    FCreation.Start(
        this,
        [name, parent = FParent](auto onSuccess, auto onFailure) {
            PagoraModel().CreateProject(name, PagoraModel().CurrentTeam.ID, parent, onSuccess, onFailure);
        },
        [this, name](const QString& id) { ProjectCreated(id, name); });
}

// The project goes into the folder it was created in, or to the end of the
// top level, and becomes the current one.
void TFrame_NewProject::ProjectCreated(const QString& id, const QString& name) {
    auto project = std::make_unique<TPagoraLvProject>();
    project->ID = id;
    project->Name = name;
    AppOptions().Project()->ProjectID = id;
    TPagoraModel& model = PagoraModel();
    // An empty FParent means the project belongs at the top level.
    if (!FParent.isEmpty())
        model.AddAppSetProject(std::move(project), FParent);
    else
        model.ProjectList().push_back(std::move(project));
    // The unique_ptr has been moved into the model, so the project is found again by its id.
    model.SetCurrentProject(model.FindProject(id));
    model.SetCurrentPrototype(nullptr);
    // Hides the indicator that Start showed; the success callback leaves that to this method.
    ViewManager().HideIndicator();
    if (FCloseProc)
        FCloseProc(NewDialogs::ResultOK);
}

void TFrame_NewProject::Lab_CancelClick() {
    // Closing is deferred by DelayMs and runs only while this dialog still exists.
    Views::Defer(this, NewDialogs::DelayMs, FCloseProc, NewDialogs::ResultNone);
}

void TFrame_NewProject::Img_NewCloseClick() {
    Views::Defer(this, NewDialogs::DelayMs, FCloseProc, NewDialogs::ResultNone);
}
