// Writes a picture of every view and overlay of the window in its main
// states, at scale 1 and 2, into the build folder's screenshots/ for people
// to look at. Nothing is compared pixel by pixel: a shot only has to be
// written.
#include "gui/GuiTestSupport.h"

#include "Korvel/SystemUtils.h"
#include "Model/AppOptions.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/LumiHints.h"
#include "Views/Main.h"
#include "Views/Overlay.h"
#include "Views/Update.h"
#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

using GuiTest::SaveScreenshot;
using GuiTest::TWindowTest;

namespace {

class TShots : public TWindowTest {
protected:
    void OpenOnLogin() {
        OpenWindow();
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Login") && !ViewManager().Indicator(); }));
    }
    // Processes pending events first so the layout and repaints from the step before are in the
    // picture, then writes the whole window under the file name that GuiTest::Named builds from
    // the name.
    void Shoot(const QString& name) {
        QApplication::processEvents();
        SaveScreenshot(Window(), GuiTest::Named(name));
    }
};

// Every shot in each built-in language.
using Screenshots = GuiTest::TInEachLanguage<TShots>;

// Four login shots in order: the empty form, the form after a sign-in attempt with a
// three-character password, a long text put straight into the hint label, and the forgot-password
// label with the pointer over it.
TEST_P(Screenshots, LoginView) {
    OpenOnLogin();
    Shoot("login");
    QTest::keyClicks(Find<QLineEdit>("Edt_Account"), "designer@example.com");
    QTest::keyClicks(Find<QLineEdit>("Edt_Password"), "123");
    QTest::mouseClick(Find<QPushButton>("Btn_Login"), Qt::LeftButton);
    Shoot("login-invalid-input");
    // setText skips the view's own logic, so the shot shows only how a long hint wraps in the
    // label.
    Find<QLabel>("Lab_LoginHint")->setText("The service is being maintained until 06:00 UTC; please try again later.");
    Shoot("login-long-hint");
    // The enter event is sent straight to the label, so no real pointer has to move; every
    // position is (2,2), which lies inside the label.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(Find("Lab_ForgotPassword"), &enter);
    Shoot("login-link-hovered");
}

// The busy indicator is shown over the settled login view, so the shot has both layers.
TEST_P(Screenshots, BusyIndicator) {
    OpenOnLogin();
    ViewManager().ShowIndicator();
    Shoot("indicator");
}

// The same error overlay is shot with a short text, a long text that has to wrap and a Chinese
// text, each replacing the one before.
TEST_P(Screenshots, ErrorOverlay) {
    OpenOnLogin();
    ViewManager().ShowError("Failed to fetch team data.");
    Shoot("error");
    ViewManager().ShowError("The prototype \"Checkout flow for the spring campaign 2027 (final, reviewed)\" could not "
                            "be created because a prototype with that name already exists in this project.");
    Shoot("error-long");
    ViewManager().ShowError(QString::fromUtf8("无法连接到服务器，请检查网络后重试。"));
    Shoot("error-chinese");
}

TEST_P(Screenshots, UpdateView) {
    OpenOnLogin();
    // A single update view is parented to the window and laid over the alert parent, then shot
    // once per update type.
    auto* view = new TFrame_Update(Window());
    AttachOverlay(view, ViewManager().AlertParent());
    view->SetUpdateType(utForce);
    Shoot("update-force");
    view->SetUpdateType(utNoraml);
    Shoot("update-download");
}

TEST_P(Screenshots, FeedbackView) {
    OpenOnLogin();
    // The lambda throws when it runs after the timeout, not here; the test then waits until the
    // window holds a feedback view, which that exception led to.
    Korvel::CallByTimeOut(
        1, [] { throw std::runtime_error("Access violation at address 0000000000A1B2C3."); }, Window());
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FWindow->FeedBack() != nullptr; }));
    Shoot("feedback");
}

// With a remembered account the window signs in by itself, and with no preview server running it
// shows the no-preview rectangle; FindOrNull comes before Find so Find is only called once the
// widget exists.
TEST_P(Screenshots, MainViewWithoutPreview) {
    RememberAccount("demo@example.com", "demo-pass");
    OpenWindow();
    ASSERT_TRUE(
        TestUtils::WaitUntil([&] { return FindOrNull("Rect_NoPreview") && Find("Rect_NoPreview")->isVisible(); }));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !ViewManager().Indicator(); }));
    Shoot("main-no-preview");
}

TEST_P(Screenshots, MainView) {
    const QString root = TestUtils::NewTempDir() + "/Checkout flow for the spring campaign (final)";
    TestUtils::GenerateSyntheticExport(root, {});
    PreviewStandIn::TPreviewServer preview(
        {root.toStdString(), "Checkout flow for the spring campaign (final)", uint16_t(FPreviewFirstPort)});
    ASSERT_TRUE(preview.Start());
    AppOptions().Team()->TeamID = "team-1";
    AppOptions().Project()->ProjectID = "app-shop";
    AppOptions().Project()->PrototypeID = "";
    AppOptions().Save();
    FreeAppOptions();
    RememberAccount("demo@example.com", "demo-pass");
    OpenWindow();
    // Looks the button up again on each call, since it does not exist until the main view is
    // built.
    auto start = [&] { return FindOrNull<QPushButton>("Btn_Start"); };
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return start() && start()->isVisible() && start()->isEnabled(); }));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !ViewManager().Indicator(); }));
    Shoot("main-ready");

    // Calling the click handler directly opens the settings popup; only the popup is written, not
    // the whole window.
    FWindow->MainView()->Img_SettingClick();
    QApplication::processEvents();
    SaveScreenshot(Find("Pop_Setting"), GuiTest::Named("main-settings-menu"));
    QTest::mouseClick(Find("Rect_Language"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Lst_Language") != nullptr; }));
    QTest::keyClick(Find("Lst_Language"), Qt::Key_Down); // the keyboard's mark on the next row
    Shoot("dialog-language-list");
    // Escape closes the language list, and the wait makes sure it has gone before the focus shot.
    QTest::keyClick(Find("Lst_Language"), Qt::Key_Escape);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Lst_Language") == nullptr; }));
    // TabFocusReason marks the focus as reached by keyboard; the lone Shift press is a key event
    // that types nothing.
    Find("Rect_Project")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Find("Rect_Project"), Qt::Key_Shift);
    Shoot("main-keyboard-focus");
    // The settings popup is opened again because the language dialog closed it; a click on Clear
    // then brings up the notice.
    FWindow->MainView()->Img_SettingClick();
    QApplication::processEvents();
    QTest::mouseClick(Find("Rect_Clear"), Qt::LeftButton);
    Shoot("main-notice");

    QTest::mouseClick(start(), Qt::LeftButton);
    // Both the upload rectangle and its progress bar must show before the uploading shot; the
    // rectangle hiding again marks the end of the upload.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Rect_Upload")->isVisible(); }));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Pgb_Upload")->isVisible(); }));
    Shoot("main-uploading");
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !Find("Rect_Upload")->isVisible(); }));
    Shoot("main-upload-success");
    preview.Stop();
}

TEST_P(Screenshots, HintCallout) {
    OpenOnLogin();
    // For each of two controls in different places, a hint is set and the pointer's entry is faked
    // at the control's mapped global position, so the callout appears next to that control; the
    // leave event hides it before the next control.
    HintManager().Init(1, 60000, false, QColor(0xFA, 0xCF, 0x4E), QColor(0x72, 0x56, 0x03), QColor(0x40, 0x31, 0x02));
    for (const char* name : {"Img_Min", "Lab_Tutorial"}) {
        QWidget* control = Find(name);
        HintManager().SetHint(control, QStringLiteral("Settings and more"));
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), control->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(control, &enter);
        ASSERT_TRUE(
            TestUtils::WaitUntil([&] { return HintManager().Callout() && HintManager().Callout()->isVisible(); }));
        Shoot(QStringLiteral("hint-%1").arg(QString::fromLatin1(name)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control, &leave);
    }
}

} // namespace

// Runs every Screenshots test once for each built-in language.
INSTANTIATE_IN_EACH_LANGUAGE(Screenshots);
