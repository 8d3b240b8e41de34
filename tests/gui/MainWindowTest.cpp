// The main window against the service stand-in: start-up with and without a
// remembered account, the overlays above the views, unhandled exceptions,
// dragging, the title strip and closing.
#include "gui/GuiTestSupport.h"

#include "Axure/AxureWorker.h"
#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/UserManager.h"
#include "Views/Error.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/FreedBack.h"
#include "Views/Guard.h"
#include "Views/Indicator.h"
#include "Views/Login.h"
#include "Views/Main.h"
#include "Views/Style.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

using GuiTest::TWindowTest;

namespace {

// Event receiver whose handler throws on QEvent::User, so the exception leaves through the
// application's event dispatch with nothing around it to catch it.
class TThrowingReceiver : public QObject {
public:
    using QObject::QObject;
    // Only QEvent::User throws. Every other event goes to QObject::event, so parenting, posting
    // and deletion behave as usual.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw std::runtime_error("event handler failed");
        return QObject::event(e);
    }
};

// Fixture for the window tests. It adds view checks to TWindowTest's window, lookup and account
// helpers.
class MainWindow : public TWindowTest {
protected:
    // The window's content area shows this view (and no other), with the
    // busy indicator gone.
    template <class TView> bool Shows() const {
        // Counts the visible login and main frames among all descendants. A hand-over caught
        // halfway, with the old login frame still visible beside the new main frame, gives a count
        // of 2 and fails. A check made while the indicator is still up also fails.
        const auto views = Window()->findChildren<QWidget*>();
        int count = 0;
        for (QWidget* view : views)
            if (qobject_cast<TFrame_Login*>(view) || qobject_cast<TFrame_Main*>(view))
                count += view->isVisible() ? 1 : 0;
        return count == 1 && Window()->findChild<TView*>() && Window()->findChild<TView*>()->isVisible() &&
               !ViewManager().Indicator();
    }

    // Returns an empty string until the feedback memo exists, so a wait can poll the text before
    // the feedback view has been created.
    QString FeedbackText() const {
        auto* memo = Find<QPlainTextEdit>("Memo_Info");
        return memo ? memo->toPlainText() : QString();
    }

    // A press at a window point goes to the widget under it, as a real one does.
    void PressAt(const QPoint& at) {
        // childAt gives the deepest child under the point. Where there is none, the window itself
        // takes the press, and the point is mapped into the target's coordinates.
        QWidget* target = Window()->childAt(at);
        if (!target)
            target = Window();
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(Window(), at));
    }
};

TEST_F(MainWindow, FramelessTranslucentFixedWindowWithItsCaption) {
    OpenWindow();
    EXPECT_EQ(Window()->objectName(), "Form_Main");
    EXPECT_EQ(Window()->windowTitle(), "Lumivex Cloud");
    // A width of 304 puts the last pixel column at 303, which the margin check below relies on.
    EXPECT_EQ(Window()->size(), QSize(304, 404));
    EXPECT_EQ(Window()->minimumSize(), Window()->maximumSize()) << "the user cannot resize it";
    EXPECT_TRUE(Window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(Window()->testAttribute(Qt::WA_TranslucentBackground));
    // Find is called only for its own check that each named child exists.
    for (const char* name : {"Rect_Shadow", "Rect_Background", "Lay_Title", "Img_Close", "Img_Min", "Lay_Content"})
        Find(name);
    // The visible surface leaves room for the shadow on every side.
    const QRect surface = Find("Rect_Background")->geometry();
    // Left above 0 and right below 303 leave a margin on both horizontal sides of the 304-wide
    // window.
    EXPECT_GT(surface.left(), 0);
    EXPECT_LT(surface.right(), 303);
    // Alerts are hosted by the background rectangle, which is why the overlay tests below search
    // under Rect_Background.
    EXPECT_EQ(ViewManager().AlertParent(), Find("Rect_Background"));
    // Named styles change sizes and colours, never the family.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Btn_Login") != nullptr; }));
    for (const char* name : {"Btn_Login", "Edt_Account", "Lab_Register", "Lab_LoginHint"})
        EXPECT_EQ(QFontInfo(Find(name)->font()).family(), Style::WindowFont().family()) << name;
}

TEST_F(MainWindow, WithoutRememberedAccountStartsOnTheLoginView) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));
    EXPECT_EQ(ViewManager().ErrorView(), nullptr);
    EXPECT_EQ(FWindow->MainView(), nullptr);
}

TEST_F(MainWindow, AcceptedRememberedAccountStartsOnTheMainView) {
    // With a remembered account the window signs in by itself at start-up.
    RememberAccount("demo@example.com", "demo-pass");
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Main>(); }));
    EXPECT_EQ(FWindow->LoginView(), nullptr);
    EXPECT_EQ(ViewManager().ErrorView(), nullptr);
    EXPECT_EQ(UserManager().CurrentUser()->Email(), "demo@example.com");
    // No preview runs here: the listener waits for one on the first port.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FWindow->PreviewListener()->IsRunning(); }));
    EXPECT_EQ(FWindow->PreviewListener()->URL(),
              QString("http://127.0.0.1:%1/data/document.js").arg(FPreviewFirstPort));
}

TEST_F(MainWindow, RejectedRememberedAccountStartsOnTheLoginView) {
    RememberAccount("demo@example.com", "demo-pass");
    // The posted fault makes the user request fail with code 4 and a message. The expected outcome
    // is the login view with no error overlay.
    ServicePost("fault?path=/v1/user/&code=4&message=Session%20expired");
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));
    EXPECT_EQ(ViewManager().ErrorView(), nullptr) << "a rejected remembered sign-in is not reported";
}

TEST_F(MainWindow, AccountWithoutTeamEndsTheIndicatorWithAnError) {
    // A seed whose only user belongs to no team. The error overlay appears, and the main view must
    // still become the one shown.
    StartStandIn(R"({"users": [{"id": 1, "email": "solo@example.com", "password": "solo-pass",
                                "token": "token-solo", "teams": []}],
                     "teams": [], "apps": [], "prototypes": {}})");
    RememberAccount("solo@example.com", "solo-pass");
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return ViewManager().ErrorView() != nullptr; }));
    EXPECT_EQ(ViewManager().ErrorView()->ErrorMessage(), LumiMessage(msgNoTeam));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Main>(); }));
}

TEST_F(MainWindow, FailedWorkspaceLoadShowsTheServiceMessage) {
    RememberAccount("demo@example.com", "demo-pass");
    // The fault on the team path carries a percent-encoded message. The overlay must show it
    // decoded, exactly as the service sent it.
    ServicePost("fault?path=/v1/team&code=9&message=Teams%20are%20resting");
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return ViewManager().ErrorView() != nullptr; }));
    EXPECT_EQ(ViewManager().ErrorView()->ErrorMessage(), "Teams are resting");
}

TEST_F(MainWindow, SignOutAndInAgainLeavesOneMainView) {
    RememberAccount("demo@example.com", "demo-pass");
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Main>(); }));
    // Signing out has to bring the login view back and drop the main view.
    UserManager().Logout();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));
    EXPECT_EQ(FWindow->MainView(), nullptr);

    QTest::keyClicks(Find("Edt_Account"), "demo@example.com");
    QTest::keyClicks(Find("Edt_Password"), "demo-pass");
    QTest::mouseClick(Find<QPushButton>("Btn_Login"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Main>(); }));
    // Replaced frames may be deleted later than they are hidden, so both counts are polled rather
    // than read once.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChildren<TFrame_Main*>().size() == 1; }));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChildren<TFrame_Login*>().isEmpty(); }));
}

TEST_F(MainWindow, OneErrorOverlayAboveTheViews) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));
    // Two errors in a row: the second replaces the first instead of stacking a new overlay.
    ViewManager().ShowError("first");
    ViewManager().ShowError("second");
    const auto overlays = Find("Rect_Background")->findChildren<TFrame_Error*>();
    ASSERT_EQ(overlays.size(), 1);
    EXPECT_EQ(overlays.first()->ErrorMessage(), "second");
    EXPECT_EQ(overlays.first()->geometry(), Find("Rect_Background")->rect()) << "covers the whole surface";
    // Above the views and the title strip.
    EXPECT_EQ(Find("Rect_Background")->children().last(), overlays.first());
}

TEST_F(MainWindow, IndicatorCoversTheSurfaceOnceHoweverOftenShown) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));
    // Showing the indicator twice must still leave a single overlay.
    ViewManager().ShowIndicator();
    ViewManager().ShowIndicator();
    EXPECT_EQ(Find("Rect_Background")->findChildren<TFrame_Indicator*>().size(), 1);
    EXPECT_TRUE(ViewManager().Indicator()->AI_Progress()->IsRunning());
    Window()->resize(Window()->size()); // the overlay follows its host
    EXPECT_EQ(ViewManager().Indicator()->geometry(), Find("Rect_Background")->rect());
    // A click on the busy window reaches nothing below.
    QPushButton* login = Find<QPushButton>("Btn_Login");
    ASSERT_TRUE(login);
    // childAt at the button's centre finds the topmost widget there. With the indicator up that is
    // the overlay, so the click is aimed at whatever covers the button.
    QTest::mouseClick(Window()->childAt(login->mapTo(Window(), login->rect().center())), Qt::LeftButton);
    ViewManager().HideIndicator();
    EXPECT_EQ(ViewManager().Indicator(), nullptr);
    EXPECT_FALSE(Find("Lab_LoginHint")->isVisible()) << "the sign-in did not run";
}

// Exceptions that escape a deferred call, a signal handler, an event handler
// and a service callback on the UI thread all end in the one feedback view.
TEST_F(MainWindow, UnhandledExceptionsShareOneFeedbackView) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));

    // The throwing call runs later from the event loop, with the window as its context.
    Korvel::CallByTimeOut(
        1, [] { throw std::runtime_error("deferred call failed"); }, Window());
    // The feedback view is created on the first exception, so the test waits for it before keeping
    // a pointer to it.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FWindow->FeedBack() && FWindow->FeedBack()->isVisible(); }));
    TFrame_Feedback* feedback = FWindow->FeedBack();
    EXPECT_EQ(FeedbackText(), "deferred call failed");
    EXPECT_EQ(feedback->geometry(), Find("Lay_Content")->rect()) << "covers the content area, padding included";

    // Views::Guarded wraps the slot, so the exception reaches the feedback view during the click
    // itself. That is why no wait follows the click.
    auto* button = new QPushButton(Window());
    QObject::connect(button, &QPushButton::clicked,
                     Views::Guarded([](bool) { throw std::runtime_error("click handler failed"); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(FeedbackText(), "click handler failed");
    delete button;

    // What no guard catches ends in the application object's event dispatch.
    auto* receiver = new TThrowingReceiver(Window());
    // postEvent only queues the event, so the throw happens on a later loop pass and the text has
    // to be waited for.
    QCoreApplication::postEvent(receiver, new QEvent(QEvent::User));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FeedbackText() == "event handler failed"; }));
    delete receiver;

    // A worker thread hands a call to the UI thread and blocks until it is done. The throw
    // therefore happens on the UI thread, inside a call from another thread.
    Korvel::RunOnNewThread(
        [] { Korvel::RunOnUIThreadAndWait([] { throw std::runtime_error("service callback failed"); }); });
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FeedbackText() == "service callback failed"; }));
    // After four failures there is still one feedback view, and it is the same object captured
    // after the first.
    EXPECT_EQ(Window()->findChildren<TFrame_Feedback*>().size(), 1);
    EXPECT_EQ(FWindow->FeedBack(), feedback);
    EXPECT_TRUE(Window()->isVisible()) << "the program keeps running";
}

TEST_F(MainWindow, DragStartsOnlyInsideTheTitleCorner) {
    // The title corner is x below 240 and y below 50. So 239 and 49 start a drag, 240 and 50 do
    // not, and a press deep in the content does not either.
    const struct {
        QPoint press;
        bool drags;
    } cases[] = {
        {{239, 10}, true}, {{10, 49}, true}, {{240, 10}, false}, {{10, 50}, false}, {{280, 300}, false},
    };
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "press at " << c.press.x() << "," << c.press.y());
        // The position before the press, to compare against once the mouse has moved by (20, 15).
        const QPoint before = Window()->pos();
        PressAt(c.press);
        EXPECT_EQ(FWindow->IsDraggingWindow(), c.drags);
        QTest::mouseMove(Window(), c.press + QPoint(20, 15));
        // While dragging, the window moves by the same offset as the mouse. Otherwise it stays
        // put.
        EXPECT_EQ(Window()->pos(), c.drags ? before + QPoint(20, 15) : before);
        QTest::mouseRelease(Window(), Qt::LeftButton, {}, c.press + QPoint(20, 15));
        EXPECT_FALSE(FWindow->IsDraggingWindow());
        if (c.drags) {
            // Releasing after a drag stores the new position in the options context.
            EXPECT_EQ(AppOptions().Context()->WindowX, Window()->x());
            EXPECT_EQ(AppOptions().Context()->WindowY, Window()->y());
        }
    }
}

TEST_F(MainWindow, TitleStripMinimisesAndCloses) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Shows<TFrame_Login>(); }));
    QTest::mouseClick(Find("Img_Min"), Qt::LeftButton);
    EXPECT_TRUE(Window()->isMinimized());
    // Restore the window so that the close button receives the next click.
    Window()->showNormal();

    QTest::mouseClick(Find("Img_Close"), Qt::LeftButton);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(QFileInfo::exists(TAppOptions::FilePath())) << "closing saves the options";
    // After closing, the preview listener must not be both running and enabled.
    EXPECT_FALSE(FWindow->PreviewListener()->IsRunning() && FWindow->PreviewListener()->Enable());
}

} // namespace
