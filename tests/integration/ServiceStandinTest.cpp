// The service stand-in driven by the real service client over loopback HTTP.
#include "service-standin/ServiceStandin.h"
#include "Korvel/HttpUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "support/TestUtils.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <optional>
#include <zip.h>

using TestUtils::WaitUntil;

namespace {

// A ZIP archive with the given entries, written with libzip.
QString WriteZip(const QString& path, const std::map<std::string, std::string>& entries) {
    // zip_open with ZIP_CREATE | ZIP_TRUNCATE replaces any existing file at the path. If the
    // archive cannot be opened, an empty QString is returned, and callers test for that with
    // isEmpty().
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    for (const auto& [name, content] : entries) {
        // With freep 0, libzip does not own the buffer and only reads it when zip_close writes the
        // archive. The caller's map must therefore stay alive until zip_close returns, which holds
        // because it is a reference parameter of this function.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // zip_close is where the archive is actually written to disk. The path is returned only when
    // that succeeds.
    return zip_close(archive) == 0 ? path : QString();
}

// A self-signed certificate for 127.0.0.1 that may act as its own authority.
bool WriteTestCertificate(const std::string& certPath, const std::string& keyPath) {
    // Both unique_ptrs carry their OpenSSL free function, so the key and certificate are released
    // on every early return below.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return false;
    // The version field is zero-based, so 2 means X.509 v3. Version 3 is required for the
    // extensions added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // The validity period starts one hour in the past, so the certificate is already valid when it
    // is issued. It runs for 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The -1, -1, 0 arguments append the CN as a new entry at the end of the subject name.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Setting the issuer to the subject's own name is what makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject, so any extension that refers to the
    // issuer resolves to this same certificate.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"},
          std::pair{NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext)
            return false;
        // X509_add_ext stores a copy of the extension, so the local one is freed right away.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing has to come after every field and extension is set, because any later change would
    // not be covered by the signature.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        return false;
    // The helper opens the file and reports success only when the PEM writer returns 1. A file
    // that cannot be opened counts as a failure.
    const auto write = [](const std::string& path, const std::function<int(BIO*)>& writer) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "w"), BIO_free);
        return bio && writer(bio.get()) == 1;
    };
    // The key is written without a cipher or passphrase. Because of the short-circuit &&, no key
    // file is written if writing the certificate fails.
    return write(certPath, [&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }) && write(keyPath, [&](BIO* b) {
               return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
           });
}

// TResult collects the outcome of an asynchronous call: a value from the success callback or a
// message from the failure callback. Done() lets WaitUntil stop as soon as either one arrives.
template <class T> struct TResult {
    std::optional<T> Value;
    std::optional<QString> Failure;
    bool Done() const { return Value || Failure; }
};

class ServiceStandin : public ::testing::Test {
protected:
    void SetUp() override {
        // The default language is loaded before anything else because several tests compare
        // failures against LumiMessage texts.
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        // BaseUrl is read only after Start has succeeded.
        ASSERT_TRUE(FServer.Start());
        const QString base = QString::fromStdString(FServer.BaseUrl());
        FModel.SetUrls(base, base, base + "/account", base + "/help", base + "/company", "help@example.com");
        *AppOptions().Team() = TTeamData();
        *AppOptions().Project() = TProjectData();
    }

    // SignIn signs in the demo account by email and requires user ID 7. Tests that need a token
    // call it first.
    void SignIn() {
        TResult<int> result;
        FModel.SignIn(
            "demo@example.com", "demo-pass", [&](std::unique_ptr<TPagoraUserInfo> info) { result.Value = info->ID; },
            [&](const QString& m) { result.Failure = m; });
        // The callbacks capture result by reference, so the wait must finish before result leaves
        // scope.
        ASSERT_TRUE(WaitUntil([&] { return result.Done(); }));
        ASSERT_EQ(result.Value, 7);
    }

    // State parses the server's JSON snapshot of its internal data. Tests read keys such as
    // prototypes, heldRequests and feedback from it.
    nlohmann::json State() { return nlohmann::json::parse(FServer.StateJson()); }

    // FServer is declared before FModel, so the model is destroyed first and the server is still
    // up while the model is torn down.
    StandIn::TServiceStandin FServer;
    TPagoraModel FModel;
};

} // namespace

// The same account is tried twice: by email with a wrong password, then by mobile number with the
// right one.
TEST_F(ServiceStandin, SignInWithEmailOrMobileAndRejectsAWrongPassword) {
    TResult<QString> bad;
    FModel.SignIn(
        "demo@example.com", "wrong", [&](std::unique_ptr<TPagoraUserInfo>) { bad.Value = "ok"; },
        [&](const QString& m) { bad.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return bad.Done(); }));
    EXPECT_EQ(bad.Failure, QString("Incorrect account or password"));
    // A failed sign-in must leave the model without a token.
    EXPECT_TRUE(FModel.Token().isEmpty());

    TResult<QString> good;
    FModel.SignIn(
        "13800000000", "demo-pass",
        [&](std::unique_ptr<TPagoraUserInfo> info) { good.Value = info->DefaultPagoraTeamID; },
        [&](const QString& m) { good.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return good.Done(); }));
    EXPECT_EQ(good.Value, QString("team-1"));
    // The token is stored only after the successful sign-in.
    EXPECT_EQ(FModel.Token(), QString("token-demo"));
}

// The chain here is: load teams, create an app inside app set set-1, reload the project list, then
// list the prototypes of app-shop.
TEST_F(ServiceStandin, LoadsTheWorkspaceAndCreatesAnAppInAnAppSet) {
    SignIn();
    TResult<int> teams;
    FModel.LoadTeams([&](const QList<TTeam>& list) { teams.Value = int(list.size()); },
                     [&](const QString& m) { teams.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return teams.Done(); }));
    ASSERT_EQ(teams.Value, 2) << teams.Failure.value_or("").toStdString();
    // Loading teams also selects team-1 as the current team.
    EXPECT_EQ(FModel.CurrentTeam.ID, QString("team-1"));

    TResult<QString> created;
    FModel.CreateProject(
        "New app", "team-1", "set-1", [&](const QString& id) { created.Value = id; },
        [&](const QString& m) { created.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return created.Done(); }));
    ASSERT_TRUE(created.Value) << created.Failure.value_or("").toStdString();

    TResult<int> projects;
    FModel.LoadProjects(
        "team-1", [&](const TProjectList& list) { projects.Value = int(list.size()); },
        [&](const QString& m) { projects.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return projects.Done(); }));
    // The list holds two top-level entries. The new app does not add one because it sits inside
    // the set.
    ASSERT_EQ(projects.Value, 2);
    const TPagoraLvProject& set = *FModel.ProjectList().front();
    EXPECT_TRUE(set.IsAppSet);
    ASSERT_FALSE(set.AppSets.empty());
    // The newly created app appears as the first child of the set.
    EXPECT_EQ(set.AppSets.front()->ID, *created.Value);
    EXPECT_NE(FModel.FindProject("app-old"), nullptr);

    TResult<QStringList> prototypes;
    FModel.LoadPrototypes(
        "app-shop",
        [&](const TPrototypeList& list) {
            QStringList ids;
            for (const auto& p : list)
                ids << p->ID;
            prototypes.Value = ids;
        },
        [&](const QString& m) { prototypes.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return prototypes.Done(); }));
    // The expected prototype IDs are compared in the order the server returns them.
    EXPECT_EQ(prototypes.Value, QStringList({"proto-home", "proto-checkout"}));
}

// The test creates a prototype, checks page hashes, uploads a full archive, polls its task, then
// applies a partial upload.
TEST_F(ServiceStandin, UploadsAnArchiveAndFollowsTheTaskUntilFinished) {
    SignIn();
    TResult<QString> proto;
    FModel.CreatePrototype(
        "Landing", "app-shop", [&](const QString& id) { proto.Value = id; },
        [&](const QString& m) { proto.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return proto.Done(); }));
    ASSERT_TRUE(proto.Value);
    const QString id = *proto.Value;

    // There is no WaitUntil here: mode is read as soon as CheckPageHash returns. These
    // expectations therefore hold only if the answer is delivered before that call returns.
    const auto check = [&](const QString& base, const QString& page) {
        std::optional<TCheckPageHashType> mode;
        FModel.CheckPageHash(
            "app-shop", id, base, page, [&](TCheckPageHashType t) { mode = t; }, [](const QString&) {});
        return mode;
    };
    // With no base hash yet, the server asks for a full upload.
    EXPECT_EQ(check("", "PAGE1"), chtFull);

    const QString zip = WriteZip(QDir(TestUtils::NewTempDir()).filePath("up.zip"),
                                 {{"index.html", "<html>home</html>"}, {"files/home/data.js", "var x;"}});
    ASSERT_FALSE(zip.isEmpty());
    TResult<QString> upload;
    FModel.UploadZip(
        "app-shop", id, "", "PAGE1", zip, "", false, nullptr, [&](const QString& body) { upload.Value = body; },
        [&] { upload.Failure = "failed"; });
    ASSERT_TRUE(WaitUntil([&] { return upload.Done(); }));
    ASSERT_TRUE(upload.Value);
    const nlohmann::json answer = nlohmann::json::parse(upload.Value->toStdString());
    ASSERT_EQ(answer["code"], 0) << upload.Value->toStdString();
    // The task key from the upload answer is what the polling loop below asks about.
    const QString taskKey = QString::fromStdString(answer["payload"]["taskKey"].get<std::string>());

    const nlohmann::json state = State();
    // The server's copy of this prototype is found by matching _id in the state snapshot.
    nlohmann::json stored;
    for (const auto& p : state["prototypes"]["app-shop"])
        if (p["_id"] == id.toStdString())
            stored = p;
    ASSERT_TRUE(stored.contains("files"));
    EXPECT_TRUE(stored["files"].contains("index.html"));
    EXPECT_TRUE(stored["files"].contains("files/home/data.js"));
    const QString base = QString::fromStdString(stored["baseHash"].get<std::string>());
    // The stored base hash is 32 characters long. It is used below as the base for the hash checks
    // and the partial upload.
    EXPECT_EQ(base.size(), 32);

    // The prototype's web page shows what was uploaded.
    httplib::Client web("127.0.0.1", FServer.Port());
    // Redirects are followed, so a redirect from the prototype page still ends at the served file.
    web.set_follow_location(true);
    const std::string page = "/app/app-shop/prototype/" + id.toStdString();
    const auto shown = web.Get(page);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
    EXPECT_EQ(shown->body, "<html>home</html>");
    const auto data = web.Get(page + "/files/home/data.js");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->body, "var x;");

    // The same base and page need nothing, a new page on the same base needs a patch, and an
    // unknown base forces a full upload.
    EXPECT_EQ(check(base, "PAGE1"), chtNone);
    EXPECT_EQ(check(base, "PAGE2"), chtPatch);
    EXPECT_EQ(check("OTHER", "PAGE2"), chtFull);

    std::vector<TCheckUploadZipTaskType> polls;
    // The server reports the task as processing twice and then finished.
    while (polls.empty() || polls.back() != uztFinished) {
        // The cap of 10 polls stops the loop if the task never finishes.
        ASSERT_LT(polls.size(), 10u);
        std::optional<TCheckUploadZipTaskType> poll;
        std::optional<QString> failure;
        FModel.CheckUploadZipTask(
            "app-shop", taskKey, [&](TCheckUploadZipTaskType t) { poll = t; }, [&](const QString& m) { failure = m; });
        ASSERT_TRUE(WaitUntil([&] { return poll || failure; }));
        ASSERT_TRUE(poll) << failure->toStdString();
        polls.push_back(*poll);
    }
    EXPECT_EQ(polls, (std::vector<TCheckUploadZipTaskType>{uztProcessing, uztProcessing, uztFinished}));

    // A partial archive adds a page and removes one named in "deleteFiles".
    const QString patch = WriteZip(QDir(TestUtils::NewTempDir()).filePath("patch.zip"), {{"about.html", "about"}});
    TResult<QString> partial;
    // This upload passes the stored base hash, a new page, and the true flag. Its JSON text is the
    // argument that decides which existing files are removed.
    FModel.UploadZip(
        "app-shop", id, base, "PAGE2", patch, R"({"listHelper":[1],"items":["home"]})", true, nullptr,
        [&](const QString& body) { partial.Value = body; }, [&] { partial.Failure = "failed"; });
    ASSERT_TRUE(WaitUntil([&] { return partial.Done(); }));
    ASSERT_TRUE(partial.Value);
    const auto afterPatch = State(); // kept: the loop walks inside it
    for (const auto& p : afterPatch["prototypes"]["app-shop"])
        if (p["_id"] == id.toStdString()) {
            EXPECT_TRUE(p["files"].contains("about.html"));
            EXPECT_TRUE(p["files"].contains("index.html"));
            EXPECT_FALSE(p["files"].contains("files/home/data.js"));
            // A partial upload keeps the prototype's base hash unchanged.
            EXPECT_EQ(p["baseHash"], base.toStdString());
        }
    const auto removed = web.Get(page + "/files/home/data.js");
    ASSERT_TRUE(removed);
    // The removed file is no longer served and now returns 404.
    EXPECT_EQ(removed->status, 404);
}

TEST_F(ServiceStandin, RejectsRequestsWithoutClientTokenOrSignature) {
    httplib::Client client("127.0.0.1", FServer.Port());
    // A missing response maps to -1, as does a JSON body without a code field.
    const auto code = [](const httplib::Result& r) {
        return r ? nlohmann::json::parse(r->body).value("code", -1) : -1;
    };
    // Checks run in order: the app header and the token are checked first (401), then the
    // signature (403). The last two requests are well identified but unsigned or wrongly signed.
    EXPECT_EQ(code(client.Get("/v1/team", {{"Authorization", "Bearer token-demo"}})), 401);
    // The app header has the form name|version|platform.
    const httplib::Headers headers{{"X-LUMIVEX-APP", "pagora-for-axure|1.3.3|windows"}};
    EXPECT_EQ(code(client.Get("/v1/team", headers)), 401);
    httplib::Headers wrongToken = headers;
    wrongToken.emplace("Authorization", "Bearer nobody");
    EXPECT_EQ(code(client.Get("/v1/team?nonceStr=abc&sign=X", wrongToken)), 401);
    httplib::Headers withToken = headers;
    withToken.emplace("Authorization", "Bearer token-demo");
    EXPECT_EQ(code(client.Get("/v1/team", withToken)), 403);
    EXPECT_EQ(code(client.Get("/v1/team?nonceStr=abcdefghij&sign=0123456789ABCDEF0123456789ABCDEF", withToken)), 403);
}

TEST_F(ServiceStandin, InjectedFaultsReachTheClientAsTransportFailures) {
    SignIn();
    httplib::Client client("127.0.0.1", FServer.Port());
    // This fault makes every /v1/team request answer with status 500 until it is cleared.
    ASSERT_TRUE(client.Post("/standin/fault?path=/v1/team&status=500", "", "text/plain"));
    TResult<int> teams;
    FModel.LoadTeams([&](const QList<TTeam>& list) { teams.Value = int(list.size()); },
                     [&](const QString& m) { teams.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return teams.Done(); }));
    // The client turns the server error into its own team-info failure text rather than showing
    // the server's message.
    EXPECT_EQ(teams.Failure, LumiMessage(msgTeamGetTeamInfoFailedHint));

    // A fault for one request only: the next one goes through.
    ASSERT_TRUE(client.Post("/standin/fault/clear", "", "text/plain"));
    // With count=1, only the next /v1/team request is dropped. In the loop, the first load
    // therefore fails and the second returns both teams.
    ASSERT_TRUE(client.Post("/standin/fault?path=/v1/team&drop=1&count=1", "", "text/plain"));
    for (const bool fails : {true, false}) {
        TResult<int> again;
        FModel.LoadTeams([&](const QList<TTeam>& list) { again.Value = int(list.size()); },
                         [&](const QString& m) { again.Failure = m; });
        ASSERT_TRUE(WaitUntil([&] { return again.Done(); }));
        EXPECT_EQ(again.Failure.has_value(), fails);
        if (!fails) {
            EXPECT_EQ(again.Value, 2);
        }
    }
}

// Each answer rebuilds the list when it arrives, so the later answer wins
// even when it belongs to the earlier request.
TEST_F(ServiceStandin, TwoProjectLoadsInFlightTheLastAnswerDecides) {
    SignIn();
    httplib::Client client("127.0.0.1", FServer.Port());
    // The first list request is held at the server until /standin/release is called.
    ASSERT_TRUE(client.Post("/standin/fault?path=/v1/app/allAppAndAppSet&hold=1&count=1", "", "text/plain"));
    const auto names = [](const TProjectList& list) {
        QStringList result;
        for (const auto& node : list)
            result << node->Name;
        return result;
    };
    TResult<QStringList> first, second;
    FModel.LoadProjects(
        "team-1", [&](const TProjectList& l) { first.Value = names(l); }, [&](const QString& m) { first.Failure = m; });
    // Waiting for heldRequests to reach 1 ensures the first request has reached the server before
    // the second one is sent.
    ASSERT_TRUE(WaitUntil([&] { return State()["heldRequests"] == 1; }));
    FModel.LoadProjects(
        "team-1", [&](const TProjectList& l) { second.Value = names(l); },
        [&](const QString& m) { second.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return second.Done(); }));
    ASSERT_TRUE(second.Value);
    // The held first request is still unanswered after the second one has completed.
    EXPECT_FALSE(first.Done());

    TResult<QString> created;
    FModel.CreateProject(
        "Zeppelin", "team-1", "", [&](const QString& id) { created.Value = id; },
        [&](const QString& m) { created.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return created.Done(); }));
    ASSERT_TRUE(created.Value);
    // The app is created while the first request is held, so only the answer built after the
    // release can list it.
    ASSERT_TRUE(client.Post("/standin/release", "", "text/plain"));
    ASSERT_TRUE(WaitUntil([&] { return first.Done(); }));
    ASSERT_TRUE(first.Value);
    EXPECT_FALSE(second.Value->contains("Zeppelin"));
    EXPECT_TRUE(first.Value->contains("Zeppelin"));
    // The model's list ends up matching the answer that arrived last, which here belongs to the
    // earlier request.
    EXPECT_EQ(names(FModel.ProjectList()), *first.Value);
}

// The stand-in over HTTPS with a self-signed test certificate: refused by
// the verifying client until the certificate is trusted.
TEST(ServiceStandinHttps, SignsInOnlyWithTheTestCertificateTrusted) {
    ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
    const QString dir = TestUtils::NewTempDir();
    StandIn::TServiceStandinOptions options;
    options.CertFile = QDir(dir).filePath("cert.pem").toStdString();
    options.KeyFile = QDir(dir).filePath("key.pem").toStdString();
    ASSERT_TRUE(WriteTestCertificate(options.CertFile, options.KeyFile));
    StandIn::TServiceStandin server(options);
    ASSERT_TRUE(server.Start());
    // rfind with position 0 checks the prefix, which confirms that the certificate options
    // switched the server to HTTPS.
    ASSERT_EQ(server.BaseUrl().rfind("https://", 0), 0u);
    TPagoraModel model;
    const QString base = QString::fromStdString(server.BaseUrl());
    model.SetUrls(base, base, "", "", "", "");
    const auto signIn = [&] {
        TResult<int> result;
        model.SignIn(
            "demo@example.com", "demo-pass", [&](std::unique_ptr<TPagoraUserInfo> info) { result.Value = info->ID; },
            [&](const QString& m) { result.Failure = m; });
        EXPECT_TRUE(WaitUntil([&] { return result.Done(); }));
        return result;
    };
    // The global request setting is saved first so it can be restored. Without trust, the
    // verifying client fails the sign-in with the generic login error.
    const Korvel::THttpRequestSetting original = Korvel::HttpRequestSetting();
    EXPECT_EQ(signIn().Failure, LumiMessage(msgLoginError));

    Korvel::THttpRequestSetting trusting = original;
    trusting.ExtraCAFile = QString::fromStdString(options.CertFile);
    Korvel::SetHttpRequestSetting(trusting);
    const auto trusted = signIn();
    // The setting is restored straight after the trusted sign-in, before any check, so later tests
    // see the original configuration.
    Korvel::SetHttpRequestSetting(original);
    EXPECT_EQ(trusted.Value, 7);
}

TEST_F(ServiceStandin, AMalformedBodyAndAnUnknownTokenAreReported) {
    httplib::Client client("127.0.0.1", FServer.Port());
    // This fault has no count, so every sign-in answer stays malformed. It does not apply to the
    // token lookups below, which use a different path.
    ASSERT_TRUE(client.Post("/standin/fault?path=/v1/user/signin&malformed=1", "", "text/plain"));
    TResult<int> signIn;
    FModel.SignIn(
        "demo@example.com", "demo-pass", [&](std::unique_ptr<TPagoraUserInfo>) { signIn.Value = 1; },
        [&](const QString& m) { signIn.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return signIn.Done(); }));
    EXPECT_EQ(signIn.Failure, LumiMessage(msgLoginError));

    TResult<int> info;
    FModel.GetUserInfoByToken(
        "nobody", [&](std::unique_ptr<TPagoraUserInfo>) { info.Value = 1; },
        [&](const QString& m) { info.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return info.Done(); }));
    ASSERT_TRUE(info.Failure);
    // The failure message for the unknown token mentions the token.
    EXPECT_TRUE(info.Failure->contains("token"));

    TResult<qint32> known;
    FModel.GetUserInfoByToken(
        "token-demo", [&](std::unique_ptr<TPagoraUserInfo> u) { known.Value = u->ID; },
        [&](const QString& m) { known.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return known.Done(); }));
    EXPECT_EQ(known.Value, 7);
}

TEST(ServiceStandinOptions, UpdateCheckOffersTheConfiguredInstaller) {
    ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
    StandIn::TServiceStandinOptions options;
    // With three stars configured, the update check reports an important update.
    options.UpdateStars = 3;
    StandIn::TServiceStandin server(options);
    ASSERT_TRUE(server.Start());
    TPagoraModel model;
    const QString base = QString::fromStdString(server.BaseUrl());
    model.SetUrls(base, base, "", "", "", "");
    // Setting the token directly skips sign-in; the update check only needs token-demo.
    model.SetToken("token-demo");
    std::optional<std::pair<TPluginUpdateType, QString>> update;
    model.CheckPluginUpldate(
        [&](TPluginUpdateType type, const QString& url) {
            update = {type, url};
        },
        [](const QString&) {});
    ASSERT_TRUE(WaitUntil([&] { return update.has_value(); }));
    EXPECT_EQ(update->first, utImportant);
    // The offered URL has to point at an installer that the same server actually serves, which the
    // request below confirms.
    ASSERT_TRUE(update->second.endsWith("/download/installer.exe"));
    httplib::Client client("127.0.0.1", server.Port());
    const auto installer = client.Get("/download/installer.exe");
    ASSERT_TRUE(installer);
    EXPECT_EQ(installer->status, 200);
}

TEST_F(ServiceStandin, KeepsFeedbackReports) {
    httplib::Client client("127.0.0.1", FServer.Port());
    // Each form item is given as name, content, filename and content type. Neither item is a file.
    const httplib::MultipartFormDataItems form{{"version", "1.3.3", "", ""}, {"script", "it broke", "", ""}};
    const auto result = client.Post("/v1/plugin/addLog?clientversion=1.3.3",
                                    {{"X-LUMIVEX-APP", "pagora-for-axure|1.3.3|windows"}}, form);
    ASSERT_TRUE(result);
    EXPECT_EQ(nlohmann::json::parse(result->body)["code"], 0);
    const nlohmann::json feedback = State()["feedback"];
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback[0]["script"], "it broke");
    // The clientversion query parameter is stored next to the form fields in the same feedback
    // entry.
    EXPECT_EQ(feedback[0]["clientversion"], "1.3.3");
}

TEST_F(ServiceStandin, AnUploadThatIsNotAZipArchiveIsRefused) {
    SignIn();
    const QString path = QDir(TestUtils::NewTempDir()).filePath("broken.zip");
    // The file begins with the ZIP signature letters but is not a valid archive.
    TestUtils::WriteAll(path, "PK this is not an archive");
    TResult<QString> upload;
    FModel.UploadZip(
        "app-shop", "proto-home", "", "PAGE1", path, "", false, nullptr,
        [&](const QString& body) { upload.Value = body; }, [&] { upload.Failure = "failed"; });
    ASSERT_TRUE(WaitUntil([&] { return upload.Done(); }));
    // The request itself succeeds at the HTTP level. The refusal shows up as a nonzero code in the
    // answer body.
    ASSERT_TRUE(upload.Value);
    const nlohmann::json answer = nlohmann::json::parse(upload.Value->toStdString());
    EXPECT_NE(answer["code"], 0);
    const auto state = State(); // kept: the loop walks inside it
    for (const auto& p : state["prototypes"]["app-shop"])
        if (p["_id"] == "proto-home") {
            // The refused upload leaves the prototype's upload count at zero.
            EXPECT_EQ(p["uploads"], 0);
        }
}
