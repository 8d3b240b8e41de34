/*
 * Unit tests for how the model types read JSON. They cover a project tree rebuilt from nested
 * "children" arrays with parent links and a depth cap, and the comparer that puts app sets first.
 * They also cover prototype fields that leave upload state alone, clearing of the user and preview
 * records, and the Korvel JSON helpers that turn absent, mistyped or out-of-range values into
 * empty or zero results. Each test builds its input with TJson::parse and checks only public
 * fields afterwards.
 */
#include "Korvel/JsonUtils.h"
#include "Model/PagoraTypes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

using Korvel::TJson;

TEST(PagoraLvProject, AppSetTreeWithParentLinksInArrayOrder) {
    const TJson json = TJson::parse(R"({"name":"Root","_id":"r","isAppSet":true,"children":[
        {"name":"App","_id":"a","isAppSet":false},
        {"name":"Set","_id":"s","isAppSet":true,"children":[{"name":"Deep","_id":"d"}]}]})");
    TPagoraLvProject root;
    root.ParseFromJson(json);
    EXPECT_EQ(root.Name, "Root");
    EXPECT_TRUE(root.IsAppSet);
    // Both children of the root are kept in array order, although only the second is itself an app
    // set. Each child's Parent points at the node whose parse created it.
    ASSERT_EQ(root.AppSets.size(), 2u);
    EXPECT_EQ(root.AppSets[0]->ID, "a");
    EXPECT_EQ(root.AppSets[0]->Parent, &root);
    const TPagoraLvProject& set = *root.AppSets[1];
    ASSERT_EQ(set.AppSets.size(), 1u);
    EXPECT_EQ(set.AppSets[0]->Name, "Deep");
    EXPECT_EQ(set.AppSets[0]->Parent, &set);
    EXPECT_EQ(set.Parent, &root);
    // Collapse is expected true for this nested set, whose JSON has no key of that name.
    EXPECT_TRUE(set.Collapse);
}

TEST(PagoraLvProject, ChildrenAreReplacedOnlyForAppSets) {
    TPagoraLvProject node;
    node.ParseFromJson(TJson::parse(R"({"isAppSet":true,"children":[{"_id":"1"},{"_id":"2"}]})"));
    ASSERT_EQ(node.AppSets.size(), 2u);
    // A second parse replaces the two earlier children instead of appending, so the count drops
    // from 2 to 1.
    node.ParseFromJson(TJson::parse(R"({"isAppSet":true,"children":[{"_id":"3"}]})"));
    ASSERT_EQ(node.AppSets.size(), 1u);
    EXPECT_EQ(node.AppSets[0]->ID, "3");
    // An app set whose JSON lacks "children" is cleared too, not left holding the previous child.
    node.ParseFromJson(TJson::parse(R"({"isAppSet":true})"));
    EXPECT_TRUE(node.AppSets.empty()) << "an app set without children ends empty";

    TPagoraLvProject app;
    // With isAppSet false the children array is ignored entirely.
    app.ParseFromJson(TJson::parse(R"({"isAppSet":false,"children":[{"_id":"x"}]})"));
    EXPECT_TRUE(app.AppSets.empty());
}

TEST(PagoraLvProject, AbsentOrMistypedKeysReadEmpty) {
    TPagoraLvProject node;
    // Every key has the wrong JSON type: a number for name, null for _id and the string "true" for
    // isAppSet. Each reads as empty or false instead of throwing.
    node.ParseFromJson(TJson::parse(R"({"name":5,"_id":null,"isAppSet":"true","children":7})"));
    EXPECT_EQ(node.Name, "");
    EXPECT_EQ(node.ID, "");
    EXPECT_FALSE(node.IsAppSet);
    // A children value that is an object rather than an array yields no children.
    node.ParseFromJson(TJson::parse(R"({"isAppSet":true,"children":{"not":"an array"}})"));
    EXPECT_TRUE(node.AppSets.empty());
}

TEST(PagoraLvProject, DeepNestingIsCutInsteadOfExhaustingTheStack) {
    // 200000 nested app sets are far more levels than recursion could follow. The walk below
    // counts how many levels survive and expects exactly MaxDepth.
    const int levels = 200000;
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += R"({"_id":"s","isAppSet":true,"children":[)";
    for (int i = 0; i < levels; ++i)
        text += "]}";
    TPagoraLvProject root;
    root.ParseFromJson(TJson::parse(text));
    int depth = 0;
    // Follows the first child down until a node has none, so depth counts edges, which is the
    // number of levels kept below the root.
    for (const TPagoraLvProject* node = &root; !node->AppSets.empty(); node = node->AppSets.front().get())
        ++depth;
    EXPECT_EQ(depth, TPagoraLvProject::MaxDepth);
}

TEST(PagoraLvProject, ComparerPutsAppSetsFirst) {
    std::vector<std::unique_ptr<TPagoraLvProject>> list;
    for (auto [name, isSet] : {std::pair{"A", false}, {"S", true}, {"B", false}}) {
        list.push_back(std::make_unique<TPagoraLvProject>());
        list.back()->Name = name;
        list.back()->IsAppSet = isSet;
    }
    // stable_sort keeps A before B because the comparer returns 0 for two plain projects, while S
    // moves to the front.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return ProjectTreeComparer(*a, *b) < 0; });
    EXPECT_EQ(list[0]->Name, "S");
    EXPECT_EQ(ProjectTreeComparer(*list[1], *list[2]), 0);
    // The comparer returns a signed value rather than -1/0/1: -2 for an app set against a plain
    // project and 2 the other way round.
    EXPECT_EQ(ProjectTreeComparer(*list[0], *list[1]), -2);
    EXPECT_EQ(ProjectTreeComparer(*list[1], *list[0]), 2);
}

TEST(PagoraPrototype, ParsesItsFieldsAndLeavesUploadStateAlone) {
    TPagoraPrototype p;
    // These three fields are set before parsing to show that ParseFromJson leaves them untouched.
    p.BaseHash = "HASH";
    p.TaskKey = "task";
    p.IsPartialUpdate = true;
    p.ParseFromJson(TJson::parse(R"({"name":"Proto","_id":"p1","state":3,"type":"sub-axure-app"})"));
    EXPECT_EQ(p.Name, "Proto");
    EXPECT_EQ(p.ID, "p1");
    EXPECT_EQ(p.State, 3);
    EXPECT_EQ(p.PrototypeType, "sub-axure-app");
    EXPECT_EQ(p.BaseHash, "HASH");
    EXPECT_EQ(p.TaskKey, "task");
    EXPECT_TRUE(p.IsPartialUpdate);
    // A later parse without "state" resets State to 0 instead of keeping 3.
    p.ParseFromJson(TJson::parse(R"({"name":"Other"})"));
    EXPECT_EQ(p.State, 0) << "no state reads as 0";
}

TEST(UserInfo, ClearAssignAndKeepEmail) {
    TUserInfo user;
    user.SetEmail("a@example.com");
    user.SetPassword("pw");
    user.SetToken("tok");
    TUserInfo copy;
    copy.Assign(user);
    EXPECT_EQ(copy.Email(), "a@example.com");
    EXPECT_EQ(copy.Token(), "tok");
    // ClearKeepEmail empties password and token but keeps the email. Clear further down empties
    // the email as well.
    copy.ClearKeepEmail();
    EXPECT_EQ(copy.Email(), "a@example.com");
    EXPECT_TRUE(copy.Password().isEmpty());
    EXPECT_TRUE(copy.Token().isEmpty());
    user.Clear();
    EXPECT_TRUE(user.Email().isEmpty());
}

TEST(PreviewInfo, ClearEmptiesEverything) {
    // The aggregate order is file name, URL, port, PID and the default-name flag.
    TPreviewInfo info{"Proto", "http://127.0.0.1", 32767, "42", true};
    info.Clear();
    EXPECT_TRUE(info.FilaName.isEmpty() && info.URL.isEmpty() && info.PID.isEmpty());
    EXPECT_EQ(info.Port, 0);
    EXPECT_FALSE(info.IsDefaultName);
}

TEST(JsonUtils, NumbersWrittenAsTextAndOtherShapes) {
    const TJson json = TJson::parse(R"({"a":"12","b":7.9,"c":"x","d":true,"o":{"k":1},"arr":[1]})");
    // The string "12" is read as the number 12, and 7.9 is truncated toward zero to 7.
    EXPECT_EQ(Korvel::JsonInt64(json, "a"), 12);
    EXPECT_EQ(Korvel::JsonInt64(json, "b"), 7);
    EXPECT_EQ(Korvel::JsonInt64(json, "c"), 0);
    EXPECT_EQ(Korvel::JsonInt64(json, "missing"), 0);
    EXPECT_TRUE(Korvel::JsonBool(json, "d"));
    EXPECT_EQ(Korvel::JsonObject(json, "o").size(), 1u);
    // JsonObject of an array-valued key gives an empty object, and JsonArray of a non-object JSON
    // gives an empty array.
    EXPECT_TRUE(Korvel::JsonObject(json, "arr").empty());
    EXPECT_EQ(Korvel::JsonArray(json, "arr").size(), 1u);
    EXPECT_TRUE(Korvel::JsonArray(TJson::array(), "x").empty()) << "not an object at all";
}

TEST(JsonUtils, NumbersOutsideTheIntegerRangeReadAsZero) {
    // All four values are doubles. Only a value inside the qint64 range converts, so 1e300 and
    // -1e19 read 0 while -9.2e18 converts by truncation.
    const TJson json = TJson::parse(R"({"big":1e300,"small":-1e19,"edge":9223372036854775807.0,"near":-9.2e18})");
    EXPECT_EQ(Korvel::JsonInt64(json, "big"), 0);
    EXPECT_EQ(Korvel::JsonInt64(json, "small"), 0);
    EXPECT_EQ(Korvel::JsonInt64(json, "edge"), 0) << "rounds up to 2^63";
    EXPECT_EQ(Korvel::JsonInt64(json, "near"), qint64(-9.2e18));
}
