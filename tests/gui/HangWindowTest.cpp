// The real window while the service hangs: during a sign-in and during the
// workspace load that follows a remembered sign-in, against a service that
// holds the request and against one that answers a byte at a time. The
// window keeps handling events, and the failure shows once the (shortened)
// time-out has passed.
#include "gui/GuiTestSupport.h"

#include "Korvel/HttpUtils.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Views/Error.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <iostream>

using GuiTest::TWindowTest;

namespace {

// The product's time-outs divided by 50: a request's 180 s become 3.6 s.
constexpr double Scale = 0.02;
// Generous: how much later than its time-out the failure may show.
constexpr int Slack = 15000;

struct TFault {
    const char* Name;
    const char* Query; // of POST /standin/fault, without the path
};

// hold: the service accepts and never answers; drip: it answers one byte
// every 100 ms, so a short answer takes far longer than the time-out.
const TFault Faults[] = {{"Hold", "hold=1"}, {"Drip", "drip=100"}};

class HangWindow : public TWindowTest, public ::testing::WithParamInterface<TFault> {
protected:
    void SetUp() override {
        FOriginal = Korvel::HttpRequestSetting();
        Korvel::THttpRequestSetting shortened = FOriginal;
        shortened.TimeoutScale = Scale;
        Korvel::SetHttpRequestSetting(shortened);
        TWindowTest::SetUp();
        // Ticks on the UI thread; each one counts while a request hangs.
        FTicker.setInterval(10);
        QObject::connect(&FTicker, &QTimer::timeout, [this] { ++FTicks; });
        FTicker.start();
    }
    void TearDown() override {
        FTicker.stop();
        // Held requests go on, so that nothing waits for the stand-in's stop.
        if (FService)
            ServicePost("release");
        TWindowTest::TearDown();
        Korvel::SetHttpRequestSetting(FOriginal);
    }

    void Fault(const std::string& path) { ServicePost("fault?path=" + path + "&" + GetParam().Query); }

    // Waits until `shown` holds, while checking that the window keeps
    // handling events; returns how long it took.
    qint64 WaitResponsively(const std::function<bool()>& shown, int limit) {
        QElapsedTimer clock;
        clock.start();
        const int ticksBefore = FTicks;
        EXPECT_TRUE(TestUtils::WaitUntil(shown, std::chrono::milliseconds(limit + Slack)))
            << GetParam().Name << ": no failure within " << limit + Slack << " ms";
        const qint64 elapsed = clock.elapsed();
        EXPECT_GE(FTicks - ticksBefore, 3) << "the UI thread's timer kept firing while the request hung";
        return elapsed;
    }

    Korvel::THttpRequestSetting FOriginal;
    QTimer FTicker;
    int FTicks = 0;
};

TEST_P(HangWindow, SignInEndsWithTheLoginErrorAndTheWindowStaysResponsive) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Login") && !ViewManager().Indicator(); }));
    Fault("/v1/user/signin");
    QTest::keyClicks(Find<QLineEdit>("Edt_Account"), "demo@example.com");
    QTest::keyClicks(Find<QLineEdit>("Edt_Password"), "demo-pass");
    QTest::mouseClick(Find<QPushButton>("Btn_Login"), Qt::LeftButton);
    ASSERT_TRUE(ViewManager().Indicator()) << "the sign-in is under way";

    // A click while the request hangs is handled at once.
    QTest::mouseClick(Find("Lab_Register"), Qt::LeftButton);
    EXPECT_EQ(FOpened, QStringList{PagoraModel().RegisterURL()});

    auto* hint = Find<QLabel>("Lab_LoginHint");
    const qint64 took = WaitResponsively([&] { return hint->isVisible() && !ViewManager().Indicator(); },
                                         Korvel::ScaledTimeout(Korvel::DefaultRequestDeadline));
    std::cout << "[ timing   ] sign-in / " << GetParam().Name << ": the error showed after " << took << " ms\n";
    EXPECT_EQ(hint->text(), LumiMessage(msgLoginError));
    EXPECT_EQ(FWindow->MainView(), nullptr);
}

TEST_P(HangWindow, WorkspaceLoadEndsWithItsErrorAndTheWindowStaysResponsive) {
    RememberAccount("demo@example.com", "demo-pass");
    Fault("/v1/team");
    OpenWindow();
    const qint64 took = WaitResponsively([&] { return ViewManager().ErrorView() != nullptr; },
                                         Korvel::ScaledTimeout(Korvel::DefaultRequestDeadline));
    std::cout << "[ timing   ] team load / " << GetParam().Name << ": the error showed after " << took << " ms\n";
    EXPECT_EQ(ViewManager().ErrorView()->ErrorMessage(), LumiMessage(msgTeamGetTeamInfoFailedHint));
}

INSTANTIATE_TEST_SUITE_P(Service, HangWindow, ::testing::ValuesIn(Faults),
                         [](const ::testing::TestParamInfo<TFault>& info) { return std::string(info.param.Name); });

} // namespace
