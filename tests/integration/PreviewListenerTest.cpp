// The preview listener polling real servers on 127.0.0.1.
#include "Axure/AxureWorker.h"
#include "Korvel/Error.h"
#include "Korvel/Threads.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using TestUtils::WaitUntil;

namespace {

constexpr int LongInterval = 600000; // never elapses during a test

// Each poll starts an empty thread through Korvel::RunOnNewThread and then reads the registry's
// thread count. The wait ends once at most one thread is counted, so a probe thread that is still
// running keeps it going. It returns false if WaitUntil's time runs out first.
bool WaitForWorkers() {
    return WaitUntil([] {
        Korvel::RunOnNewThread([] {});
        return Korvel::TThreadRegistry::Default().ThreadCount() <= 1;
    });
}

// Serves "/data/document.js" on a given port.
class TDocumentServer {
public:
    // The port is bound before the listening thread starts, so a port that is already taken throws
    // here and not on the server thread. The loop returns only once the server runs, so the next
    // probe finds a listening socket.
    explicit TDocumentServer(int port) {
        FServer.Get("/data/document.js", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("var pages = ['Home.html'];", "application/javascript");
        });
        if (!FServer.bind_to_port("127.0.0.1", port))
            throw std::runtime_error("cannot bind");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(1ms);
    }
    // stop makes listen_after_bind return; join would otherwise wait forever.
    ~TDocumentServer() {
        FServer.stop();
        FThread.join();
    }

private:
    httplib::Server FServer;
    std::thread FThread;
};

// "/held" keeps its first request waiting until released, later ones answer at once.
struct THeld {
    // Counted before the handler blocks, so a test can see that the first request has arrived
    // while that request is still held.
    std::atomic<int> Requests{0};
    std::mutex Lock;
    std::condition_variable Changed;
    bool Released = false;

    // The flag is set under the lock before notifying, so a handler checking the predicate cannot
    // miss the release. A second call changes nothing.
    void Release() {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Released = true;
        }
        Changed.notify_all();
    }
    void AddRoute(httplib::Server& s) {
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            // Post-increment means only the request that finds 0 waits. Every later request
            // answers at once, which lets polling go on past a held probe.
            if (Requests++ == 0) {
                std::unique_lock<std::mutex> lock(Lock);
                Changed.wait(lock, [this] { return Released; });
            }
            res.set_content("held", "text/plain");
        });
    }
};

class PreviewListener : public ::testing::Test {
protected:
    // A 20 interval gives several polls within a short wait. Each reported state is appended in
    // the order it arrives.
    PreviewListener() {
        Listener->SetInterval(20);
        Listener->SetOnAxurePreviewState([this](bool state) { States.push_back(state); });
    }
    ~PreviewListener() override {
        // Members are destroyed after this body runs, Server before Held. Releasing first lets a
        // blocked "/held" handler answer, so the server can stop.
        Held.Release(); // before the server goes
        // A test may already have reset Listener.
        if (Listener)
            Listener->Stop();
        Listener.reset();
        // The listener is stopped and dropped before the wait, so no probe thread of this test is
        // left for the next one.
        EXPECT_TRUE(WaitForWorkers());
    }

    bool WaitForStates(size_t count) {
        return WaitUntil([&] { return States.size() >= count; });
    }
    // Nothing may happen; the wait only gives it the chance to.
    bool StaysQuietFor(std::chrono::milliseconds time, size_t states, int requests) {
        // WaitUntil is true as soon as the state count or the request count changes. Negated, true
        // means both stayed as given for the whole time.
        return !WaitUntil([&] { return States.size() != states || Server->RequestCount() != requests; }, time);
    }

    // Declared before Server, so it outlives the server whose "/held" route captures it.
    THeld Held;
    std::unique_ptr<THttpTestServer> Server =
        std::make_unique<THttpTestServer>([this](httplib::Server& s) { Held.AddRoute(s); });
    std::unique_ptr<TAxurePreviewListener> Listener = std::make_unique<TAxurePreviewListener>(nullptr);
    std::vector<bool> States;
};

TEST_F(PreviewListener, AnAnsweringServerIsAPreviewAndStartAloneKeepsPolling) {
    Listener->SetURL(Server->Url("/echo"));
    Listener->Start();
    EXPECT_TRUE(Listener->IsRunning());
    // Three reports show that polling repeats after a single Start.
    ASSERT_TRUE(WaitForStates(3));
    EXPECT_EQ(States, std::vector<bool>(States.size(), true));
    EXPECT_TRUE(Listener->IsPreviewState());
    // The listener is running and polling, yet Enable still reads false.
    EXPECT_FALSE(Listener->Enable()) << "Start does not touch Enable";
}

TEST_F(PreviewListener, AnyAnswerCountsEvenAnErrorStatus) {
    // A 404 is still an answer from a live server, so it reports true.
    Listener->SetURL(Server->Url("/status/404"));
    Listener->Start();
    ASSERT_TRUE(WaitForStates(1));
    EXPECT_TRUE(States.front());
}

TEST_F(PreviewListener, AStoppedServerIsReportedAsNoPreviewAgainAndAgain) {
    Listener->SetURL(Server->Url("/echo"));
    Listener->Start();
    ASSERT_TRUE(WaitForStates(1));
    EXPECT_TRUE(States.front());

    // Destroying the server closes its port, so later probes cannot connect.
    Server.reset();
    States.clear();
    // The probe that ran while the server went may still have seen it.
    ASSERT_TRUE(WaitUntil([&] { return std::count(States.begin(), States.end(), false) >= 3; }));
    // After the first false, every report must be false; no later probe sees the server again.
    const auto firstFalse = std::find(States.begin(), States.end(), false);
    EXPECT_TRUE(std::all_of(firstFalse, States.end(), [](bool s) { return !s; }));
    EXPECT_FALSE(Listener->IsPreviewState());
}

TEST_F(PreviewListener, APreviewOpenedLaterOnThePolledPortIsNoticed) {
    // Nothing listens on this port at first, so the first two probes must report false.
    const int port = TestUtils::ClosedPort();
    Listener->SetURL(QStringLiteral("http://127.0.0.1:%1/data/document.js").arg(port));
    Listener->Start();
    ASSERT_TRUE(WaitForStates(2));
    EXPECT_FALSE(States[0]);
    EXPECT_FALSE(States[1]);

    // The preview opens on the same port mid-test. The wait ends when the latest report is true.
    TDocumentServer preview(port);
    ASSERT_TRUE(WaitUntil([&] { return States.back(); }));
    // Stopped here because preview is destroyed at the end of this scope, before the fixture's
    // teardown.
    Listener->Stop();
    ASSERT_TRUE(WaitForWorkers());
}

TEST_F(PreviewListener, DisabledWhileIdleNoFurtherProbeStarts) {
    Listener->SetInterval(LongInterval);
    Listener->SetURL(Server->Url("/echo"));
    Listener->Start();
    ASSERT_TRUE(WaitForStates(1));
    ASSERT_TRUE(WaitForWorkers()); // the probe has ended and re-armed the timer

    Listener->SetEnable(false);
    EXPECT_FALSE(Listener->Enable());
    // With Enable off, even a 10 interval must start no probe within 500ms.
    Listener->SetInterval(10);
    EXPECT_TRUE(StaysQuietFor(500ms, States.size(), Server->RequestCount()));

    Listener->SetEnable(true);
    EXPECT_TRUE(Listener->Enable());
    // Turning Enable back on resumes polling. That brings the total to three reports, one more
    // than the first probe and the earlier wait allow.
    ASSERT_TRUE(WaitForStates(3));
}

TEST_F(PreviewListener, DisabledWhileAProbeRunsThatProbeReArmsTheTimer) {
    Listener->SetURL(Server->Url("/held"));
    Listener->Start();
    // The first probe is now blocked inside the handler.
    ASSERT_TRUE(WaitUntil([&] { return Held.Requests == 1; }));

    Listener->SetEnable(false);
    Held.Release();
    ASSERT_TRUE(WaitForStates(3)); // the running probe reports, and polling goes on
    EXPECT_FALSE(Listener->Enable());
}

TEST_F(PreviewListener, StartWithANewAddressProbesItAtOnce) {
    Listener->SetInterval(LongInterval);
    Listener->SetURL(Server->Url("/echo"));
    Listener->Start();
    ASSERT_TRUE(WaitForStates(1));

    THttpTestServer other;
    // The new address is probed at once, although LongInterval keeps the timer from firing.
    // Exactly one request reaches the new server.
    Listener->SetURL(other.Url("/echo"));
    Listener->Start();
    ASSERT_TRUE(WaitForStates(2));
    EXPECT_EQ(other.RequestCount(), 1);
    Listener->Stop();
    ASSERT_TRUE(WaitForWorkers());
}

TEST_F(PreviewListener, StopIsFinal) {
    Listener->SetURL(Server->Url("/echo"));
    // Stop comes before any Start. After it, Start throws and SetEnable sets off nothing: no state
    // and no request arrive within 300ms.
    Listener->Stop();
    try {
        Listener->Start();
        FAIL() << "no error";
    } catch (const Korvel::Exception& e) {
        EXPECT_EQ(e.Message(), "UnKnown Error.");
    }
    Listener->SetEnable(true);
    EXPECT_TRUE(StaysQuietFor(300ms, 0, 0));
}

TEST_F(PreviewListener, ADestroyedListenerHearsNothingFromItsRunningProbe) {
    Listener->SetURL(Server->Url("/held"));
    Listener->Start();
    ASSERT_TRUE(WaitUntil([&] { return Held.Requests == 1; }));
    Listener->Stop();
    // The listener is gone while its probe is still blocked. After the release, that probe ends
    // without calling the callback, so States stays empty.
    Listener.reset();

    Held.Release();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(States.empty());
}

TEST_F(PreviewListener, DestroyingAListenerThatWasNotStoppedIsLoggedAndStopsIt) {
    Listener->SetURL(Server->Url("/echo"));
    Listener->Start();
    ASSERT_TRUE(WaitForStates(1));
    // Destroying the listener without Stop writes an assertion message to the log.
    Listener.reset();
    EXPECT_TRUE(
        TestUtils::LogText().contains("Assertion failed: the preview listener is stopped before it is destroyed"));

    ASSERT_TRUE(WaitForWorkers());
    // Once its workers have ended, no further report or request may follow.
    const size_t states = States.size();
    EXPECT_TRUE(StaysQuietFor(300ms, states, Server->RequestCount()));
}

} // namespace
