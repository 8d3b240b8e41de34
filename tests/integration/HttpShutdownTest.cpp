// Ending the program while many requests are in flight: no deadlock, no use
// of freed memory, every request freed, no callback after shutdown began.
// (Shuts the process-wide thread registry down, so it has an executable of
// its own.)
#include "Korvel/HttpUtils.h"
#include "Korvel/Threads.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Korvel;

TEST(HttpShutdown, FiftyRequestsInFlight) {
    THttpTestServer server;
    constexpr int count = 50;
    std::vector<std::weak_ptr<int>> alive;
    std::vector<std::unique_ptr<QObject>> owners;
    int callbacks = 0;
    bool shuttingDown = false;
    int callbacksAfterShutdown = 0;
    for (int i = 0; i < count; ++i) {
        // A mix: answered at once, never answered, and slowly moving bodies.
        const char* paths[] = {"/echo", "/silent?ms=60000", "/drip?chunks=1000&size=10&interval=50"};
        auto* request = new THttpRequest(server.Url(paths[i % 3]));
        auto marker = std::make_shared<int>(i);
        alive.push_back(marker);
        request->SetRef(marker);
        const auto count = [&] {
            ++callbacks;
            if (shuttingDown)
                ++callbacksAfterShutdown;
        };
        request->SetSuccessProc([count](const QString&) { count(); });
        request->SetFailProc([count](THttpError) { count(); });
        if (i % 2 == 0) {
            owners.push_back(std::make_unique<QObject>());
            request->AddFreeNotifySelf(owners.back().get());
        }
        request->Start();
    }
    // Let every request reach the server, then destroy the owners while the
    // answers of the quick ones wait for the UI thread.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return server.RequestCount() >= count; }));
    owners.clear();

    // The event loop ends; then the program shuts its workers down.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    shuttingDown = true;
    TThreadRegistry::Default().Shutdown();

    for (const auto& a : alive)
        EXPECT_TRUE(a.expired()) << "every request has freed itself";
    QCoreApplication::processEvents(); // hand-overs still queued must do nothing now
    EXPECT_EQ(callbacksAfterShutdown, 0);
    EXPECT_LE(callbacks, count);
}
