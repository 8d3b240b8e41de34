/*
 * The main view after sign-in: the user picks a project and a prototype, points at a running local
 * Axure preview and uploads it. Choices from the picker dialogs go through SelectProject and
 * SelectPrototype into PagoraModel and AppOptions. RefreshProjectInfo and RefreshPrototypeInfo
 * then redraw the two boxes and decide whether the start button is on, using the view's own
 * FPrototypesLoading, FFileName and FPort. An upload runs in a TAxureWorker whose start, progress,
 * end and error events swap the start button for the progress box and back. Results the owner must
 * act on leave through the FOn callbacks.
 */
#include "Views/Main.h"

#include "AppFolders/AppFolders.h"
#include "Axure/AxureCache.h"
#include "Axure/AxureWorker.h"
#include "Korvel/Error.h"
#include "Korvel/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/CheckList.h"
#include "Views/ClickRect.h"
#include "Views/Document.h"
#include "Views/Form/PresenterCommon.h"
#include "Views/Form/ViewManager.h"
#include "Views/Guard.h"
#include "Views/Keyboard.h"
#include "Views/LumiHints.h"
#include "Views/NewProject.h"
#include "Views/NewPrototype.h"
#include "Views/Overlay.h"
#include "Views/PreviewHelp.h"
#include "Views/Project.h"
#include "Views/SelectLanguage.h"
#include "Views/SelectTeam.h"
#include "Views/Style.h"
#include "Views/Update.h"
#include "Views/UploadSuccess.h"
#include "ui_Main.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// How long ShowAlertHint's notice stays, in milliseconds.
constexpr int NoticeMs = 1500;
constexpr int MenuPadding = 20; // room for the menu's shadow
constexpr int MenuWidth = 150;
constexpr int MenuHeight = 204; // six items
// The popup is 190 x 244: the 150 x 204 menu plus 20 units of transparent room on each side.
constexpr int PopupHeight = MenuHeight + 2 * MenuPadding;
constexpr int PreviewNameWidth = 200;
// Dynamic property holding a label's untruncated text, so eliding again after a resize starts from
// the whole text and not from the last cut.
const char* const FullTextProperty = "fullText";

QGraphicsDropShadowEffect* SoftShadow(QWidget* parent) {
    auto* shadow = new QGraphicsDropShadowEffect(parent);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    return shadow;
}

// The label shows as much of its full text as fits, with an ellipsis; the
// tooltip has it all.
void ShowElided(QLabel* label, int width) {
    const QString full = label->property(FullTextProperty).toString();
    // A negative width is taken as 0.
    const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, qMax(0, width));
    label->setText(shown);
    // The tooltip is set only when something was cut, and emptied again once the whole text fits.
    label->setToolTip(shown == full ? QString() : full);
}

void SetElidedText(QLabel* label, const QString& text) {
    label->setProperty(FullTextProperty, text);
    // Uses the label's width now; eventFilter elides again on each later resize.
    ShowElided(label, label->width());
}

// The dialogs lie over the whole window and go once their own handling is done.
template <class TDialog> TDialog* OpenDialog(QWidget* owner) {
    auto* dialog = new TDialog(owner);
    // The overlay goes on the view manager's alert parent when there is one, and on the opener
    // otherwise.
    AttachOverlay(dialog, ViewManager().AlertParent() ? ViewManager().AlertParent() : owner);
    // It lies outside its opener now: it goes with the opener, whose handlers it calls.
    QObject::connect(owner, &QObject::destroyed, dialog, [dialog] { delete dialog; });
    return dialog;
}

void CloseDialog(QWidget* dialog) {
    // A QPointer whose dialog is already gone arrives here as null and does nothing.
    if (!dialog)
        return;
    dialog->hide();
    // Deleted on a later event-loop turn: CloseDialog is called from the dialog's own handlers,
    // which are still running.
    dialog->deleteLater();
}

} // namespace

// ---------------------------------------------------------------- creation

TFrame_Main::TFrame_Main(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_Main>()) {
    // setupUi comes first, because every later step reaches the widgets through FUi.
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Frame_Main"));
    SetUpSettingMenu();
    SetUpOverlays();
    SetTexts();
    SetUpHandlers();
    // Hover hints for three picture-only controls, through the process-wide hint manager.
    HintManager().SetHint(FUi->Img_Refresh, LumiMessage(msgRefresh));
    HintManager().SetHint(FUi->Img_Setting, LumiMessage(msgSettings));
    HintManager().SetHint(FUi->Img_ChangePreview, LumiMessage(msgCheckPreview));
    // Everything tied to a preview, an upload or an update starts hidden; the start button stays
    // off until RefreshPrototypeInfo finds enough to upload.
    FUi->Rect_NoPreview->hide();
    FUi->Rect_Upload->hide();
    FUi->Img_UpdateNormal->hide();
    FUi->Img_UpdateImportant->hide();
    FUi->Btn_Start->setEnabled(false);
    // The progress box is taller than the button: the room below the button
    // keeps the layout still when one replaces the other.
    FSpaceUnderStart = new QWidget(FUi->Lay_Upload);
    // Example: a progress box at most 80 high and a button 32 high give a spacer 48 high.
    FSpaceUnderStart->setFixedHeight(FUi->Rect_Upload->maximumHeight() - FUi->Btn_Start->sizeHint().height());
    // Placed right after the button in the upload column, so button and spacer together take the
    // progress box's height.
    FUi->Lay_UploadColumn->insertWidget(FUi->Lay_UploadColumn->indexOf(FUi->Btn_Start) + 1, FSpaceUnderStart);
    for (QLabel* label : {FUi->Lab_CurrentProject, FUi->Lab_CurrentDoc})
        label->installEventFilter(this);
    // Comes last because its answer redraws the boxes set up above.
    LoadTeamProjectInfo();
}

TFrame_Main::~TFrame_Main() = default;

void TFrame_Main::SetTexts() {
    FUi->Txt_ProjectTitile->setText(LumiMessage(msgProject));
    FUi->Txt_DocTitle->setText(LumiMessage(msgDocument));
    FUi->Btn_Start->setText(LumiMessage(msgStartUpload));
    FUi->Lab_Hint->setText(LumiMessage(msgNoAxurePreview));
    FUi->Lab_Version->setText(QString::fromLatin1(TPagoraModel::ClientVersion));
    FUi->Lab_Project->setText(LumiMessage(msgMyProjectLabel));
    // The version and project labels act as links: prompt colour at rest, accent link colour, no
    // underline and a 12-pixel font.
    for (TVylabel* link : {FUi->Lab_Version, FUi->Lab_Project}) {
        link->SetIsLink(true);
        link->SetIsUnderLine(false);
        link->SetFontNormalColor(Style::Prompt);
        link->SetLinkColor(Style::Accent);
        QFont font = link->font();
        font.setPixelSize(12);
        link->setFont(font);
    }
    // Both boxes show prompts until the workspace has loaded.
    SetBoxText(FUi->Lab_CurrentProject, LumiMessage(msgSelectProject), false);
    SetBoxText(FUi->Lab_CurrentDoc, LumiMessage(msgSelectDocument), false);
    SetAccessibleNames();
}

// What a screen reader says of the controls that show a picture instead of a text.
void TFrame_Main::SetAccessibleNames() {
    using Views::MakeKeyboardClickable;
    MakeKeyboardClickable(FUi->Img_Refresh, LumiMessage(msgRefresh));
    MakeKeyboardClickable(FUi->Img_Setting, LumiMessage(msgSettings));
    MakeKeyboardClickable(FUi->Img_PreviewHelp, LumiMessage(msgHelp));
    MakeKeyboardClickable(FUi->Img_ChangePreview, LumiMessage(msgChangePreview));
    MakeKeyboardClickable(FUi->Img_UpdateNormal, LumiMessage(msgUpdateAvailable));
    MakeKeyboardClickable(FUi->Img_UpdateImportant, LumiMessage(msgUpdateAvailable));
    MakeKeyboardClickable(FUi->Lab_Project, FUi->Lab_Project->text(), QAccessible::Link);
}

void TFrame_Main::SetUpHandlers() {
    using Views::Guarded;
    connect(FUi->Btn_Start, &QPushButton::clicked, this, Guarded(this, &TFrame_Main::Btn_StartClick));
    connect(FUi->Rect_Project, &TClickRect::clicked, this, Guarded(this, &TFrame_Main::Rect_ProjectClick));
    connect(FUi->Rect_Doc, &TClickRect::clicked, this, Guarded(this, &TFrame_Main::Rect_DocClick));
    connect(FUi->Img_ChangePreview, &TVyImage::clicked, this, Guarded(this, &TFrame_Main::Img_ChangePreviewClick));
    connect(FUi->Img_PreviewHelp, &TVyImage::clicked, this, Guarded(this, &TFrame_Main::Img_PreviewHelpClick));
    connect(FUi->Img_Refresh, &TVyImage::clicked, this, Guarded(this, &TFrame_Main::Img_RefreshClick));
    connect(FUi->Img_Setting, &TVyImage::clicked, this, Guarded(this, &TFrame_Main::Img_SettingClick));
    connect(FUi->Lab_Project, &TVylabel::clicked, this, Guarded(this, &TFrame_Main::Lab_ProjectClick));
    connect(FUi->Lab_Version, &TVylabel::clicked, this, Guarded(this, &TFrame_Main::Lab_VersionClick));
    // Both update images share one handler; ApplyUpdateInfo shows at most one of them.
    connect(FUi->Img_UpdateNormal, &TVyImage::clicked, this, Guarded(this, &TFrame_Main::Img_UpdateClick));
    connect(FUi->Img_UpdateImportant, &TVyImage::clicked, this, Guarded(this, &TFrame_Main::Img_UpdateClick));
}

// A pop-up below the settings image: a white menu of six items with room
// around it for its shadow.
void TFrame_Main::SetUpSettingMenu() {
    // Qt::Popup closes the menu on a click outside it; the system shadow is off because the menu
    // draws its own with SoftShadow.
    FPop_Setting = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    FPop_Setting->setObjectName(QStringLiteral("Pop_Setting"));
    // Translucent, so the 20-unit padding shows only the menu's shadow.
    FPop_Setting->setAttribute(Qt::WA_TranslucentBackground);
    FPop_Setting->setFixedSize(MenuWidth + 2 * MenuPadding, PopupHeight);
    Views::MakeMenuKeys(FPop_Setting);
    auto* padding = new QVBoxLayout(FPop_Setting);
    padding->setContentsMargins(MenuPadding, MenuPadding, MenuPadding, MenuPadding);
    auto* menu = new QWidget(FPop_Setting);
    menu->setObjectName(QStringLiteral("Rect_Menu"));
    menu->setAttribute(Qt::WA_StyledBackground);
    Style::SetStyleName(menu, "menu");
    menu->setFixedHeight(MenuHeight);
    menu->setGraphicsEffect(SoftShadow(menu));
    padding->addWidget(menu);
    auto* items = new QVBoxLayout(menu);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    const struct {
        const char* rect;
        const char* label;
        TLumiMessageID text;
        void (TFrame_Main::*handler)();
    } entries[] = {
        {"Rect_ChangeTeam", "Lab_ChangeTeam", msgSwitchTeam, &TFrame_Main::Rect_ChangeTeamClick},
        {"Rect_Logout", "Lab_Logout", msgSwitchAccount, &TFrame_Main::Rect_LogoutClick},
        {"Rect_Tutorial", "Lab_Tutorial", msgLoginViewTutorial, &TFrame_Main::Rect_TutorialClick},
        {"Rect_Homepage", "Lab_Homepage", msgHomepage, &TFrame_Main::Rect_HomepageClick},
        {"Rect_Language", "Lab_Language", msgLanguage, &TFrame_Main::Rect_LanguageClick},
        {"Rect_Clear", "Lab_Clear", msgClearCache, &TFrame_Main::Rect_ClearClick},
    };
    for (const auto& entry : entries) {
        auto* item = new TClickRect(menu);
        item->setObjectName(QString::fromLatin1(entry.rect));
        Style::SetStyleName(item, "menuitem");
        item->setCursor(Qt::PointingHandCursor);
        auto* label = new QLabel(LumiMessage(entry.text), item);
        // The caption becomes the item's accessible name and makes it clickable from the keyboard.
        Views::MakeKeyboardClickable(item, label->text());
        label->setObjectName(QString::fromLatin1(entry.label));
        Style::SetStyleName(label, "normallabel");
        auto* row = new QVBoxLayout(item);
        row->setContentsMargins(16, 0, 16, 0);
        row->addWidget(label);
        items->addWidget(item);
        // The member pointer is copied because entries is local to this function and gone before
        // any click.
        const auto handler = entry.handler;
        connect(item, &TClickRect::clicked, this, Views::Guarded([this, handler] {
                    FPop_Setting->hide();
                    (this->*handler)();
                }));
    }
}

void TFrame_Main::SetUpOverlays() {
    // A transparent click catcher over the whole view: OnWorkerStart shows and raises it for the
    // length of an upload, and DoEndUploadEvent hides it.
    FLay_Upload_Front = new TClickCatcher(this, Qt::transparent);
    FLay_Upload_Front->setObjectName(QStringLiteral("Lay_Upload_Front"));
    AttachOverlay(FLay_Upload_Front, this);
    FLay_Upload_Front->hide();

    // The notice box that ShowAlertHint fills, sizes, places and hides again.
    FRect_NoUpload = new QWidget(this);
    FRect_NoUpload->setObjectName(QStringLiteral("Rect_NoUpload"));
    FRect_NoUpload->setAttribute(Qt::WA_StyledBackground);
    Style::SetStyleName(FRect_NoUpload, "noticebox");
    FRect_NoUpload->setGraphicsEffect(SoftShadow(FRect_NoUpload));
    FLab_NoUploadHint = new QLabel(FRect_NoUpload);
    FLab_NoUploadHint->setObjectName(QStringLiteral("Lab_NoUploadHint"));
    Style::SetStyleName(FLab_NoUploadHint, "secondarylabel");
    FLab_NoUploadHint->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(FRect_NoUpload);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(FLab_NoUploadHint);
    FRect_NoUpload->hide();
}

bool TFrame_Main::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the two box labels matter here; the event is passed on in every case.
    if (event->type() == QEvent::Resize && (watched == FUi->Lab_CurrentProject || watched == FUi->Lab_CurrentDoc))
        ShowElided(static_cast<QLabel*>(watched), static_cast<QLabel*>(watched)->width());
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- project and prototype

void TFrame_Main::LoadTeamProjectInfo() {
    // The answer may come after this view is gone, so a QPointer guards it.
    TCommonPresenter::LoadTeamProject([self = QPointer<TFrame_Main>(this)] {
        if (!self)
            return;
        self->FWorkspaceLoaded = true;
        self->RefreshProjectInfo();
    });
}

void TFrame_Main::SetBoxText(QLabel* ALabel, const QString& AText, bool AChosen) {
    // The style name switches between a chosen value and a prompt.
    Style::SetStyleName(ALabel, AChosen ? "boxvalue" : "boxprompt");
    SetElidedText(ALabel, AText);
    // The box says what it is for and what it holds, the whole text.
    const bool project = ALabel == FUi->Lab_CurrentProject;
    // Example: a box message of "Project: %s" and the name Shop make the box read as "Project:
    // Shop".
    Views::MakeKeyboardClickable(project ? FUi->Rect_Project : FUi->Rect_Doc,
                                 QString(LumiMessage(project ? msgProjectBox : msgPrototypeBox))
                                     .replace(QLatin1String("%s"), AText));
}

void TFrame_Main::RefreshProjectInfo() {
    const TPagoraLvProject& project = PagoraModel().CurrentProject();
    // A chosen project opens the prototype box and loads its prototypes, which then redraw the
    // prototype side.
    if (!project.ID.isEmpty()) {
        SetBoxText(FUi->Lab_CurrentProject, project.Name, true);
        FUi->Img_CurrentProject->show();
        FUi->Rect_Doc->SetHitTest(true);
        DoLoadPrototypes();
        return;
    }
    // Without a project both boxes fall back to prompts, and neither the prototype box nor the
    // start button can be used.
    FUi->Img_CurrentProject->hide();
    SetBoxText(FUi->Lab_CurrentProject, LumiMessage(msgSelectProject), false);
    FUi->Img_CurrentDoc->hide();
    SetBoxText(FUi->Lab_CurrentDoc, LumiMessage(msgSelectDocument), false);
    FUi->Rect_Doc->SetHitTest(false);
    FUi->Btn_Start->setEnabled(false);
}

void TFrame_Main::DoLoadPrototypes() {
    const QString projectID = PagoraModel().CurrentProject().ID;
    // With no project, only the prototype side is redrawn.
    if (projectID.isEmpty())
        return RefreshPrototypeInfo();
    ViewManager().ShowIndicator();
    // Held until the answer comes; RefreshPrototypeInfo and Btn_StartClick both keep the start off
    // while it is set.
    FPrototypesLoading = true;
    FUi->Btn_Start->setEnabled(false);
    const QPointer<TFrame_Main> self(this);
    PagoraModel().LoadPrototypes(
        projectID,
        [self](const TPrototypeList&) {
            // The indicator belongs to the view manager, so it is hidden even when this view is
            // gone.
            ViewManager().HideIndicator();
            if (!self)
                return;
            self->FPrototypesLoading = false;
            self->RefreshPrototypeInfo();
        },
        // The start stays off: the prototype chosen last is still unknown.
        [self](const QString& message) {
            ViewManager().HideIndicator();
            if (self)
                self->FPrototypesLoading = false;
            ViewManager().ShowError(message);
        });
}

void TFrame_Main::RefreshPrototypeInfo() {
    const TPagoraPrototype& prototype = PagoraModel().CurrentPrototype();
    // A chosen prototype is enough to upload, unless the prototype list is still loading.
    if (!prototype.ID.isEmpty()) {
        SetBoxText(FUi->Lab_CurrentDoc, prototype.Name, true);
        FUi->Img_CurrentDoc->show();
        FUi->Btn_Start->setEnabled(!FPrototypesLoading);
        return;
    }
    // Without a prototype the upload creates one under the preview's name.
    SetBoxText(FUi->Lab_CurrentDoc, FFileName.isEmpty() ? LumiMessage(msgSelectDocument) : FFileName, false);
    // Example: a project is chosen, no prototype, the preview Shop is picked and nothing is
    // loading, so the box shows Shop in prompt style and the start is on; before a preview is
    // picked it stays off.
    FUi->Btn_Start->setEnabled(!FPrototypesLoading && !FFileName.isEmpty() &&
                               !PagoraModel().CurrentProject().ID.isEmpty());
    FUi->Img_CurrentDoc->hide();
}

void TFrame_Main::SetFileName(const QString& AValue) {
    FFileName = AValue;
    RefreshPrototypeInfo();
}

void TFrame_Main::SelectProject(TPagoraLvProject* AProject) {
    if (!AProject)
        return;
    PagoraModel().SetCurrentProject(AProject);
    // A new project drops the prototype chosen under the old one.
    PagoraModel().SetCurrentPrototype(nullptr);
    // Saved in the options as well as in the model.
    AppOptions().Project()->ProjectID = AProject->ID;
    RefreshPrototypeInfo(); // the old prototype's box and start state go at once
    RefreshProjectInfo();
}

void TFrame_Main::SelectPrototype(TPagoraPrototype* APrototype) {
    if (!APrototype)
        return;
    PagoraModel().SetCurrentPrototype(APrototype);
    AppOptions().Project()->PrototypeID = APrototype->ID;
    RefreshPrototypeInfo();
}

void TFrame_Main::Rect_ProjectClick() {
    auto* picker = OpenDialog<TFrame_Project>(this);
    const QPointer<TFrame_Project> dialog(picker);
    // The picker stays open when the project changes; it closes on its own close or when a new
    // project is asked for.
    picker->SetOnClose([dialog] { CloseDialog(dialog); });
    // Capturing this holds because OpenDialog deletes the dialog when this view goes.
    picker->SetOnChangeProject([this](TPagoraLvProject* project) { SelectProject(project); });
    picker->SetOnNewProject([this, dialog](const QString& parentID, const QString& path) {
        OnNewProject(parentID, path);
        CloseDialog(dialog);
    });
}

void TFrame_Main::Rect_DocClick() {
    if (PagoraModel().CurrentProject().ID.isEmpty())
        return ViewManager().ShowError(LumiMessage(msgSelectProjectFirst));
    auto* picker = OpenDialog<TFrame_Document>(this);
    const QPointer<TFrame_Document> dialog(picker);
    picker->SetOnClose([dialog] { CloseDialog(dialog); });
    picker->SetOnChangePrototype([this](TPagoraPrototype* prototype) { SelectPrototype(prototype); });
    picker->SetOnNewPrototype([this, dialog] {
        OnNewPrototype();
        CloseDialog(dialog);
    });
}

void TFrame_Main::OnNewProject(const QString& AParentID, const QString& APath) {
    auto* dialog = OpenDialog<TFrame_NewProject>(this);
    dialog->SetParentID(AParentID);
    dialog->SetPath(APath);
    dialog->SetCloseProc([this, dialog = QPointer<TFrame_NewProject>(dialog)](const QString& result) {
        CloseDialog(dialog);
        // Only a confirmed creation refreshes the view and, after NewDialogs::DelayMs, shows the
        // success notice.
        if (result != NewDialogs::ResultOK)
            return;
        RefreshProjectInfo();
        Korvel::CallByTimeOut(
            NewDialogs::DelayMs, [this] { ShowAlertHint(LumiMessage(msgCreateProjectSuccess)); }, this);
    });
}

void TFrame_Main::OnNewPrototype() {
    auto* dialog = OpenDialog<TFrame_NewPrototype>(this);
    dialog->SetCloseProc([this, dialog = QPointer<TFrame_NewPrototype>(dialog)](const QString& result) {
        CloseDialog(dialog);
        if (result != NewDialogs::ResultOK)
            return;
        RefreshPrototypeInfo();
        Korvel::CallByTimeOut(
            NewDialogs::DelayMs, [this] { ShowAlertHint(LumiMessage(msgCreatePrototypeSuccess)); }, this);
    });
}

// ---------------------------------------------------------------- preview

void TFrame_Main::SetPreviewFileName() {
    QString text = LumiMessage(msgPreviewFileName);
    // Example: a message of "Preview: %s" and a file named Shop give "Preview: Shop".
    text.replace(QStringLiteral("%s"), PagoraModel().CurrentPreview.FilaName);
    FUi->Lab_PreviewFileName->setProperty(FullTextProperty, text);
    // Elided to a fixed 200 rather than to the label's width, and not elided again on resize.
    ShowElided(FUi->Lab_PreviewFileName, PreviewNameWidth);
}

void TFrame_Main::PreviewStateChange(bool AIsPreview) {
    // Exactly one of the two shows: the no-preview box or the upload area.
    FUi->Rect_NoPreview->setVisible(!AIsPreview);
    FUi->Lay_Upload->setVisible(AIsPreview);
}

bool TFrame_Main::IsNoPreviewShown() const {
    // Uses isHidden, not isVisible, so the answer is the box's own state even while this view is
    // off screen.
    return !FUi->Rect_NoPreview->isHidden();
}

void TFrame_Main::ShowPreviewList(const QList<TPreviewInfo>& AList) {
    auto* list = OpenDialog<TFrame_CheckList>(this);
    list->ShowList(AList);
    const QPointer<TFrame_CheckList> dialog(list);
    list->SetOnCloseProc([dialog] { CloseDialog(dialog); });
    list->SetOnSelectPreview([this, dialog](const TPreviewInfo& preview) {
        CloseDialog(dialog);
        // The port is kept for the worker's local address; a preview with the default name takes
        // the default prototype name instead of its file name.
        FPort = QString::number(preview.Port);
        SetFileName(preview.IsDefaultName ? TFrame_NewPrototype::DefaultPrototypeName() : preview.FilaName);
        if (FOnSelectPreview)
            FOnSelectPreview();
    });
}

void TFrame_Main::Img_ChangePreviewClick() {
    if (FOnCheckPreview)
        FOnCheckPreview();
}

void TFrame_Main::Img_PreviewHelpClick() {
    auto* help = OpenDialog<TFrame_PreviewHelp>(this);
    help->SetOnCloseProc([dialog = QPointer<TFrame_PreviewHelp>(help)] { CloseDialog(dialog); });
}

void TFrame_Main::Img_RefreshClick() {
    LoadTeamProjectInfo();
}

// ---------------------------------------------------------------- upload

void TFrame_Main::Btn_StartClick() {
    // A start while prototypes load is ignored, because the chosen prototype may still change.
    if (FPrototypesLoading)
        return;
    // Restarts the polling dots at one.
    FCurrentPollingTime = 0;
    TPagoraModel& model = PagoraModel();
    if (model.CurrentTeam.ID.isEmpty())
        return ViewManager().ShowError(LumiMessage(msgNoSelectedTeam));
    // The message tells "no project at all" apart from "none chosen".
    if (model.CurrentProject().ID.isEmpty())
        return ViewManager().ShowError(LumiMessage(model.ProjectList().empty() ? msgNoProject : msgNoSelectedProject));
    const bool hasPrototype = !model.CurrentPrototype().ID.isEmpty();
    if (!hasPrototype && FFileName.isEmpty())
        return;
    // An existing prototype uploads at once; otherwise one named after the preview is created
    // first, and the upload starts only if that succeeds.
    if (hasPrototype)
        return DoStartAxureWorker();

    ViewManager().ShowIndicator();
    const QPointer<TFrame_Main> self(this);
    const QString name = FFileName;
    model.CreatePrototype(
        name, model.CurrentProject().ID,
        [self, name](const QString& id) {
            // The indicator goes even if this view has gone; the worker starts only if it has not.
            TFrame_NewPrototype::AddCreatedPrototype(id, name);
            ViewManager().HideIndicator();
            if (self)
                self->DoStartAxureWorker();
        },
        [](const QString& message) {
            ViewManager().HideIndicator();
            ViewManager().ShowError(message);
        });
}

void TFrame_Main::DoStartAxureWorker() {
    // A child of this view, so it goes with the view; FWorker tracks it for FinishWorker.
    auto* worker = new TAxureWorker(this);
    FWorker = worker;
    worker->SetOnStartEvent([this] { OnWorkerStart(); });
    worker->SetOnProgressEvent([this](const QString& stage, int percent, const QString& message) {
        OnWorkerProgress(stage, percent, message);
    });
    worker->SetOnEndEvent([this](const QString& key) { OnWorkerEnd(key); });
    worker->SetOnErrorEvent([this](const QString& message) { OnWorkerError(message); });
    // The base hash and task key that the worker reports are stored on the current prototype.
    worker->SetOnBaseHashEvent([](const QString& hash) { PagoraModel().CurrentPrototype().BaseHash = hash; });
    worker->SetOnTaskKeyEvent([](const QString& taskKey, bool partial) {
        PagoraModel().CurrentPrototype().TaskKey = taskKey;
        PagoraModel().CurrentPrototype().IsPartialUpdate = partial;
    });
    worker->StartWorker(QStringLiteral("http://127.0.0.1:") + FPort);
}

void TFrame_Main::OnWorkerStart() {
    // The progress box replaces the button and its spacer, and the click catcher is raised over
    // the view.
    FUi->Btn_Start->hide();
    FSpaceUnderStart->hide();
    FUi->Rect_Upload->show();
    FLay_Upload_Front->show();
    FLay_Upload_Front->raise();
    if (FOnStartUploadEvent)
        FOnStartUploadEvent();
}

// Whole-number arithmetic: 100 x 0.29 in floating point truncates to 28.
TFrame_Main::TStageDisplay TFrame_Main::StageDisplay(const QString& AStage, int APercent, const QString& AMessage) {
    TStageDisplay display{0, AMessage};
    const bool useDefault = AMessage.isEmpty();
    if (AStage == QLatin1String("stage_checking")) {
        // Overall bar: checking covers 0 to 30, resources 30 to 69, upload 70 to 99 and polling
        // 99. Example: upload at 50 gives 70 + 50 x 29 / 100 = 84.
        display.Percent = APercent * 30 / 100;
        if (useDefault)
            display.Text = LumiMessage(msgCheckingNeedUpdate);
    } else if (AStage == QLatin1String("stage_resource")) {
        display.Percent = 30 + APercent * 39 / 100;
        if (useDefault)
            display.Text = LumiMessage(msgGettingFiles);
    } else if (AStage == QLatin1String("stage_upload")) {
        display.Percent = 70 + APercent * 29 / 100;
        if (useDefault)
            display.Text = LumiMessage(msgUploading);
    } else if (AStage == QLatin1String("stage_polling")) {
        // A message from the worker is shown as given. The default polling text gets one, two,
        // then three dots and starts over, since the counter modulo 3 runs 0, 1, 2.
        display.Percent = 99;
        if (useDefault)
            display.Text = LumiMessage(msgPollingHint) + QString(FCurrentPollingTime++ % 3 + 1, QLatin1Char('.'));
    } else {
        // Any other stage name raises an error.
        Korvel::RaiseUnknownError();
    }
    return display;
}

void TFrame_Main::OnWorkerProgress(const QString& AStage, int APercent, const QString& AMessage) {
    const TStageDisplay display = StageDisplay(AStage, APercent, AMessage);
    ShowProgress(display.Percent, display.Text, AStage);
}

// The bar never moves back during one upload.
void TFrame_Main::ShowProgress(int APercent, const QString& AText, const QString& AStage) {
    // While files are gathered the bar hides and only the text shows, with no percentage.
    if (AStage == QLatin1String("stage_resource")) {
        FUi->Pgb_Upload->hide();
        FUi->Lab_UploadHint->setText(AText);
        return;
    }
    FUi->Pgb_Upload->show();
    // A value below the one shown is dropped, text included: a bar at 84 ignores a late 60.
    if (APercent < FUi->Pgb_Upload->value())
        return;
    FUi->Pgb_Upload->setValue(APercent);
    // Two lines: the stage text, then the percentage.
    FUi->Lab_UploadHint->setText(AText + QStringLiteral("\r\n") + QString::number(APercent) + QStringLiteral("%"));
}

void TFrame_Main::OnWorkerEnd(const QString& AKey) {
    // A hidden prototype image means the upload ran without a chosen prototype and created one;
    // the redraw shows that prototype.
    if (FUi->Img_CurrentDoc->isHidden())
        RefreshPrototypeInfo();
    DoEndUploadEvent(AKey);
    FinishWorker();
}

void TFrame_Main::OnWorkerError(const QString& AMessage) {
    DoEndUploadEvent(AMessage);
    FinishWorker();
}

void TFrame_Main::FinishWorker() {
    delete FWorker.data();
    FWorker = nullptr;
    // The owner hears of the end only after the worker is gone.
    if (FOnEndUploadEvent)
        FOnEndUploadEvent();
}

void TFrame_Main::DoEndUploadEvent(const QString& AKeyOrMessage) {
    // The two end keys pick a notice or the success dialog; any other text is an error message and
    // is shown as one.
    if (AKeyOrMessage == QLatin1String("key_none_update")) {
        ShowAlertHint(LumiMessage(msgNoNeedUpload));
    } else if (AKeyOrMessage == QLatin1String("key_upload_success")) {
        auto* success = OpenDialog<TFrame_UploadSuccess>(this);
        const QPointer<TFrame_UploadSuccess> dialog(success);
        success->SetOnCloseProc([dialog] { CloseDialog(dialog); });
        success->SetOnViewProjectProc([dialog] {
            CloseDialog(dialog);
            // The success dialog's view button opens the prototype's web page.
            Korvel::OpenDocument(PrototypeWebPage(), false);
        });
    } else {
        ViewManager().ShowError(AKeyOrMessage);
    }
    FUi->Btn_Start->show();
    FSpaceUnderStart->show();
    FUi->Rect_Upload->hide();
    FLay_Upload_Front->hide();
    // Back to 0, so the next upload's rule that the bar never moves back starts from the bottom.
    FUi->Pgb_Upload->setValue(0);
}

QString TFrame_Main::PrototypeWebPage() {
    const TPagoraModel& model = PagoraModel();
    // Example: site S, project P1 and prototype D7 give S/app/P1/prototype/D7.
    return QStringLiteral("%1/app/%2/prototype/%3")
        .arg(model.WebSite(), model.CurrentProject().ID, model.CurrentPrototype().ID);
}

// A short notice centred below the top bar that goes by itself.
void TFrame_Main::ShowAlertHint(const QString& AText) {
    FLab_NoUploadHint->setText(AText);
    // Sized to its text before it is placed, because the centring needs its width.
    FRect_NoUpload->adjustSize();
    const QWidget* controls = FUi->Lay_Controls;
    const QRect bar(controls->mapTo(this, QPoint(0, 0)), controls->size());
    const int leftMargin = 0;
    // Example: a top bar at x 0, 400 wide, and a notice 160 wide give x = (0 + 400 + 0 - 160) / 2
    // = 120, which centres it; it sits 5 below the bar.
    FRect_NoUpload->move((bar.left() + bar.width() + leftMargin - FRect_NoUpload->width()) / 2,
                         bar.top() + bar.height() + 5);
    FRect_NoUpload->show();
    FRect_NoUpload->raise();
    // The notice is the timer's context object.
    Korvel::CallByTimeOut(
        NoticeMs, [notice = FRect_NoUpload] { notice->hide(); }, FRect_NoUpload);
}

// ---------------------------------------------------------------- settings menu

void TFrame_Main::Img_SettingClick() {
    const QWidget* image = FUi->Img_Setting;
    const QMargins padding(MenuPadding, MenuPadding, MenuPadding, MenuPadding);
    // Aligns the right edge of the visible menu, not of the padded popup, with the image. Example:
    // for an image 24 wide, x = 24 - 190 + 20 = -146, so the menu runs from -126 to 24, and its
    // top lands 10 below the image.
    const int x = image->width() - FPop_Setting->width() + padding.right();
    const int y = image->height() + 10 - padding.top();
    FPop_Setting->move(image->mapToGlobal(QPoint(x, y)));
    FPop_Setting->show();
}

void TFrame_Main::Rect_ChangeTeamClick() {
    auto* teams = OpenDialog<TFrame_SelectTeam>(this);
    const QPointer<TFrame_SelectTeam> dialog(teams);
    teams->SetOnCloseProc([dialog] { CloseDialog(dialog); });
    teams->SetOnSelectTeamProc([this, dialog](const TTeam& team) {
        // The picker closes before the team is applied.
        CloseDialog(dialog);
        SelectTeam(team);
    });
}

void TFrame_Main::Rect_LanguageClick() {
    auto* languages = OpenDialog<TFrame_SelectLanguage>(this);
    const QPointer<TFrame_SelectLanguage> dialog(languages);
    languages->SetOnCloseProc([dialog] { CloseDialog(dialog); });
    languages->SetOnSelectLanguageProc([this, dialog](const TLumiLanguageID& language) {
        CloseDialog(dialog);
        SelectLanguage(language.LangKey);
    });
}

// A language that fails to load has been reported; the views keep theirs.
void TFrame_Main::SelectLanguage(const QString& ALanguageKey) {
    // Nothing happens for the language already in use; otherwise the owner rebuilds its views
    // through FOnLanguageChange.
    if (ALanguageKey == LanguageManager().CurrentLanguage().LangKey || !LanguageManager().SwitchLanguage(ALanguageKey))
        return;
    if (FOnLanguageChange)
        FOnLanguageChange();
}

void TFrame_Main::SelectTeam(const TTeam& ATeam) {
    ViewManager().ShowIndicator();
    // The team and the saved option change at once; the boxes redraw only when the team's projects
    // arrive.
    PagoraModel().CurrentTeam = ATeam;
    AppOptions().Team()->TeamID = ATeam.ID;
    const QPointer<TFrame_Main> self(this);
    PagoraModel().LoadProjects(
        ATeam.ID,
        [self](const TProjectList&) {
            ViewManager().HideIndicator();
            if (self)
                self->RefreshProjectInfo();
        },
        [](const QString& message) {
            ViewManager().HideIndicator();
            ViewManager().ShowError(message);
        });
}

void TFrame_Main::Rect_LogoutClick() {
    // Deferred by 10 ms so the click handling finishes before sign-out, which can destroy this
    // view.
    Korvel::CallByTimeOut(
        10, [] { UserManager().Logout(); }, this);
}

void TFrame_Main::Rect_TutorialClick() {
    Korvel::OpenDocument(PagoraModel().TutorialURL(), false);
}

void TFrame_Main::Rect_HomepageClick() {
    Korvel::OpenDocument(PagoraModel().Homepage(), false);
}

// The next upload of the prototype then finds no local base and goes in full.
void TFrame_Main::Rect_ClearClick() {
    const QString prototypeID = PagoraModel().CurrentPrototype().ID;
    if (!PagoraModel().CurrentProject().ID.isEmpty() && !prototypeID.isEmpty()) {
        // Files are deleted only when a project and a prototype are chosen; the notice shows
        // either way.
        Korvel::DeleteFileIfExists(GetUploadZipPath(prototypeID), false);
        Korvel::DeleteFileIfExists(GetPatchZipPath(prototypeID), false);
        Korvel::DeleteFileIfExists(TAxureCacheManager::CachedPageListPath(prototypeID), false);
    }
    ShowAlertHint(LumiMessage(msgClearCacheSucceed));
    FPop_Setting->hide();
}

// ---------------------------------------------------------------- bottom bar and updates

void TFrame_Main::Lab_ProjectClick() {
    const TPagoraModel& model = PagoraModel();
    // Opens the chosen prototype's page, and the site's app list otherwise.
    if (!model.CurrentProject().ID.isEmpty() && !model.CurrentPrototype().ID.isEmpty())
        Korvel::OpenDocument(PrototypeWebPage(), false);
    else
        Korvel::OpenDocument(model.WebSite() + QStringLiteral("/app/"), false);
}

void TFrame_Main::Lab_VersionClick() {
    // With an update already known, the dialog opens and downloads; otherwise the service is
    // asked, and when there is no update the download page opens.
    if (FUpdateType == utNoraml || FUpdateType == utImportant)
        ShowUpdateView(true);
    else
        CheckUpdate(true);
}

void TFrame_Main::Img_UpdateClick() {
    ShowUpdateView(true);
}

// The service's answer may arrive after sign-out has destroyed this view.
void TFrame_Main::CheckUpdate(bool AOpenPage) {
    TCommonPresenter::CheckPluginUpdate(
        [self = QPointer<TFrame_Main>(this), AOpenPage](TPluginUpdateType type, const QString& url) {
            if (self)
                self->ApplyUpdateInfo(type, url, AOpenPage);
        });
}

void TFrame_Main::ApplyUpdateInfo(TPluginUpdateType AType, const QString& AURL, bool AOpenPage) {
    FUpdateType = AType;
    FDownloadURL = AURL;
    // At most one update image shows, the normal or the important one.
    FUi->Img_UpdateNormal->setVisible(AType == utNoraml);
    FUi->Img_UpdateImportant->setVisible(AType == utImportant);
    // A forced update opens the dialog without starting the download; after no update or a failed
    // check, the download page opens only when the user asked for it.
    if (AType == utForce)
        ShowUpdateView(false);
    else if ((AType == utNone || AType == utError) && AOpenPage)
        Korvel::OpenDocument(PagoraModel().WebSite() + QStringLiteral("/download/axure"), false);
}

void TFrame_Main::ShowUpdateView(bool ADownloadNow) {
    auto* update = OpenDialog<TFrame_Update>(this);
    // The dialog gets the type and URL from the last check.
    update->SetUpdateType(FUpdateType);
    update->SetURL(FDownloadURL);
    update->raise();
    const QPointer<TFrame_Update> dialog(update);
    update->SetOnCancel([this, dialog] {
        // Cancel closes the dialog 10 ms later through the timer, not from inside its own handler.
        Korvel::CallByTimeOut(
            10, [dialog] { CloseDialog(dialog); }, this);
    });
    // Close and a finished download both go to the owner, with an empty path or with the
    // downloaded file's path; these two handlers do not close the dialog.
    update->SetOnClose([this] {
        if (FOnUpdateClose)
            FOnUpdateClose(FUpdateType, QString());
    });
    update->SetOnDownloadComplete([this](const QString& path) {
        if (FOnUpdateClose)
            FOnUpdateClose(FUpdateType, path);
    });
    if (ADownloadNow)
        update->StartDownload();
}
