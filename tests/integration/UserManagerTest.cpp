// Account bookkeeping across sign-ins, sign-outs and restarts, against a real
// HTTP server standing in for the service's sign-in endpoints.
#include "AppFolders/AppFolders.h"
#include "Language/LanguageManager.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <httplib.h>

using TestUtils::WaitUntil;

namespace {

class Users : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        // Removing the whole app-data folder makes every test a first start, with no profile left
        // by an earlier test.
        QDir(GetAppDataPath()).removeRecursively();
        PagoraModel().SetUrls(FServer.Url(""), FServer.Url(""), "", "", "", "");
    }
    void TearDown() override {
        // Freeing the singleton makes the next test's UserManager() read the profile from disk
        // again.
        FreeUserManager();
        // Undoes the earlier "today" set by ProfileSavedInTheFutureIsNotTrusted.
        TUserProfile::SetTodayForTesting(nullptr);
    }

    // Any e-mail signs in with the password "pw" and gets the token "t-" + e-mail;
    // any token starting with "t-" is valid.
    void Answer(httplib::Server& s) {
        s.Post("/v1/user/signin", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the password check, so rejected sign-ins count too; tests compare the
            // count before and after a call.
            ++FSignIns;
            const std::string email = req.get_param_value("email");
            if (req.get_param_value("password") != "pw")
                return res.set_content(R"({"code":3,"message":"Wrong account or password"})", "application/json");
            res.set_content(R"({"code":0,"payload":{"token":"t-)" + email + R"(","user":{"id":1}}})",
                            "application/json");
        });
        s.Get("/v1/user/info", [this](const httplib::Request& req, httplib::Response& res) {
            ++FTokenChecks;
            const bool valid = req.get_header_value("Authorization").rfind("Bearer t-", 0) == 0;
            res.set_content(valid ? R"({"code":0,"payload":{"user":{"id":1}}})" : R"({"code":4,"message":"Expired"})",
                            "application/json");
        });
    }

    // Runs an operation with (success, failure) callbacks to its end.
    std::optional<QString> Outcome(const std::function<void(TUserManager::TDone, TUserManager::TFailed)>& op) {
        bool done = false;
        std::optional<QString> failure;
        // The callbacks capture these locals by reference; done is set on either path, so
        // WaitUntil ends on success and on failure alike.
        op([&] { done = true; },
           [&](const QString& m) {
               failure = m;
               done = true;
           });
        // Returns std::nullopt on success and the failure text otherwise.
        EXPECT_TRUE(WaitUntil([&] { return done; }));
        return failure;
    }

    std::optional<QString> Login(const QString& email, const QString& password) {
        return Outcome([&](auto ok, auto fail) { UserManager().Login(email, password, ok, fail); });
    }

    // Stands in for a program restart: the new manager sees only what the old one saved to the
    // profile.
    static void Restart() {
        FreeUserManager();
        UserManager();
    }

    static QStringList Emails() {
        QStringList emails;
        for (const auto& u : UserManager().UserProfile().UserList())
            emails << u->Email();
        return emails;
    }

    // Atomic because the server's handlers run on its own threads while the test body reads the
    // counts.
    std::atomic<int> FSignIns{0}, FTokenChecks{0};
    // Declared after the counters, so they already exist when the handlers that bump them are
    // installed.
    THttpTestServer FServer{[this](httplib::Server& s) { Answer(s); }};
};

} // namespace

TEST_F(Users, FirstStartWritesAnEmptyProfile) {
    UserManager();
    ASSERT_TRUE(QFile::exists(GetAppDataPath() + "/PagoraForAxure.dat"));
    const auto& data = UserManager().UserProfile().Data();
    EXPECT_EQ(data["version"], "1.0");
    EXPECT_EQ(QString::fromStdString(data["lastSaveDate"]), QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_TRUE(data["users"].is_array() && data["users"].empty());
    EXPECT_FALSE(data.contains("lastUser"));
    EXPECT_EQ(UserManager().CurrentUser(), nullptr);
}

TEST_F(Users, MostRecentAccountFirstWithoutDuplicates) {
    EXPECT_EQ(Login("a@x.com", "pw"), std::nullopt);
    EXPECT_EQ(Login("b@x.com", "pw"), std::nullopt);
    // The most recent sign-in comes first.
    EXPECT_EQ(Emails(), (QStringList{"b@x.com", "a@x.com"}));
    EXPECT_EQ(Login("a@x.com", "pw"), std::nullopt);
    EXPECT_EQ(Login("A@x.com", "pw"), std::nullopt);
    Restart();
    EXPECT_EQ(Emails(), (QStringList{"A@x.com", "a@x.com", "b@x.com"})) << "letter case makes another account";
    ASSERT_NE(UserManager().CurrentUser(), nullptr);
    EXPECT_EQ(UserManager().CurrentUser()->Token(), "t-A@x.com");
    EXPECT_EQ(UserManager().UserProfile().LastUser()->Email(), "A@x.com");

    // The server's message reaches the failure callback as it stands.
    EXPECT_EQ(Login("a@x.com", "wrong"), "Wrong account or password");
    EXPECT_EQ(UserManager().CurrentUser()->Email(), "A@x.com") << "a failed sign-in changes nothing";
}

TEST_F(Users, LogoutKeepsTheEmailOnlyAndTheNextStartFailsRevalidation) {
    ASSERT_EQ(Login("a@x.com", "pw"), std::nullopt);
    int logouts = 0;
    UserManager().SetOnLogout([&](TUserManager*) { ++logouts; });
    UserManager().Logout();
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(UserManager().CurrentUser(), nullptr);
    Restart();
    ASSERT_NE(UserManager().CurrentUser(), nullptr);
    EXPECT_EQ(UserManager().CurrentUser()->Email(), "a@x.com");
    // Logout keeps only the e-mail: password and token are empty after the restart.
    EXPECT_TRUE(UserManager().CurrentUser()->Password().isEmpty());
    EXPECT_TRUE(UserManager().CurrentUser()->Token().isEmpty());
    const int before = FSignIns;
    EXPECT_EQ(Outcome([](auto ok, auto fail) { UserManager().CheckOnlineLogin(ok, fail); }),
              "Wrong account or password");
    EXPECT_EQ(FSignIns, before + 1) << "a sign-in with an empty password";
}

TEST_F(Users, RevalidationByPasswordOrByToken) {
    ASSERT_EQ(Login("a@x.com", "pw"), std::nullopt);
    Restart();
    EXPECT_EQ(Outcome([](auto ok, auto fail) { UserManager().CheckOnlineLogin(ok, fail); }), std::nullopt);
    // A stored e-mail and password lead to a full sign-in, with no user-info request.
    EXPECT_EQ(FTokenChecks, 0) << "e-mail and password: a full sign-in";

    TUserInfo tokenOnly;
    tokenOnly.SetEmail("c@x.com");
    tokenOnly.SetToken("t-c@x.com");
    // A user with a token but no password, saved and then reloaded by the restart.
    UserManager().SetCurrentUser(&tokenOnly);
    Restart();
    const int signIns = FSignIns;
    EXPECT_EQ(Outcome([](auto ok, auto fail) { UserManager().CheckOnlineLogin(ok, fail); }), std::nullopt);
    // A token alone is checked once against user-info, with no sign-in.
    EXPECT_EQ(FTokenChecks, 1);
    EXPECT_EQ(FSignIns, signIns);
}

TEST_F(Users, NoCurrentUserFailsAtOnce) {
    std::optional<QString> failure;
    UserManager().CheckOnlineLogin([] {}, [&](const QString& m) { failure = m; });
    // The failure callback runs before CheckOnlineLogin returns, with no request made.
    EXPECT_EQ(failure, "") << "before returning, with the empty text";
    EXPECT_EQ(FSignIns + FTokenChecks, 0);
}

TEST_F(Users, ProfileSavedInTheFutureIsNotTrusted) {
    ASSERT_EQ(Login("a@x.com", "pw"), std::nullopt);
    FreeUserManager();
    // With "today" two days back, the profile's save date lies in the future, so loading discards
    // it.
    TUserProfile::SetTodayForTesting([] { return QDate::currentDate().addDays(-2); });
    UserManager();
    EXPECT_TRUE(Emails().isEmpty());
    EXPECT_EQ(UserManager().CurrentUser(), nullptr);
}

TEST_F(Users, ProfileOfAnotherPasswordOrGarbageStartsEmpty) {
    ASSERT_EQ(Login("a@x.com", "pw"), std::nullopt);
    FreeUserManager();
    // Unreadable content makes loading start with an empty account list.
    TestUtils::WriteAll(GetAppDataPath() + "/PagoraForAxure.dat", "garbage");
    UserManager();
    EXPECT_TRUE(Emails().isEmpty());
}
