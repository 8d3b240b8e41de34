// The service's answers are outside input: any body, read as the client's
// operations read it (sign-in and user info, teams, the app tree, prototype
// lists, the created id, the upload check, the processing task, the update
// check), must give a result without crashing and without an exception: the
// readers run inside request callbacks, which nothing may leave by throwing.
// What they give keeps the rules the views rely on.
#include "Korvel/JsonUtils.h"
#include "Model/Pagora.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <set>

using Korvel::TJson;

namespace {

void CheckTree(const TProjectList& list, const TPagoraLvProject* parent, std::set<QString>& appIds) {
    bool appSeen = false;
    for (const auto& node : list) {
        if (!node || node->Parent != parent)
            std::abort();
        // App sets come first at every level that was sorted (the top one).
        if (!parent && node->IsAppSet && appSeen)
            std::abort();
        appSeen = appSeen || !node->IsAppSet;
        if (!node->IsAppSet) {
            if (!node->AppSets.empty())
                std::abort();
            appIds.insert(node->ID);
        }
        CheckTree(node->AppSets, node.get(), appIds);
    }
}

void ReadAnswer(const TJson& envelope) {
    const qint64 code = Korvel::JsonInt64(envelope, "code");
    Korvel::JsonString(envelope, "message");
    const TJson& payload = Korvel::JsonObject(envelope, "payload");

    // Sign-in takes the token from the payload, user info gets it from the caller.
    const QString token = Korvel::JsonString(payload, "token");
    if (TPagoraModel::UserInfoFromPayload(payload, token)->Token != token)
        std::abort();

    TPagoraModel::TeamsOfAnswer(envelope);

    static TPagoraModel model;
    model.SetCurrentProject(nullptr);
    model.ProjectList() = TPagoraModel::ProjectsOfAnswer(envelope);
    std::set<QString> appIds;
    CheckTree(model.ProjectList(), nullptr, appIds);
    for (const QString& id : appIds) {
        const TPagoraLvProject* found = model.FindProject(id);
        if (!found || found->ID != id || found->IsAppSet)
            std::abort();
    }
    // A new app goes into the app set the answer names first, as after creating one.
    if (!model.ProjectList().empty()) {
        auto created = std::make_unique<TPagoraLvProject>();
        created->ID = QStringLiteral("created");
        model.AddAppSetProject(std::move(created), model.ProjectList().front()->ID);
        std::set<QString> ignored;
        CheckTree(model.ProjectList(), nullptr, ignored);
    }

    model.SetCurrentPrototype(nullptr);
    model.PrototypeList() = TPagoraModel::PrototypesOfAnswer(envelope);
    for (const auto& prototype : model.PrototypeList())
        if (prototype->State != 0 || prototype->PrototypeType != QLatin1String("sub-axure-app") ||
            model.FindPrototype(prototype->ID) == nullptr)
            std::abort();

    Korvel::JsonString(payload, "_id");
    TPagoraModel::UploadModeOfAnswer(envelope);
    if (TPagoraModel::TaskStateOfAnswer(envelope).has_value() != (code == 0 || code == 2))
        std::abort();
    if (TPagoraModel::UpdateOfAnswer(envelope).has_value() != (code == 0 || code == 1))
        std::abort();
    // The upload's own answer: its task key.
    Korvel::JsonString(payload, "taskKey");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The transport decodes a body as UTF-8 unless the answer names another charset.
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        TJson envelope;
        if (!TPagoraModel::ParseEnvelope(body, envelope))
            return 0;
        ReadAnswer(envelope);
    } catch (...) {
        std::abort();
    }
    return 0;
}
