// The team, app and prototype of pagora-upload given by name, by ID or by a
// path through the app sets, the failures that say what there is instead,
// and --list --json: what CI scripts read the IDs and names from.
#include "e2e/UploadCommandFixture.h"

using namespace UploadTests;

namespace {

// Each test passes its choices through List and reads stdout in one of two ways: as one JSON
// document when the run succeeds, or as JSON lines whose last one carries the failure message.
class UploadTargetNames : public UploadCommand {
protected:
    // --list --json with these choices: what was chosen, or the failure.
    TRun List(const QStringList& AChoices) { return Run(Credentials() + QStringList{"--list", "--json"} + AChoices); }

    // Parsing runs with exceptions off, so stdout that is not exactly one JSON document gives a
    // discarded value. The callers' is_object() check then rejects it instead of the test
    // throwing.
    static nlohmann::json Document(const TRun& ARun) {
        return nlohmann::json::parse(ARun.Out.toStdString(), nullptr, false);
    }
    // The failure's text: the message of the last JSON line.
    static QString Failure(const TRun& ARun) {
        // Only the last line of stdout is read and earlier lines are ignored. A line that is not a
        // JSON object gives an empty string, so the caller's check fails rather than crashing.
        const nlohmann::json line = nlohmann::json::parse(ARun.LastLine().toStdString(), nullptr, false);
        return line.is_object() ? QString::fromStdString(line.value("message", "")) : QString();
    }

    // A new prototype of the shop app under this name; its ID.
    QString CreatePrototype(const QString& AName) {
        // The prototype is created through the command itself with --new-prototype, under the team
        // and app given by their IDs.
        const TRun run = Run(Credentials() + PreviewPort() +
                             QStringList{"--team", "team-1", "--project", "app-shop", "--new-prototype", AName});
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        // The new prototype is found by its name, skipping the two IDs the shop app starts with. A
        // name equal to an existing prototype's name or ID therefore still picks out the new
        // entry.
        const nlohmann::json created = Prototype("app-shop", [&](const nlohmann::json& p) {
            return p["name"] == AName.toStdString() && p["_id"] != "proto-home" && p["_id"] != "proto-checkout";
        });
        // The ID is empty when no prototype matched; callers assert that it is not empty.
        return created.is_object() ? QString::fromStdString(created.value("_id", "")) : QString();
    }
};

} // namespace

// Each case gives a different way to reach the same targets: names, IDs, a nested path of app
// sets, names in a different letter case with blanks around the slash, and a path that starts with
// an app set ID. The case states the IDs that --list must report as chosen.
TEST_F(UploadTargetNames, NamesIdsAndPathsChooseTheSameTargets) {
    const struct {
        QStringList choices;
        // A null prototype means the choices name none, so no prototype may be marked chosen.
        const char *team, *app, *prototype;
    } cases[] = {
        {{"--team", "Design team", "--project", "Web projects/Shop", "--prototype", "Home"},
         "team-1",
         "app-shop",
         "proto-home"},
        {{"--team", "team-1", "--project", "app-shop", "--prototype", "proto-checkout"},
         "team-1",
         "app-shop",
         "proto-checkout"},
        {{"--team", "Design team", "--project", "Web projects/Archive/Old shop"}, "team-1", "app-old", nullptr},
        {{"--team", "design TEAM", "--project", " web projects / SHOP ", "--prototype", "checkout"},
         "team-1",
         "app-shop",
         "proto-checkout"},
        {{"--team", "team-1", "--project", "set-1/Archive/app-old"}, "team-1", "app-old", nullptr},
        {{"--team", "Second team", "--project", "Second team app"}, "team-2", "app-second", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choices.join(' ').toStdString());
        const TRun run = List(c.choices);
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const nlohmann::json listed = Document(run);
        ASSERT_TRUE(listed.is_object()) << "one JSON document:\n" << run.Out.toStdString();
        EXPECT_EQ(listed["team"], c.team);
        EXPECT_EQ(listed["app"], c.app);
        std::string chosen;
        // The chosen ID is taken from the last entry with chosen set to true. When no entry is
        // chosen it stays empty, which is what a null prototype in the case expects.
        for (const auto& prototype : listed["prototypes"])
            if (prototype["chosen"] == true)
                chosen = prototype["id"];
        EXPECT_EQ(chosen, c.prototype ? c.prototype : "");
    }
}

TEST_F(UploadTargetNames, NamesThatMatchNothingSayWhatThereIs) {
    const struct {
        QStringList choices;
        // The expected text is matched as a substring of the failure. Cases ending in "There are:
        // " check only the start; the listings are checked below.
        const char* says;
    } cases[] = {
        {{"--team", "Nobody"}, R"(There is no team "Nobody". There are: "Design team", "Second team".)"},
        {{"--team", "team-1", "--project", "Shop"},
         R"(There is no app or app set "Shop" at the top level of the team "Design team". There are: )"},
        {{"--team", "team-1", "--project", "Web projects/Nope"},
         R"(There is no app or app set "Nope" in "Web projects". There are: )"},
        {{"--team", "team-1", "--project", "Web projects"}, R"("Web projects" is an app set, not an app)"},
        {{"--team", "team-1", "--project", "set-1"}, R"("Web projects" is an app set, not an app)"},
        {{"--team", "team-1", "--project", "Loose app/Shop"}, R"("Loose app" is an app, not an app set)"},
        {{"--team", "team-1", "--project", "/"}, R"("/" names no app.)"},
        {{"--team", "team-1", "--project", "Web projects/Shop", "--prototype", "Nope"},
         R"(There is no prototype "Nope" in the app "Shop". There are: "Home", "Checkout".)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choices.join(' ').toStdString());
        const TRun run = List(c.choices);
        // Every failure to resolve a name must exit with code 1.
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(Failure(run).contains(c.says)) << run.Out.toStdString();
    }
    // The levels list what is there, app sets marked.
    const TRun top = List({"--team", "team-1", "--project", "Shop"});
    // App sets are listed with a trailing slash and apps without one. At the top level that gives
    // "Web projects/" and "Loose app"; inside Web projects it gives "Shop" and "Archive/".
    EXPECT_TRUE(Failure(top).contains(R"("Web projects/")") && Failure(top).contains(R"("Loose app")"));
    const TRun inner = List({"--team", "team-1", "--project", "Web projects/Nope"});
    EXPECT_TRUE(Failure(inner).contains(R"("Shop")") && Failure(inner).contains(R"("Archive/")"));
}

TEST_F(UploadTargetNames, ANameOfSeveralFailsWithTheirIdsAndAnIdWins) {
    // This creates a second prototype named "Home" beside proto-home, so the name "Home" now
    // matches two prototypes.
    const QString second = CreatePrototype("Home");
    ASSERT_FALSE(second.isEmpty());
    const TRun several = List({"--team", "team-1", "--project", "app-shop", "--prototype", "Home"});
    EXPECT_EQ(several.Code, 1);
    // The message is compared whole, so both its wording and the order of the matches count. The
    // existing proto-home comes first, then the new ID.
    const QString expected = QStringLiteral(R"("Home" names several in the app "Shop": "Home" (ID proto-home), )"
                                            R"("Home" (ID %1). Give the ID instead.)")
                                 .arg(second);
    EXPECT_EQ(Failure(several), expected);

    // A prototype named like another one's ID: the text is taken as the ID.
    ASSERT_FALSE(CreatePrototype("proto-checkout").isEmpty());
    const TRun byID = List({"--team", "team-1", "--project", "app-shop", "--prototype", "proto-checkout"});
    ASSERT_EQ(byID.Code, 0) << byID.Out.toStdString();
    const nlohmann::json listed = Document(byID);
    // Exactly one entry is chosen: the one whose ID is proto-checkout, not the new prototype that
    // only bears that name.
    for (const auto& prototype : listed["prototypes"])
        EXPECT_EQ(prototype["chosen"] == true, prototype["id"] == "proto-checkout") << prototype.dump();
}

TEST_F(UploadTargetNames, ListAsJsonIsOneDocumentOfTheTreeWithNamesAndIds) {
    const TRun run = List({"--team", "team-1", "--project", "app-shop"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // A successful list must write nothing to stderr.
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    const nlohmann::json listed = Document(run);
    ASSERT_TRUE(listed.is_object()) << run.Out.toStdString();
    // Teams are compared whole, including their order and the chosen flag on each.
    EXPECT_EQ(listed["teams"], nlohmann::json::parse(R"([{"id": "team-1", "name": "Design team", "chosen": true},
                                                          {"id": "team-2", "name": "Second team", "chosen": false}])"));
    const nlohmann::json shop = {{"id", "app-shop"}, {"name", "Shop"}, {"type", "app"}, {"chosen", true}};
    // App sets carry children and no chosen flag; apps carry a chosen flag and no children.
    const nlohmann::json archive = {
        {"id", "set-1-1"},
        {"name", "Archive"},
        {"type", "app set"},
        {"children", {{{"id", "app-old"}, {"name", "Old shop"}, {"type", "app"}, {"chosen", false}}}}};
    const nlohmann::json webProjects = {
        {"id", "set-1"}, {"name", "Web projects"}, {"type", "app set"}, {"children", {shop, archive}}};
    ASSERT_TRUE(listed["apps"].is_array());
    // The set is searched for among the top-level entries instead of comparing the whole array.
    // Other top-level entries, such as Loose app, may therefore sit beside it in any order.
    EXPECT_NE(std::find(listed["apps"].begin(), listed["apps"].end(), webProjects), listed["apps"].end())
        << listed["apps"].dump(2);
    EXPECT_EQ(listed["app"], "app-shop");
    // No prototype was asked for, so both prototypes are listed with chosen set to false.
    EXPECT_EQ(listed["prototypes"], nlohmann::json::parse(R"([{"id": "proto-home", "name": "Home", "chosen": false},
                                                               {"id": "proto-checkout", "name": "Checkout",
                                                                "chosen": false}])"));
}
