#include "Korvel/Threads.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

using Korvel::TThreadRegistry;
using TestUtils::WaitUntil;

namespace {

bool OnUIThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

} // namespace

TEST(Threads, HandOverRunsOnUIThreadWhileWorkerWaits) {
    TThreadRegistry registry;
    std::atomic<int> ranOnUI{0};
    std::atomic<int> workerSawResult{0};
    constexpr int workers = 32;
    for (int i = 0; i < workers; ++i) {
        ASSERT_TRUE(registry.Start([&] {
            int value = 0; // lives on the worker's stack: the hand-over may use it
            const bool ran = registry.RunOnUIThreadAndWait([&] {
                if (OnUIThread())
                    ++ranOnUI;
                value = 42;
            });
            if (ran && value == 42)
                ++workerSawResult;
        }));
    }
    ASSERT_TRUE(WaitUntil([&] { return workerSawResult == workers; }));
    EXPECT_EQ(ranOnUI, workers);
    registry.Shutdown();
    EXPECT_EQ(registry.ThreadCount(), 0u);
}

TEST(Threads, HandOverOnUIThreadIsADirectCall) {
    TThreadRegistry registry;
    bool ran = false;
    EXPECT_TRUE(registry.RunOnUIThreadAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran); // before returning, without an event loop
}

TEST(Threads, ShutdownDropsPendingHandOversAndJoinsEveryThread) {
    // The event loop does not run while the workers post their hand-overs,
    // so all of them are pending when shutdown begins.
    auto registry = std::make_unique<TThreadRegistry>();
    constexpr int workers = 24;
    std::atomic<int> posted{0}, dropped{0}, ran{0};
    for (int i = 0; i < workers; ++i) {
        registry->Start([&, r = registry.get()] {
            std::vector<int> local(16, 7); // freed when the worker ends
            ++posted;
            if (r->RunOnUIThreadAndWait([&] { ran += local[0]; }))
                return;
            ++dropped;
            EXPECT_TRUE(r->IsShuttingDown());
        });
    }
    // Give every worker the chance to post; no event is processed meanwhile.
    while (posted < workers)
        QThread::yieldCurrentThread();
    registry->Shutdown();
    EXPECT_EQ(registry->ThreadCount(), 0u);
    registry.reset();
    // The queued calls now run against freed workers: they must do nothing.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran + dropped * 7, workers * 7);
    EXPECT_EQ(ran, 0) << "no hand-over may run after its worker was released";
}

TEST(Threads, NothingStartsOrIsHandedOverAfterShutdown) {
    TThreadRegistry registry;
    registry.Shutdown();
    bool ran = false;
    EXPECT_FALSE(registry.Start([&] { ran = true; }));
    EXPECT_FALSE(registry.RunOnUIThreadAndWait([&] { ran = true; }));
    EXPECT_FALSE(ran);
    registry.Shutdown(); // idempotent
}

TEST(Threads, ShutdownWhileUIThreadServesSomeHandOvers) {
    // Mixed case: part of the hand-overs are served, then shutdown begins
    // while others are still queued.
    TThreadRegistry registry;
    constexpr int workers = 40;
    std::atomic<int> served{0}, finished{0};
    for (int i = 0; i < workers; ++i) {
        registry.Start([&] {
            for (int round = 0; round < 50; ++round) {
                if (!registry.RunOnUIThreadAndWait([&] { ++served; }))
                    break;
            }
            ++finished;
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return served >= workers; }));
    registry.Shutdown();
    EXPECT_EQ(finished, workers);
}

TEST(Threads, FinishedThreadsAreJoinedWhenTheNextStarts) {
    TThreadRegistry registry;
    std::atomic<int> done{0};
    for (int i = 0; i < 200; ++i)
        registry.Start([&] { ++done; });
    ASSERT_TRUE(WaitUntil([&] { return done == 200; }));
    // Wait until each has reported its end, then one more start reaps them.
    registry.Start([] {});
    ASSERT_TRUE(WaitUntil([&] {
        registry.Start([] {});
        return registry.ThreadCount() <= 2;
    }));
}

TEST(Threads, ExceptionsDoNotCrossTheThreadBoundary) {
    TThreadRegistry registry;
    std::atomic<bool> after{false};
    registry.Start([] { throw std::runtime_error("worker failure"); });
    registry.Start([&] {
        registry.RunOnUIThreadAndWait([] { throw std::runtime_error("handler failure"); });
        after = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return after.load(); }));
    registry.Shutdown();
}

TEST(Threads, HandOverWhoseEventIsDiscardedReleasesItsWorker) {
    // Posted events can be thrown away without delivery (the application
    // goes away first); the waiting worker must then get false back.
    TThreadRegistry registry;
    std::atomic<int> result{-1};
    registry.Start([&] { result = registry.RunOnUIThreadAndWait([] {}) ? 1 : 0; });
    while (result == -1) {
        QCoreApplication::removePostedEvents(nullptr);
        QThread::yieldCurrentThread();
    }
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(registry.IsShuttingDown());
}
