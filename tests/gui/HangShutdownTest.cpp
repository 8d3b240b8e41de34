// Ending the program while requests hang, with the product's own time-outs:
// the window's sign-in held by the service, an installer download and a
// preview fetch from a peer that trickles, a report to a peer that never
// answers. The program ends as it does after its event loop, promptly, and
// no thread is left. (Shuts the process-wide thread registry down, so it has
// an executable of its own.)
#include "gui/GuiTestSupport.h"

#include "Axure/PreviewManager.h"
#include "Korvel/Downloader.h"
#include "Korvel/Error.h"
#include "Korvel/HttpUtils.h"
#include "Korvel/Threads.h"
#include "Views/Form/FormMain.h"
#include "support/HangingPeer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <iostream>

using GuiTest::TWindowTest;

namespace {

// Generous: the transport notices the end about once a second while nothing moves.
constexpr int Promptly = 10000;

class HangShutdown : public TWindowTest {};

TEST_F(HangShutdown, ClosingWhileRequestsHangEndsPromptlyWithNoThreadLeft) {
    ASSERT_EQ(Korvel::HttpRequestSetting().TimeoutScale, 1.0) << "the product's time-outs";
    THangingPeer silent(THangingPeer::Silent);
    THangingPeer trickle(THangingPeer::Trickle, 1000);

    RememberAccount("demo@example.com", "demo-pass");
    ServicePost("fault?path=/v1/user/&hold=1");
    OpenWindow();

    std::weak_ptr<int> download, report;
    auto* installer = new Korvel::TFileDownloader(trickle.Url("/download/installer.exe"));
    const QString savePath = TestUtils::NewTempDir() + "/update/setup.exe";
    installer->SetSavePath(savePath);
    auto downloadMarker = std::make_shared<int>(1);
    download = downloadMarker;
    installer->SetRef(std::move(downloadMarker));
    installer->Start();

    auto* feedback = new Korvel::THttpRequest(silent.Url("/v1/plugin/addLog"));
    feedback->SetMethod(Korvel::HmPOST);
    feedback->AddFormHeader("script", "what happened", Korvel::FhText);
    auto reportMarker = std::make_shared<int>(2);
    report = reportMarker;
    feedback->SetRef(std::move(reportMarker));
    feedback->Start();

    std::atomic<bool> fetchReturned{false};
    QString fetchError;
    ASSERT_TRUE(Korvel::RunOnNewThread([&] {
        try {
            FetchURL(trickle.Url("/data/document.js"), nullptr);
        } catch (const Korvel::Exception& e) {
            fetchError = e.Message();
        }
        fetchReturned = true;
    }));

    // Everything is under way and hangs.
    ASSERT_TRUE(TestUtils::WaitUntil([&] {
        return ServiceState().find("\"heldRequests\": 1") != std::string::npos && trickle.Connections() == 2 &&
               trickle.BytesSent() > 0 && silent.Connections() == 1;
    }));

    // As the program ends: the window closes, the event loop is over, the
    // workers are shut down, then the window is destroyed.
    QElapsedTimer clock;
    clock.start();
    FWindow->close();
    Korvel::TThreadRegistry::Default().Shutdown();
    FWindow.reset();
    const qint64 took = clock.elapsed();
    std::cout << "[ timing   ] ending the program took " << took << " ms\n";

    EXPECT_LT(took, Promptly);
    EXPECT_EQ(Korvel::TThreadRegistry::Default().ThreadCount(), 0u) << "no thread left behind";
    EXPECT_TRUE(download.expired() && report.expired()) << "the requests freed themselves";
    EXPECT_TRUE(fetchReturned);
    EXPECT_TRUE(fetchError.endsWith("the program is ending")) << fetchError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(savePath)) << "no half-written installer";
}

} // namespace
