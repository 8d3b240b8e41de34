/*
 * Builds the program's main window and runs it. The constructor sets up the UI and styles, hooks
 * the error handler and the logout callback, and creates the preview manager and the preview
 * listener. The first show checks the stored sign-in, then puts either the login view or the main
 * view into the content area; after that, callbacks swap one view for the other. While a main view
 * exists, the preview manager searches for previews and the listener is pointed at one port's
 * document address; the main view's upload events switch the listener off and on. Closing saves
 * the options and stops the listener, only once. Destruction frees the listener, the manager, the
 * user manager, the options, the model and the hint manager. A press in the top-left strip drags
 * the window.
 */
#include "Views/Form/FormMain.h"

#include "Axure/AxureWorker.h"
#include "Axure/PreviewManager.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/Form/ViewManager.h"
#include "Views/FreedBack.h"
#include "Views/Guard.h"
#include "Views/Keyboard.h"
#include "Views/Login.h"
#include "Views/LumiHints.h"
#include "Views/Main.h"
#include "Views/Overlay.h"
#include "Views/Style.h"
#include "ui_FormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace {

// Becomes the window title in InitStringResource.
const char* const Caption = "Lumivex Cloud";

// Read when a window is constructed, so SetPreviewFirstPort only affects windows created later; it
// is also the port listened to when a search finds no preview.
int PreviewFirstPort = TPreviewManager::DefaultFirstPort;

// Joins the preview host, the port and the document path: port 9000 gives the host followed by
// ":9000/data/document.js".
QString PreviewAddress(int APort) {
    return QStringLiteral("%1:%2/data/document.js").arg(QLatin1String(TPreviewManager::PreviewHost)).arg(APort);
}

} // namespace

// The window has no system frame and draws its own close and minimize images; the hints keep the
// system menu and minimizing available.
TForm_Main::TForm_Main(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      FUi(std::make_unique<Ui::TForm_Main>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Form_Main"));
    // The area outside the visible surface stays see-through, so the shadow margins blend with the
    // desktop.
    setAttribute(Qt::WA_TranslucentBackground);
    // The program's type: named styles change sizes and colours only.
    QApplication::setFont(Style::WindowFont());
    // The window's style book: every view below picks its named styles here.
    setStyleSheet(Style::StyleSheet());
    // FormCreate uses the widgets that setupUi has just built, so it must come after it.
    FormCreate();
    // Centres on the available screen area; this runs after FormCreate has fixed the size, so
    // rect() is already 304 x 404.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm_Main::~TForm_Main() {
    FormDestroy();
}

void TForm_Main::SetPreviewFirstPort(int APort) {
    PreviewFirstPort = APort;
}

TFrame_Main* TForm_Main::MainView() const {
    return FMainView;
}

TFrame_Login* TForm_Main::LoginView() const {
    return FLoginView;
}

TFrame_Feedback* TForm_Main::FeedBack() const {
    return FFeedBack;
}

QWidget* TForm_Main::ContentArea() const {
    return FUi->Lay_Content;
}

QWidget* TForm_Main::AlertParent() const {
    return FUi->Rect_Background;
}

// ---------------------------------------------------------------- life cycle

void TForm_Main::FormCreate() {
    // Leaves 10 pixels above the views in the content area.
    FUi->Lay_ContentViews->setContentsMargins(0, 10, 0, 0);
    setFixedSize(ClientWidth, ClientHeight);
    InitStringResource();
    // From here on, errors sent to the UI error handler open the feedback view; FormDestroy clears
    // the handler so it never reaches a destroyed window.
    Korvel::SetUIErrorHandler([this](const QString& message) { OnApplicationError(message); });
    // The busy indicator and the error overlay are placed over Rect_Background, above every view.
    ViewManager().SetAlertParent(FUi->Rect_Background);
    UserManager().SetOnLogout([this](TUserManager* sender) { OnLogout(sender); });

    // The manager and the listener must exist before the first show, because FormShow can reach
    // ShowMainView, which starts a search at once.
    FPreviewManager = new TPreviewManager(this, PreviewFirstPort);
    FPreviewListener = new TAxurePreviewListener(this);
    FPreviewListener->SetOnAxurePreviewState([this](bool AIsPreview) { OnAxurePreviewState(AIsPreview); });

    connect(FUi->Img_Close, &TVyImage::clicked, this, Views::Guarded(this, &TForm_Main::Img_CloseClick));
    connect(FUi->Img_Min, &TVyImage::clicked, this, Views::Guarded(this, &TForm_Main::Img_MinClick));
    Views::InstallAccessibleControls();
    NameControls();
}

// Runs again on a language change, so the accessible names of the two title images follow the new
// table.
void TForm_Main::NameControls() {
    Views::MakeKeyboardClickable(FUi->Img_Min, LumiMessage(msgMinimize));
    Views::MakeKeyboardClickable(FUi->Img_Close, LumiMessage(msgClose));
}

void TForm_Main::InitStringResource() {
    setWindowTitle(QString::fromLatin1(Caption));
    HintManager().Init(-1, -1, false, QColor(0xFA, 0xCF, 0x4E), QColor(0x72, 0x56, 0x03), QColor(0x40, 0x31, 0x02));
}

void TForm_Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FIsInit limits the sign-in check to the first show; a later show, such as after a restore
    // from minimized, does not repeat it.
    if (!FIsInit)
        FormShow();
}

void TForm_Main::FormShow() {
    FIsInit = true;
    // The indicator stays up through the online check. On success, ShowMainView raises it again
    // for the preview search and OnCheckSucceed ends it. On failure, it is hidden here before the
    // login view appears.
    ViewManager().ShowIndicator();
    // The check answers later; the guarded pointer turns the callbacks into no-ops if the window
    // has been destroyed in the meantime.
    QPointer<TForm_Main> self(this);
    UserManager().CheckOnlineLogin(
        [self] {
            if (self)
                self->ShowMainView();
        },
        [self](const QString&) {
            if (!self)
                return;
            ViewManager().HideIndicator();
            self->ShowLoginView();
        });
}

// Escape reaches the window when no control wanted it: it closes what lies on top.
void TForm_Main::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape counts, and only if some layer was actually closed; otherwise the key
    // goes on to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && Views::CloseTopLayer())
        return event->accept();
    QWidget::keyPressEvent(event);
}

void TForm_Main::closeEvent(QCloseEvent* event) {
    // The close is always accepted; FormClose does the saving first.
    FormClose();
    event->accept();
}

void TForm_Main::FormClose() {
    // More than one close event may arrive; the flag limits saving and stopping to the first.
    if (FIsClosed)
        return;
    FIsClosed = true;
    // Saves, among other things, the window position stored while dragging.
    AppOptions().Save();
    FPreviewListener->Stop();
}

void TForm_Main::FormDestroy() {
    // The handler goes first, so an error raised while tearing down does not try to open the
    // feedback view on this window.
    Korvel::SetUIErrorHandler(nullptr);
    FPreviewListener->Stop(); // a window destroyed without closing
    delete FPreviewListener;
    FPreviewListener = nullptr;
    delete FPreviewManager;
    FPreviewManager = nullptr;
    FreeUserManager();
    FreeAppOptions();
    FreePagoraModel();
    // Hints are cleared while the hint manager still exists, then it is freed.
    HintManager().ClearHint();
    FreeHintManager();
}

// ---------------------------------------------------------------- views

void TForm_Main::PutIntoContent(QWidget* view) {
    FUi->Lay_ContentViews->addWidget(view);
    view->show();
    // A new view goes above any older one still in the area, such as a login view waiting for
    // deferred deletion.
    view->raise();
    // The feedback view, once there, stays above the views.
    if (FFeedBack && FFeedBack->isVisible())
        FFeedBack->raise();
}

void TForm_Main::ShowLoginView() {
    // Each call builds a new login view; FLoginView follows the newest one.
    auto* login = new TFrame_Login(this);
    FLoginView = login;
    // The guarded pointer lets the callback skip removing a login view that is already gone.
    login->SetOnLoginStateChange([this, view = QPointer<TFrame_Login>(login)] {
        // The main view is built before the login view is hidden, so the content area never stands
        // empty.
        ShowMainView();
        // The view may be inside its own handling: it goes once that is done.
        if (view) {
            view->hide();
            view->deleteLater();
        }
    });
    PutIntoContent(login);
}

void TForm_Main::ShowMainView() {
    // A second main view breaks this precondition; callers remove the old one first, as OnLogout
    // and OnLanguageChange do.
    Korvel::CheckPrecondition(FMainView.isNull(), "only one main view exists");
    auto* mainView = new TFrame_Main(this);
    FMainView = mainView;
    PutIntoContent(mainView);
    // The listener is off while an upload runs and on again when it ends.
    mainView->SetOnStartUploadEvent([this] { FPreviewListener->SetEnable(false); });
    mainView->SetOnEndUploadEvent([this] { FPreviewListener->SetEnable(true); });
    mainView->CheckUpdate(false);
    mainView->SetOnUpdateClose(
        [this](TPluginUpdateType AType, const QString& AFilePath) { OnUpdateClose(AType, AFilePath); });
    mainView->SetOnSelectPreview([this] { OnSelectPreview(); });
    mainView->SetOnCheckPreivew([this] { OnCheckPreview(); });
    mainView->SetOnLanguageChange([this] { OnLanguageChange(); });
    // Every new main view sets the callback again; OnCheckSucceed ignores an answer that arrives
    // after the view has gone.
    FPreviewManager->SetOnCheckSucceed([this](bool AShowList) { OnCheckSucceed(AShowList); });
    // The indicator stays up until OnCheckSucceed hides it.
    ViewManager().ShowIndicator();
    FPreviewManager->Check(true);
}

// ---------------------------------------------------------------- previews

void TForm_Main::ListenTo(int APort) {
    // The address is set before starting, so each call listens at the new port.
    FPreviewListener->SetURL(PreviewAddress(APort));
    FPreviewListener->Start();
}

void TForm_Main::OnCheckSucceed(bool AShowList) {
    // The indicator ends even when the main view has gone, so it is never left over an empty area.
    ViewManager().HideIndicator();
    if (!FMainView)
        return;
    const QList<TPreviewInfo>& previews = FPreviewManager->PreviewList();
    // There are three cases. With one preview, it becomes the current one and its port is listened
    // to at once. With none, the first port is listened to so a later preview can be seen. With
    // several, a list is shown only if AShowList asks for it; otherwise nothing changes.
    if (previews.size() == 1) {
        const TPreviewInfo& preview = previews.first();
        PagoraModel().CurrentPreview = preview;
        FMainView->SetPreviewFileName();
        ListenTo(preview.Port);
        FMainView->SetPort(QString::number(preview.Port));
        // A default name takes the message with "%d" replaced by the prototype count plus one:
        // with 2 prototypes it reads "3".
        FMainView->SetFileName(
            preview.IsDefaultName
                ? QString(LumiMessage(msgDefaultPrototypeName))
                      .replace(QStringLiteral("%d"), QString::number(PagoraModel().PrototypeList().size() + 1))
                : preview.FilaName);
    } else if (previews.isEmpty()) {
        ListenTo(PreviewFirstPort);
    } else if (AShowList) {
        FMainView->ShowPreviewList(previews);
    }
}

void TForm_Main::OnSelectPreview() {
    if (!FMainView)
        return;
    // After a pick from the list, the port listened to is that of the model's current preview.
    FMainView->SetPreviewFileName();
    ListenTo(PagoraModel().CurrentPreview.Port);
}

void TForm_Main::OnCheckPreview() {
    // The listener is switched off before a new search, so it does not listen at an old address
    // while the search runs.
    FPreviewListener->SetEnable(false);
    ViewManager().ShowIndicator();
    FPreviewManager->Check(true);
}

void TForm_Main::OnAxurePreviewState(bool AIsPreview) {
    if (!FMainView)
        return;
    // When the view says there is no preview but the listener reports one, a quiet search (false:
    // no list) looks for it; the state is passed to the view in every case.
    if (FMainView->IsNoPreviewShown() && AIsPreview)
        FPreviewManager->Check(false);
    FMainView->PreviewStateChange(AIsPreview);
}

// ---------------------------------------------------------------- sign-out, update

void TForm_Main::OnLogout(TUserManager*) {
    // The main view goes before the login view comes, so ShowMainView's precondition holds at the
    // next sign-in.
    RemoveMainView();
    ShowLoginView();
}

// Every text of the views comes from the table when they are built: the main
// view is built anew in the new language, with the choices of the model.
void TForm_Main::OnLanguageChange() {
    // The title images are renamed first, then the main view is rebuilt so its texts come from the
    // new table.
    NameControls();
    RemoveMainView();
    ShowMainView();
}

void TForm_Main::RemoveMainView() {
    // The listener is switched off with the view, so preview states stop arriving for a view that
    // is going.
    FPreviewListener->SetEnable(false);
    // The call may come from the main view's own deferred call: it goes once that is done.
    if (FMainView) {
        FMainView->hide();
        FMainView->deleteLater();
    }
    // The pointer is cleared at once, even though the widget is only deleted later, so a new main
    // view can be made right away.
    FMainView = nullptr;
}

void TForm_Main::OnUpdateClose(TPluginUpdateType AType, const QString& AFilePath) {
    // An installer counts only if the path is non-empty and the file exists.
    const bool installerThere = !AFilePath.isEmpty() && QFileInfo::exists(AFilePath);
    // A forced update without an installer closes the program. An installer, whatever the update
    // type, is run and then the program closes. Any other case, such as utError with a message or
    // an optional update without a file, leaves the window open.
    if (AType == utForce && !installerThere) {
        close();
    } else if (installerThere) {
#ifndef _WIN32
        // A downloaded file is not executable by itself here.
        QFile::setPermissions(AFilePath, QFile::permissions(AFilePath) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
#endif
        // The installer is started with "/SILENT" before the window closes.
        Korvel::RunProgram(AFilePath, {QStringLiteral("/SILENT")}, true);
        close();
    }
}

// ---------------------------------------------------------------- errors

void TForm_Main::OnApplicationError(const QString& message) {
    // The feedback view is created once and kept; each later error only replaces its text and
    // shows it again.
    if (!FFeedBack) {
        FFeedBack = new TFrame_Feedback(this);
        // Over the whole content area, padding included.
        AttachOverlay(FFeedBack, FUi->Lay_Content);
    }
    FFeedBack->SetErrorInfo(message);
    FFeedBack->show();
    FFeedBack->raise();
    // Closing hides the view rather than deleting it, so it can be reused; the captured guarded
    // pointer skips the hide if the view is gone.
    FFeedBack->SetOnCloseProc([feedback = FFeedBack] {
        if (feedback)
            feedback->hide();
    });
}

// ---------------------------------------------------------------- title strip and dragging

void TForm_Main::Img_CloseClick() {
    close();
}

void TForm_Main::Img_MinClick() {
    showMinimized();
}

void TForm_Main::mousePressEvent(QMouseEvent* event) {
    // The position is in window coordinates, so the drag corner does not move with the window.
    const QPointF at = event->position();
    // Only a press inside the 240 x 50 corner starts a drag: (100, 30) drags, while (100, 60) or
    // (250, 10) go to the base handler.
    if (at.x() >= DragAreaWidth || at.y() >= DragAreaHeight) {
        QWidget::mousePressEvent(event);
        return;
    }
    FIsDraggingWindow = true;
    // The offset keeps the pointer at the same spot on the window when the window is moved by
    // hand.
    FDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    // If the platform's system move starts, it moves the window itself; if there is no window
    // handle, or the move is refused, mouseMoveEvent moves it.
    FIsOwnMove = !(windowHandle() && windowHandle()->startSystemMove());
    event->accept();
}

void TForm_Main::mouseMoveEvent(QMouseEvent* event) {
    // Moves with no button held are not part of a drag.
    if (FIsDraggingWindow && FIsOwnMove && (event->buttons() != Qt::NoButton)) {
        move(event->globalPosition().toPoint() - FDragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TForm_Main::mouseReleaseEvent(QMouseEvent* event) {
    if (FIsDraggingWindow) {
        // The final position is stored when the drag ends, then both drag flags are cleared.
        StoreWindowPosition();
        FIsDraggingWindow = false;
        FIsOwnMove = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The system's move may keep the button release to itself: the position is
// then taken from the moves it makes while the drag lasts.
void TForm_Main::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Only during a system move: a move of our own stores its position at release.
    if (FIsDraggingWindow && !FIsOwnMove)
        StoreWindowPosition();
}

void TForm_Main::StoreWindowPosition() {
    // Only the options context is updated here; it is written out when AppOptions().Save() runs on
    // close.
    TContextData* context = AppOptions().Context();
    context->WindowX = x();
    context->WindowY = y();
}
