// Workspace and upload operations of the service client against a real HTTP
// server that answers each API path with a body the test chooses.
#include "Language/LanguageManager.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "support/HttpTestServer.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>

using TestUtils::WaitUntil;

namespace {

class Workspace : public ::testing::Test {
protected:
    // Sets a bearer token for every call and resets the saved team and project. AppOptions is
    // shared, so a choice left by an earlier test would otherwise change which item becomes
    // current.
    void SetUp() override {
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        FModel.SetUrls(FServer.Url(""), FServer.Url(""), "", "", "", "");
        FModel.SetToken("tok");
        *AppOptions().Team() = TTeamData();
        *AppOptions().Project() = TProjectData();
    }

    // Routes GET, PUT and POST under /v1 to one handler, which answers with the body registered
    // for the exact path. A path with no body gets 404, which the model treats as a transport
    // failure.
    void Answer(httplib::Server& s) {
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(FLock);
            FLast = req;
            const auto it = FBodies.find(req.path);
            if (it == FBodies.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/json");
        };
        s.Get(R"(/v1/.*)", handler);
        s.Put(R"(/v1/.*)", handler);
        s.Post(R"(/v1/.*)", handler);
    }

    void Set(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(FLock);
        FBodies[path] = body;
    }
    httplib::Request Last() {
        std::lock_guard<std::mutex> lock(FLock);
        return FLast;
    }

    std::mutex FLock;
    std::map<std::string, std::string> FBodies;
    httplib::Request FLast;
    THttpTestServer FServer{[this](httplib::Server& s) { Answer(s); }};
    TPagoraModel FModel;
};

// Value is set by the success callback and Failure by the fail callback; Done means either one has
// arrived.
template <class T> struct TResult {
    std::optional<T> Value;
    std::optional<QString> Failure;
    bool Done() const { return Value || Failure; }
};

} // namespace

// A saved id that matches selects that team ("b" selects B). An unknown or empty id falls back to
// the first team, A. Team requests are signed and carry the bearer token.
TEST_F(Workspace, TeamsRestoreTheSavedChoice) {
    Set("/v1/team", R"({"code":0,"payload":[{"name":"A","id":"a"},{"name":"B","id":"b"}]})");
    const struct {
        const char* saved;
        const char* current;
    } cases[] = {{"b", "B"}, {"zz", "A"}, {"", "A"}};
    for (const auto& c : cases) {
        AppOptions().Team()->TeamID = c.saved;
        TResult<int> result;
        FModel.LoadTeams([&](const QList<TTeam>& teams) { result.Value = int(teams.size()); },
                         [&](const QString& m) { result.Failure = m; });
        ASSERT_TRUE(WaitUntil([&] { return result.Done(); }));
        EXPECT_EQ(result.Value, 2);
        EXPECT_EQ(FModel.CurrentTeam.Name, c.current) << c.saved;
    }
    const httplib::Request req = Last();
    EXPECT_EQ(req.get_header_value("Authorization"), "Bearer tok");
    EXPECT_TRUE(req.has_param("nonceStr") && req.has_param("sign")) << "signed";

    Set("/v1/team", R"({"code":0,"payload":[]})");
    TResult<int> empty;
    // A null fail callback is accepted. An empty list leaves the current team without an id.
    FModel.LoadTeams([&](const QList<TTeam>& teams) { empty.Value = int(teams.size()); }, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return empty.Done(); }));
    EXPECT_EQ(empty.Value, 0);
    EXPECT_TRUE(FModel.CurrentTeam.ID.isEmpty());
}

// App sets are listed before plain apps even though the server sends them after. The saved project
// "y" is found among the children of set "s". The request asks for sets with needAppSet=true.
TEST_F(Workspace, ProjectsSortAppSetsFirstAndFindTheSavedAppInside) {
    Set("/v1/app/allAppAndAppSet/t1", R"({"code":0,"payload":{"apps":[
        {"name":"X","_id":"x","isAppSet":false},
        {"name":"S","_id":"s","isAppSet":true,"children":[{"name":"Y","_id":"y"}]}]}})");
    AppOptions().Project()->ProjectID = "y";
    TResult<size_t> result;
    FModel.LoadProjects("t1", [&](const TProjectList& list) { result.Value = list.size(); },
                        [&](const QString& m) { result.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return result.Done(); }));
    ASSERT_EQ(result.Value, 2u);
    EXPECT_EQ(FModel.ProjectList()[0]->Name, "S");
    EXPECT_EQ(FModel.ProjectList()[1]->Name, "X");
    EXPECT_EQ(FModel.CurrentProject().ID, "y");
    EXPECT_EQ(Last().get_param_value("needAppSet"), "true");

    auto created = std::make_unique<TPagoraLvProject>();
    created->ID = "new";
    // The new project is inserted first inside set "s", with Parent pointing at that set.
    // FindProject searches inside sets but does not return the sets themselves.
    FModel.AddAppSetProject(std::move(created), "s");
    EXPECT_EQ(FModel.ProjectList()[0]->AppSets[0]->ID, "new");
    EXPECT_EQ(FModel.ProjectList()[0]->AppSets[0]->Parent, FModel.ProjectList()[0].get())
        << "the picker opens on the folder of a new project";
    EXPECT_EQ(FModel.FindProject("new")->ID, "new");
    EXPECT_EQ(FModel.FindProject("s"), nullptr) << "app sets are not found as apps";
}

TEST_F(Workspace, EnvelopeFailureEmptiesTheListTransportFailureKeepsIt) {
    // Only entries of type sub-axure-app with state 0 are kept, so one of the three remains. The
    // saved prototype "3" is busy and is filtered out, so no current prototype is chosen.
    Set("/v1/app/prototype/all/p", R"({"code":0,"payload":[
        {"name":"ok","_id":"1","type":"sub-axure-app","state":0},
        {"name":"other type","_id":"2","type":"doc","state":0},
        {"name":"busy","_id":"3","type":"sub-axure-app","state":1}]})");
    AppOptions().Project()->PrototypeID = "3";
    TResult<size_t> result;
    FModel.LoadPrototypes("p", [&](const TPrototypeList& list) { result.Value = list.size(); }, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return result.Done(); }));
    EXPECT_EQ(result.Value, 1u);
    EXPECT_TRUE(FModel.CurrentPrototype().ID.isEmpty()) << "the saved prototype was dropped";

    TResult<size_t> missing; // no route: status 404
    // A 404 is a transport failure: it reports the fixed message and leaves the earlier list
    // untouched. A non-zero code, by contrast, reports the server's message and empties the list.
    FModel.LoadPrototypes("none", nullptr, [&](const QString& m) { missing.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return missing.Done(); }));
    EXPECT_EQ(missing.Failure, "Failed to fetch project data.");
    EXPECT_EQ(FModel.PrototypeList().size(), 1u) << "a transport failure keeps the list";

    Set("/v1/app/prototype/all/p", R"({"code":9,"message":"No access"})");
    TResult<size_t> refused;
    FModel.LoadPrototypes("p", nullptr, [&](const QString& m) { refused.Failure = m; });
    ASSERT_TRUE(WaitUntil([&] { return refused.Done(); }));
    EXPECT_EQ(refused.Failure, "No access");
    EXPECT_TRUE(FModel.PrototypeList().empty());
}

TEST_F(Workspace, CreateAndCheckOperations) {
    Set("/v1/app/", R"({"code":0,"payload":{"_id":"app9"}})");
    TResult<QString> project;
    // Creating a project sends PUT /v1/app/ with name, teamID and appSetID as form fields
    // (appSetID even when empty), and the request is signed.
    FModel.CreateProject("New", "t1", "", [&](const QString& id) { project.Value = id; }, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return project.Done(); }));
    EXPECT_EQ(project.Value, "app9");
    const httplib::Request created = Last(); // the form arrives parsed into parameters
    EXPECT_EQ(created.method, "PUT");
    EXPECT_EQ(created.get_param_value("name"), "New");
    EXPECT_EQ(created.get_param_value("teamID"), "t1");
    EXPECT_TRUE(created.has_param("appSetID")) << "sent also when empty";
    EXPECT_TRUE(created.has_param("sign"));

    const struct {
        const char* mode;
        TCheckPageHashType type;
    } modes[] = {{"full", chtFull}, {"patch", chtPatch}, {"Full", chtNone}, {"key_none_update", chtNone}};
    // uploadMode is matched exactly: "full" and "patch" map to their types, while "Full" and
    // unknown modes give chtNone. CheckPageHash blocks until the result is known, so no wait is
    // needed here.
    for (const auto& m : modes) {
        Set("/v1/app/prototype/check-axure/a/p", std::string(R"({"code":0,"payload":{"uploadMode":")") + m.mode + "\"}}");
        std::optional<TCheckPageHashType> type;
        FModel.CheckPageHash("a", "p", "B", "P", [&](TCheckPageHashType t) { type = t; }, nullptr);
        EXPECT_EQ(type, m.type) << m.mode << " (blocking: known when the call returns)";
    }

    const struct {
        const char* body;
        std::optional<TCheckUploadZipTaskType> state;
    } tasks[] = {{R"({"code":2})", uztFinished}, {R"({"code":0})", uztProcessing}, {R"({"code":7,"message":"broken"})", {}}};
    // Code 2 means the task is finished and 0 means it is still processing; any other code fails
    // with the server's message. The task key travels as the taskKey parameter.
    for (const auto& t : tasks) {
        Set("/v1/app/async/prototype/get-axure/a", t.body);
        TResult<TCheckUploadZipTaskType> result;
        FModel.CheckUploadZipTask("a", "key", [&](TCheckUploadZipTaskType s) { result.Value = s; },
                                  [&](const QString& m) { result.Failure = m; });
        ASSERT_TRUE(WaitUntil([&] { return result.Done(); }));
        EXPECT_EQ(result.Value, t.state) << t.body;
        if (!t.state) {
            EXPECT_EQ(result.Failure, "broken");
        }
    }
    EXPECT_EQ(Last().get_param_value("taskKey"), "key");
}

TEST_F(Workspace, UpdateCheck) {
    const struct {
        const char* body;
        TPluginUpdateType type;
        const char* text;
    } cases[] = {
        {R"({"code":0,"message":"latest"})", utNone, "latest"},
        {R"({"code":1,"payload":{"stars":2,"downloadURL":"http://x/setup.exe"}})", utNone, "http://x/setup.exe"},
        {R"({"code":1,"payload":{"stars":5,"downloadURL":"u"}})", utForce, "u"},
    };
    // Code 0 gives utNone along with the server's message. Code 1 reports the download URL, with
    // an update type that depends on stars: 2 gives utNone, 5 gives utForce. The request names the
    // client and its version as parameters.
    for (const auto& c : cases) {
        Set("/v1/software/checkUpdateForPagoraPlugin", c.body);
        std::optional<std::pair<TPluginUpdateType, QString>> result;
        FModel.CheckPluginUpldate([&](TPluginUpdateType t, const QString& s) { result = {t, s}; }, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->first, c.type);
        EXPECT_EQ(result->second, c.text);
    }
    const httplib::Request req = Last();
    EXPECT_EQ(req.get_param_value("name"), "pagora-for-axure");
    EXPECT_EQ(req.get_param_value("version"), "1.3.3");
}

TEST_F(Workspace, UploadSendsOnlyTheFieldsThatApply) {
    const QString dir = TestUtils::NewTempDir();
    TestUtils::WriteAll(dir + "/p_upload.zip", "PK zip");
    Set("/v1/app/async/prototype/update-axure/a/p", R"({"code":0,"payload":{"taskKey":"k1"}})");
    std::optional<QString> body;
    std::vector<int> progress;
    // The empty-string arguments are not sent, so only three multipart fields arrive: the file,
    // isPartialUpdate and pageClientHash. Uploads carry the bearer token but no signature, and the
    // success callback receives the raw response body.
    FModel.UploadZip("a", "p", "", "PAGE", dir + "/p_upload.zip", "", true, [&](int p) { progress.push_back(p); },
                     [&](const QString& b) { body = b; }, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return body.has_value(); }));
    EXPECT_EQ(*body, R"({"code":0,"payload":{"taskKey":"k1"}})");
    const httplib::Request req = Last();
    EXPECT_EQ(req.files.size(), 3u);
    EXPECT_TRUE(req.has_file("file") && req.has_file("isPartialUpdate") && req.has_file("pageClientHash"));
    EXPECT_FALSE(req.has_param("sign")) << "uploads are not signed";
    EXPECT_EQ(req.get_header_value("Authorization"), "Bearer tok");
}
