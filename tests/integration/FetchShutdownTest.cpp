// A fetch from a preview server that does not answer ends when the program
// shuts its workers down, instead of holding the shutdown up. (Shuts the
// process-wide thread registry down, so it has an executable of its own.)
#include "Axure/PreviewManager.h"
#include "Korvel/Error.h"
#include "Korvel/Threads.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>
#include <mutex>

TEST(FetchShutdown, AHangingFetchGivesUpWhenTheProgramEnds) {
    THttpTestServer server;
    std::mutex lock;
    QString error;
    bool returned = false;
    ASSERT_TRUE(Korvel::RunOnNewThread([&] {
        QString message;
        try {
            FetchURL(server.Url("/silent?ms=600000"), nullptr);
        } catch (const Korvel::Exception& e) {
            message = e.Message();
        }
        std::lock_guard<std::mutex> guard(lock);
        error = message;
        returned = true;
    }));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return server.RequestCount() == 1; }));

    Korvel::TThreadRegistry::Default().Shutdown(); // joins the worker

    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(returned);
    EXPECT_EQ(error, "Cannot fetch " + server.Url("/silent?ms=600000") + ": the program is ending");
    EXPECT_EQ(server.RequestCount(), 1) << "no second attempt once the program ends";
    EXPECT_THROW(FetchURL(server.Url("/echo"), nullptr), Korvel::EKorvelError) << "nothing new starts";
}
