// Sign-in operations of the service client against a real HTTP server.
#include "Language/LanguageManager.h"
#include "Model/Pagora.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>
#include <httplib.h>

using TestUtils::WaitUntil;

namespace {

// Answers sign-in and user-info requests with whatever the test sets.
class SignIn : public ::testing::Test {
protected:
    // All model addresses point at the test server; the two API bases use an empty path, so calls
    // like /v1/user/signin reach the handlers below.
    void SetUp() override {
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        FModel.SetUrls(FServer.Url(""), FServer.Url(""), FServer.Url("/account"), FServer.Url("/help"),
                       FServer.Url("/company"), "help@example.com");
    }

    // Sign-in and user-info share one handler, which records the request and answers with FStatus
    // and FBody. The /hold route sleeps for 300 ms so that a request stays in flight. Its counters
    // are atomic because handlers run on the server's threads.
    void Answer(httplib::Server& s) {
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // The lock is needed because the handler writes FRequest on a server thread while the
            // test thread reads it.
            std::lock_guard<std::mutex> lock(FLock);
            FRequest = req;
            res.status = FStatus;
            res.set_content(FBody, "application/json");
        };
        s.Post("/v1/user/signin", handler);
        s.Get("/v1/user/info", handler);
        s.Get("/hold/v1/user/info", [this](const httplib::Request&, httplib::Response& res) {
            ++FHeldStarted;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            res.set_content(R"({"code":0})", "application/json");
            ++FHeldAnswered;
        });
    }

    void Respond(int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(FLock);
        FStatus = status;
        FBody = body;
    }

    struct TResult {
        std::unique_ptr<TPagoraUserInfo> User;
        std::optional<QString> Failure;
        bool Done() const { return User || Failure; }
    };

    // Results are captured by reference, so the call waits here until one of the two callbacks has
    // run.
    TResult SignInAs(const QString& email, const QString& password) {
        TResult result;
        FModel.SignIn(
            email, password, [&](std::unique_ptr<TPagoraUserInfo> user) { result.User = std::move(user); },
            [&](const QString& message) { result.Failure = message; });
        EXPECT_TRUE(WaitUntil([&] { return result.Done(); }));
        return result;
    }

    std::mutex FLock;
    std::atomic<int> FHeldStarted{0};
    std::atomic<int> FHeldAnswered{0};
    httplib::Request FRequest;
    int FStatus = 200;
    std::string FBody = "{}";
    // Declared after the fields its handler uses and before FModel. Members are destroyed in
    // reverse order, so the model goes first and the server then stops while the lock, request and
    // body are still alive.
    THttpTestServer FServer{[this](httplib::Server& s) { Answer(s); }};
    TPagoraModel FModel;
};

} // namespace

// Without SetUrls, every address comes from the built-in configuration.
TEST(PagoraModel, AddressesFromTheConfiguration) {
    TPagoraModel model;
    EXPECT_EQ(model.LoginURL(), "http://127.0.0.1:37800/v1/user/signin");
    EXPECT_EQ(model.GetUserInfoURL(), "http://127.0.0.1:37800/v1/user/info");
    EXPECT_EQ(model.SupportURL(), "http://127.0.0.1:37800/support");
    EXPECT_EQ(model.FeedbackError(), "http://127.0.0.1:37800/v1/plugin/addLog");
    EXPECT_EQ(model.RegisterURL(), "http://127.0.0.1:37800/account/signup?next=http://127.0.0.1:37800/app");
    EXPECT_EQ(model.TutorialURL(), "http://127.0.0.1:37800/help/p/323");
    EXPECT_EQ(model.Homepage(), "http://127.0.0.1:37800/company/pagora?home=1");
#if defined(Q_OS_WIN)
    EXPECT_EQ(TPagoraModel::ClientIdHeaderValue(), "pagora-for-axure|1.3.3|windows");
#elif defined(Q_OS_LINUX)
    EXPECT_EQ(TPagoraModel::ClientIdHeaderValue(), "pagora-for-axure|1.3.3|linux");
#endif
}

// The credentials travel form-encoded ('@' becomes %40 and the space becomes +), with no
// Authorization header. On success the model stores the returned token.
TEST_F(SignIn, SuccessSetsTheTokenAndReadsTheUser) {
    Respond(200, R"({"code":0,"payload":{"token":"T","user":{"id":7,"defaultPagoraTeamID":"X"}},"message":""})");
    const TResult result = SignInAs("a@example.com", "p w");
    ASSERT_TRUE(result.User);
    EXPECT_EQ(result.User->ID, 7);
    EXPECT_EQ(result.User->Token, "T");
    EXPECT_EQ(result.User->DefaultPagoraTeamID, "X");
    EXPECT_EQ(FModel.Token(), "T");
    std::lock_guard<std::mutex> lock(FLock);
    EXPECT_EQ(FRequest.body, "email=a%40example.com&password=p+w");
    EXPECT_EQ(FRequest.get_header_value("X-LUMIVEX-APP"), TPagoraModel::ClientIdHeaderValue().toStdString());
    EXPECT_FALSE(FRequest.has_header("Authorization"));
    EXPECT_EQ(FRequest.get_header_value("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
}

// Each case is a status and body with the expected outcome. A non-zero code reports the server's
// message. A non-200 status, a body that is not JSON, or JSON that is not an object all report
// "Login failed" and keep the earlier token. "{}" has no code and counts as success: ID 0, and the
// token becomes empty.
TEST_F(SignIn, EnvelopeFailuresAndTransportFailures) {
    FModel.SetToken("kept");
    const struct {
        int status;
        const char* body;
        const char* failure; // null: success
    } cases[] = {
        {200, R"({"code":1,"message":"Wrong password"})", "Wrong password"},
        {500, R"({"code":0})", "Login failed"},
        {200, "not json", "Login failed"},
        {200, "[1,2]", "Login failed"},
        {200, "{}", nullptr}, // no code: success with an empty token
    };
    for (const auto& c : cases) {
        Respond(c.status, c.body);
        const TResult result = SignInAs("a@example.com", "x");
        if (c.failure) {
            EXPECT_EQ(result.Failure, c.failure) << c.body;
            EXPECT_EQ(FModel.Token(), "kept") << "a failed sign-in keeps the token";
        } else {
            ASSERT_TRUE(result.User) << c.body;
            EXPECT_EQ(result.User->ID, 0);
            EXPECT_EQ(FModel.Token(), "");
        }
    }
}

TEST_F(SignIn, UserInfoByTokenSendsTheBearerToken) {
    // The id arrives as the string "12" and is read as the number 12. The user's token is the one
    // passed in, which also becomes the model's token.
    Respond(200, R"({"code":0,"payload":{"user":{"id":"12","defaultPagoraTeamID":"team"}}})");
    TResult result;
    FModel.GetUserInfoByToken(
        "tok", [&](std::unique_ptr<TPagoraUserInfo> user) { result.User = std::move(user); },
        [&](const QString& message) { result.Failure = message; });
    ASSERT_TRUE(WaitUntil([&] { return result.Done(); }));
    ASSERT_TRUE(result.User);
    EXPECT_EQ(result.User->Token, "tok");
    EXPECT_EQ(result.User->ID, 12);
    EXPECT_EQ(FModel.Token(), "tok");
    std::lock_guard<std::mutex> lock(FLock);
    EXPECT_EQ(FRequest.get_header_value("Authorization"), "Bearer tok");
}

TEST_F(SignIn, DestroyingTheModelCancelsRunningRequests) {
    auto model = std::make_unique<TPagoraModel>();
    // The second base is "/hold", so the user-info call lands on the route that sleeps. The model
    // is destroyed while that handler is still sleeping, and events are then pumped for about 200
    // ms so that any late callback would be counted.
    model->SetUrls(FServer.Url(""), FServer.Url("/hold"), "", "", "", "");
    int calls = 0;
    model->GetUserInfoByToken(
        "t", [&](std::unique_ptr<TPagoraUserInfo>) { ++calls; }, [&](const QString&) { ++calls; });
    ASSERT_TRUE(WaitUntil([&] { return FHeldStarted == 1; }));
    model.reset(); // while the server still holds the answer
    ASSERT_TRUE(WaitUntil([&] { return FHeldAnswered == 1; }));
    for (int i = 0; i < 20; ++i) // let a (wrong) callback arrive if it would
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(calls, 0);
}
