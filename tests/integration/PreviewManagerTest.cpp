// Preview discovery against real servers on ten consecutive loopback ports.
#include "Axure/PreviewManager.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "Model/Pagora.h"
#include "preview-server/PreviewServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <random>
#include <thread>

using TestUtils::WaitUntil;

namespace {

// Asks for TPreviewManager::PortCount consecutive free ports and returns the first. The tests use
// ports First to First+9 from this block.
int FreePortBlock() {
    return TestUtils::FreePortBlock(TPreviewManager::PortCount);
}

// Waits until every worker thread started so far has ended; hand-overs that
// they wait for run meanwhile.
bool WaitForWorkers() {
    return WaitUntil([] {
        Korvel::RunOnNewThread([] {});
        return Korvel::TThreadRegistry::Default().ThreadCount() <= 1;
    });
}

using TStartPageHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// A server with a "/start.html" of the test's making, on a given port.
class TStartPageServer {
public:
    // Same bind-then-listen order as the listener tests' server, so a taken port throws in the
    // constructor. It returns only once the server runs.
    TStartPageServer(int port, TStartPageHandler handler) {
        FServer.Get("/start.html", std::move(handler));
        if (!FServer.bind_to_port("127.0.0.1", port))
            throw std::runtime_error("cannot bind");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TStartPageServer() {
        FServer.stop();
        FThread.join();
    }

private:
    httplib::Server FServer;
    std::thread FThread;
};

// Holds the first request for "/start.html" until released (or destroyed);
// it then names "First", every later request at once "Second".
class THeldStartPage {
public:
    explicit THeldStartPage(int port)
        : FServer(port, [this](const httplib::Request&, httplib::Response& res) {
              // Post-increment: only the request that finds 0 waits. Any later request answers
              // "Second" at once, even while the first is still held.
              if (FServed++ == 0) {
                  std::unique_lock<std::mutex> lock(FLock);
                  FChanged.wait(lock, [this] { return FReleased; });
                  res.set_content("{ fileName : 'First'}", "text/html");
              } else {
                  res.set_content("{ fileName : 'Second'}", "text/html");
              }
          }) {}
    // Releasing here lets a held handler finish, so FServer's destructor can stop and join.
    ~THeldStartPage() { Release(); }

    int Served() const { return FServed; }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FReleased = true;
        }
        FChanged.notify_all();
    }

private:
    std::atomic<int> FServed{0};
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FReleased = false;
    TStartPageServer FServer; // last: stopped before the rest goes
};

class PreviewManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loaded once for the whole suite. A failing ASSERT here only returns from this function.
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        // No window titles: the port-derived name applies in place of one.
        qunsetenv("DISPLAY");
    }

    void SetUp() override {
        // Each report from a pass is appended with the value it carries.
        Manager.SetOnCheckSucceed([this](bool showList) { Calls.push_back(showList); });
    }
    // Every test must end with no worker thread left, so late reports cannot spill into the next
    // test.
    void TearDown() override { EXPECT_TRUE(WaitForWorkers()); }

    bool WaitForPass(size_t calls = 1) {
        return WaitUntil([&] { return Calls.size() >= calls; });
    }

    // Looks up the listed preview on the given port; returns nullptr when none is listed.
    const TPreviewInfo* Found(int port) const {
        for (const TPreviewInfo& info : Manager.PreviewList())
            if (info.Port == port)
                return &info;
        return nullptr;
    }

    // Declared before Manager, so First is set when Manager receives it as the first port to scan.
    int First = FreePortBlock();
    TPreviewManager Manager{nullptr, First};
    std::vector<bool> Calls;
};

TEST_F(PreviewManager, NoPreviewReportsOnceWithTheGivenValueAndAnEmptyList) {
    // Both values are run; each pass must report exactly once with the value given to Check.
    for (const bool showList : {true, false}) {
        Calls.clear();
        // Set before Check and read right after it, before any wait, to show that Check clears the
        // current preview itself.
        PagoraModel().CurrentPreview.FilaName = "chosen before";
        PagoraModel().CurrentPreview.Port = 32767;
        Manager.Check(showList);
        EXPECT_TRUE(PagoraModel().CurrentPreview.FilaName.isEmpty()) << "a pass clears the current preview";
        EXPECT_EQ(PagoraModel().CurrentPreview.Port, 0);
        ASSERT_TRUE(WaitForPass());
        // Waiting for the workers before comparing makes a late second report visible.
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(Calls, std::vector<bool>{showList});
        EXPECT_TRUE(Manager.PreviewList().isEmpty());
    }
}

TEST_F(PreviewManager, PreviewsOnTwoPortsAreBothListedByTheirMarker) {
    const QString root = TestUtils::NewTempDir();
    PreviewStandIn::TPreviewServer shop({root.toStdString(), "Shop", uint16_t(First)});
    PreviewStandIn::TPreviewServer garden({root.toStdString(), "Garden", uint16_t(First + 2)});
    ASSERT_TRUE(shop.Start());
    ASSERT_TRUE(garden.Start());

    Manager.Check(true);
    ASSERT_TRUE(WaitForPass());
    EXPECT_EQ(Calls, std::vector<bool>{true});
    ASSERT_EQ(Manager.PreviewList().size(), 2);
    for (const auto& [port, name] : {std::pair{First, "Shop"}, std::pair{First + 2, "Garden"}}) {
        const TPreviewInfo* info = Found(port);
        ASSERT_NE(info, nullptr) << port;
        EXPECT_EQ(info->FilaName, name);
        EXPECT_EQ(info->URL, "http://127.0.0.1");
        EXPECT_TRUE(info->PID.isEmpty()) << "no process lookup when the marker names the prototype";
        EXPECT_FALSE(info->IsDefaultName);
    }
}

TEST_F(PreviewManager, WithoutAUsableMarkerThePortNamesThePreview) {
    struct TCase {
        const char* What;
        int Status;
        const char* Body;
    };
    // Three start pages that give no usable name: no marker, an empty name, and an error status.
    const TCase cases[] = {
        {"no marker", 200, "<html><head><title>Shop</title></head></html>"},
        {"empty name", 200, "{ fileName : ''}"},
        {"error status", 404, "not found"},
    };
    for (const TCase& c : cases) {
        Calls.clear();
        // A new server for each case on First+5. It closes at the end of the iteration, before the
        // next case binds the same port.
        TStartPageServer server(First + 5, [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.Status;
            res.set_content(c.Body, "text/html");
        });
        Manager.Check(true);
        ASSERT_TRUE(WaitForPass()) << c.What;
        ASSERT_EQ(Manager.PreviewList().size(), 1) << c.What;
        const TPreviewInfo& info = Manager.PreviewList().first();
        EXPECT_EQ(info.Port, First + 5);
        EXPECT_EQ(info.FilaName, QStringLiteral("Port(%1)").arg(First + 5)) << c.What;
        EXPECT_TRUE(info.IsDefaultName);
        // The server is this test process: the socket table leads to it
        // (read with PowerShell, which Wine does not have).
        const QString expectedPid =
            TestUtils::RunsUnderWine() ? QString() : QString::number(QCoreApplication::applicationPid());
        EXPECT_EQ(info.PID, expectedPid) << c.What;
        ASSERT_TRUE(WaitForWorkers());
    }
}

TEST_F(PreviewManager, ANewPassReplacesOneThatStillRuns) {
    // The first probe on First+1 is held, so the first pass cannot finish.
    THeldStartPage held(First + 1);
    Manager.Check(true);
    ASSERT_TRUE(WaitUntil([&] { return held.Served() == 1; }));

    // A second pass starts while the first still runs. The held page answers "Second" to it at
    // once.
    Manager.Check(false);
    ASSERT_TRUE(WaitForPass());
    EXPECT_EQ(Calls, std::vector<bool>{false});
    ASSERT_EQ(Manager.PreviewList().size(), 1);
    EXPECT_EQ(Manager.PreviewList().first().FilaName, "Second");

    // The first pass's probe now reports, too late to count anywhere.
    held.Release();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(Calls, std::vector<bool>{false});
    ASSERT_EQ(Manager.PreviewList().size(), 1);
    EXPECT_EQ(Manager.PreviewList().first().FilaName, "Second");
}

TEST_F(PreviewManager, APassStartedFromItsOwnReportIsCountedAfresh) {
    const QString root = TestUtils::NewTempDir();
    PreviewStandIn::TPreviewServer shop({root.toStdString(), "Shop", uint16_t(First + 9)});
    ASSERT_TRUE(shop.Start());
    // Replaces the SetUp callback so that the first report starts another pass from inside the
    // callback.
    Manager.SetOnCheckSucceed([this](bool showList) {
        Calls.push_back(showList);
        if (Calls.size() == 1)
            Manager.Check(false); // from inside the last report of the pass
    });
    Manager.Check(true);
    ASSERT_TRUE(WaitForPass(2));
    ASSERT_TRUE(WaitForWorkers());
    // The pass started from within the report counts on its own: one report each, in order, and
    // the list from the second pass.
    EXPECT_EQ(Calls, (std::vector<bool>{true, false}));
    ASSERT_EQ(Manager.PreviewList().size(), 1);
    EXPECT_EQ(Manager.PreviewList().first().FilaName, "Shop");
}

TEST(PreviewManagerLifetime, AManagerDestroyedWhileAProbeRunsHearsNothingMore) {
    const int first = FreePortBlock();
    THeldStartPage held(first);
    int calls = 0;
    {
        // The manager lives only in this block and is destroyed while its probe is held. After the
        // release, calls must stay 0.
        TPreviewManager manager(nullptr, first);
        manager.SetOnCheckSucceed([&](bool) { ++calls; });
        manager.Check(true);
        ASSERT_TRUE(WaitUntil([&] { return held.Served() == 1; }));
    }
    held.Release();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(calls, 0);
}

} // namespace
