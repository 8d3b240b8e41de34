/*
 * Reads service answers into the model types: a project node reads its name, ID and app-set flag,
 * and an app set rebuilds its children recursively, each child pointing back to it; a prototype
 * reads four fields.
 */
#include "Model/PagoraTypes.h"

using Korvel::JsonArray;
using Korvel::JsonBool;
using Korvel::JsonInt64;
using Korvel::JsonString;

void TUserInfo::Clear() {
    FEmail.clear();
    ClearKeepEmail();
}

void TUserInfo::ClearKeepEmail() {
    FPassword.clear();
    FToken.clear();
}

void TUserInfo::Assign(const TUserInfo& source) {
    FEmail = source.FEmail;
    FPassword = source.FPassword;
    FToken = source.FToken;
}

void TPagoraLvProject::ParseFromJson(const Korvel::TJson& json, int depth) {
    Name = JsonString(json, "name");
    ID = JsonString(json, "_id");
    IsAppSet = JsonBool(json, "isAppSet");
    // An app returns here with its child list left as it was.
    if (!IsAppSet)
        return;
    // Children are dropped before the depth check, so a too-deep app set ends up empty.
    AppSets.clear();
    if (depth >= MaxDepth)
        return;
    for (const Korvel::TJson& element : JsonArray(json, "children")) {
        auto child = std::make_unique<TPagoraLvProject>();
        child->ParseFromJson(element, depth + 1);
        child->Parent = this;
        AppSets.push_back(std::move(child));
    }
}

int ProjectTreeComparer(const TPagoraLvProject& a, const TPagoraLvProject& b) {
    if (a.IsAppSet == b.IsAppSet)
        return 0;
    // -2 when only a is an app set, so a test of "< 0" puts app sets first.
    return a.IsAppSet ? -2 : 2;
}

void TPagoraPrototype::ParseFromJson(const Korvel::TJson& json) {
    Name = JsonString(json, "name");
    ID = JsonString(json, "_id");
    State = qint32(JsonInt64(json, "state"));
    PrototypeType = JsonString(json, "type");
}
