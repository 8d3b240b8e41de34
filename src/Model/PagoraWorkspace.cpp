// The workspace and upload operations of the service client.
#include "Korvel/Downloader.h"
#include "Korvel/HttpUtils.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"

using Korvel::JsonArray;
using Korvel::JsonInt64;
using Korvel::JsonObject;
using Korvel::JsonString;
using Korvel::TJson;

namespace {

// "%s" markers of an endpoint replaced by the values, in order, unescaped.
QString Endpoint(QString pattern, std::initializer_list<QString> values) {
    // Each value replaces the first "%s" still left, so with the pattern "/t/%s/p/%s" and the
    // values {"7","9"} the result is "/t/7/p/9".
    for (const QString& value : values)
        pattern.replace(pattern.indexOf(QLatin1String("%s")), 2, value);
    return pattern;
}

// A depth-first search in list order that returns the first app, never an app set, whose ID
// matches. App sets are searched into even when their own ID matches.
TPagoraLvProject* FindIn(const TProjectList& list, const QString& id) {
    for (const auto& node : list) {
        if (!node->IsAppSet && node->ID == id)
            return node.get();
        if (TPagoraLvProject* found = FindIn(node->AppSets, id))
            return found;
    }
    return nullptr;
}

// Walks the whole tree and puts the project at the front of every app set whose ID is appSetID.
// Copies carry no children. When nothing matches, original keeps its node and the caller's pointer
// destroys it.
void InsertInto(TProjectList& list, const TPagoraLvProject& project, const QString& appSetID, bool& first,
                std::unique_ptr<TPagoraLvProject>& original) {
    for (const auto& node : list) {
        if (node->IsAppSet && node->ID == appSetID) {
            // The given node goes to the first match, copies to any further one.
            std::unique_ptr<TPagoraLvProject> child;
            if (first) {
                child = std::move(original);
                first = false;
            } else {
                child = std::make_unique<TPagoraLvProject>();
                child->Name = project.Name;
                child->ID = project.ID;
                child->IsAppSet = project.IsAppSet;
            }
            // Parent is not owned; it points at the app set that now holds the child.
            child->Parent = node.get();
            node->AppSets.insert(node->AppSets.begin(), std::move(child));
        }
        // The walk goes on below every node, so app sets nested inside a match are reached as
        // well.
        InsertInto(node->AppSets, project, appSetID, first, original);
    }
}

} // namespace

// The bearer token is read from FToken when the request is built. A later token change does not
// reach a request that was already created.
Korvel::THttpRequest* TPagoraModel::NewApiRequest(const QString& url, int method, bool sign) {
    Korvel::THttpRequest* request = NewRequest(url);
    request->SetMethod(Korvel::THttpMethod(method));
    request->SetBodyType(Korvel::btFormUrlencoded);
    request->SetSignatureMode(sign ? Korvel::smSignParameter : Korvel::smNone);
    request->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + FToken);
    return request;
}

// A transport failure and a body that is not a valid envelope both report the fixed message
// transportText. handle sees only parsed envelopes, so each handler must check "code" itself. An
// empty onFailure is allowed.
void TPagoraModel::Expect(Korvel::THttpRequest* request, int transportText, const TFailureProc& onFailure,
                          std::function<void(const TJson& envelope)> handle) {
    const auto failed = [onFailure, transportText] {
        if (onFailure)
            onFailure(LumiMessage(TLumiMessageID(transportText)));
    };
    request->SetSuccessProc([failed, handle](const QString& body) {
        TJson envelope;
        if (!ParseEnvelope(body, envelope))
            return failed();
        handle(envelope);
    });
    request->SetFailProc([failed](Korvel::THttpError) { failed(); });
}

void TPagoraModel::LoadTeams(std::function<void(const QList<TTeam>&)> onSuccess, TFailureProc onFailure) {
    auto* request = NewApiRequest(FLoadTeamsURL, Korvel::HmGET);
    Expect(request, msgTeamGetTeamInfoFailedHint, onFailure, [this, onSuccess, onFailure](const TJson& envelope) {
        // The list is emptied before the code is checked, so a refused answer leaves no teams.
        // CurrentTeam keeps its earlier value in that case.
        FTeamList.clear();
        if (JsonInt64(envelope, "code") != 0) {
            if (onFailure)
                onFailure(JsonString(envelope, "message"));
            return;
        }
        FTeamList = TeamsOfAnswer(envelope);
        // The first team is the default. A saved team ID overrides it only when one of the listed
        // teams has that ID: with teams [A, B] and B saved, B is chosen.
        CurrentTeam = FTeamList.isEmpty() ? TTeam() : FTeamList.first();
        const QString saved = AppOptions().Team()->TeamID;
        for (const TTeam& team : FTeamList)
            if (!saved.isEmpty() && team.ID == saved)
                CurrentTeam = team;
        if (onSuccess)
            onSuccess(FTeamList);
    });
    request->Start();
}

void TPagoraModel::LoadProjects(const QString& teamID, std::function<void(const TProjectList&)> onSuccess,
                                TFailureProc onFailure) {
    auto* request = NewApiRequest(Endpoint(FLoadProjectsURL, {teamID}), Korvel::HmGET);
    request->AddParameter(QStringLiteral("needAppSet"), QStringLiteral("true"));
    Expect(request, msgTeamGetProjectInfoFailedHint, onFailure, [this, onSuccess, onFailure](const TJson& envelope) {
        SetCurrentProject(nullptr); // the current app may be one of the nodes about to go
        // Nodes are freed here, which is why the current project was moved to the empty
        // placeholder just before.
        FProjectList.clear();
        if (JsonInt64(envelope, "code") != 0) {
            if (onFailure)
                onFailure(JsonString(envelope, "message"));
            return;
        }
        FProjectList = ProjectsOfAnswer(envelope);
        const QString saved = AppOptions().Project()->ProjectID;
        // A saved ID that no longer names an app gives nullptr from FindProject, which selects the
        // empty placeholder again.
        if (!saved.isEmpty())
            SetCurrentProject(FindProject(saved));
        if (onSuccess)
            onSuccess(FProjectList);
    });
    request->Start();
}

void TPagoraModel::LoadPrototypes(const QString& projectID, std::function<void(const TPrototypeList&)> onSuccess,
                                  TFailureProc onFailure) {
    auto* request = NewApiRequest(Endpoint(FLoadPrototypeURL, {projectID}), Korvel::HmGET);
    Expect(request, msgTeamGetProjectInfoFailedHint, onFailure, [this, onSuccess, onFailure](const TJson& envelope) {
        // FCurrentPrototype points into FPrototypeList, so it moves to the placeholder before the
        // list is freed.
        SetCurrentPrototype(nullptr);
        FPrototypeList.clear();
        if (JsonInt64(envelope, "code") != 0) {
            if (onFailure)
                onFailure(JsonString(envelope, "message"));
            return;
        }
        FPrototypeList = PrototypesOfAnswer(envelope);
        const QString saved = AppOptions().Project()->PrototypeID;
        // As with projects, a saved ID that is not found leaves the empty placeholder current.
        if (!saved.isEmpty())
            SetCurrentPrototype(FindPrototype(saved));
        if (onSuccess)
            onSuccess(FPrototypeList);
    });
    request->Start();
}

namespace {

// The handler of the operations whose success is payload "_id".
std::function<void(const TJson&)> IdHandler(std::function<void(const QString&)> onSuccess,
                                            TPagoraModel::TFailureProc onFailure) {
    // A code other than 0 reports the server's message. Otherwise the new object's ID is read from
    // payload "_id", which gives an empty text when that field is missing.
    return [onSuccess, onFailure](const TJson& envelope) {
        if (JsonInt64(envelope, "code") != 0) {
            if (onFailure)
                onFailure(JsonString(envelope, "message"));
        } else if (onSuccess) {
            onSuccess(JsonString(JsonObject(envelope, "payload"), "_id"));
        }
    };
}

} // namespace

void TPagoraModel::CreateProject(const QString& name, const QString& teamID, const QString& appSetID,
                                 std::function<void(const QString& id)> onSuccess, TFailureProc onFailure) {
    // Uses a PUT with three text form fields. appSetID is sent even when it is empty.
    auto* request = NewApiRequest(FCreateProjectURL, Korvel::HmPut);
    request->AddFormHeader(QStringLiteral("name"), name, Korvel::FhText);
    request->AddFormHeader(QStringLiteral("teamID"), teamID, Korvel::FhText);
    request->AddFormHeader(QStringLiteral("appSetID"), appSetID, Korvel::FhText);
    Expect(request, msgCreateProjectFailed, onFailure, IdHandler(onSuccess, onFailure));
    request->Start();
}

void TPagoraModel::CreatePrototype(const QString& name, const QString& projectID,
                                   std::function<void(const QString& id)> onSuccess, TFailureProc onFailure) {
    auto* request = NewApiRequest(Endpoint(FCreatePrototypeURL, {projectID}), Korvel::HmPut);
    request->AddFormHeader(QStringLiteral("name"), name, Korvel::FhText);
    Expect(request, msgCreatePrototypeFailed, onFailure, IdHandler(onSuccess, onFailure));
    request->Start();
}

void TPagoraModel::CheckPageHash(const QString& projectID, const QString& prototypeID, const QString& baseHash,
                                 const QString& pageHash, std::function<void(TCheckPageHashType)> onSuccess,
                                 TFailureProc onFailure) {
    auto* request = NewApiRequest(Endpoint(FCheckPageHashURL, {projectID, prototypeID}), Korvel::HmPut);
    // Unlike the other requests here, this one runs in the synchronous request mode.
    request->SetRequestMode(Korvel::dmSynchronize);
    request->AddFormHeader(QStringLiteral("basedClientHash"), baseHash, Korvel::FhText);
    request->AddFormHeader(QStringLiteral("pageClientHash"), pageHash, Korvel::FhText);
    Expect(request, msgCheckUpdateFailed, onFailure, [onSuccess, onFailure](const TJson& envelope) {
        if (JsonInt64(envelope, "code") != 0) {
            if (onFailure)
                onFailure(JsonString(envelope, "message"));
            return;
        }
        if (onSuccess)
            onSuccess(UploadModeOfAnswer(envelope));
    });
    request->Start();
}

void TPagoraModel::UploadZip(const QString& projectID, const QString& prototypeID, const QString& baseHash,
                             const QString& pageHash, const QString& fileName, const QString& deletePages,
                             bool isPartialUpdate, std::function<void(int percent)> onProgress,
                             std::function<void(const QString& body)> onSuccess, std::function<void()> onFailure) {
    // Built directly instead of through NewApiRequest, so it adds its own client and authorization
    // headers. onFailure receives no message.
    auto* upload = new Korvel::TFileUploader(Endpoint(FUploadZipURL, {projectID, prototypeID}));
    upload->AddHeader(QStringLiteral("X-LUMIVEX-APP"), ClientIdHeaderValue());
    upload->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + FToken);
    // 600000 ms is a ten-minute read timeout for a large archive.
    upload->SetReadTimeout(600000);
    upload->AddFormHeader(QStringLiteral("file"), fileName, Korvel::FhFile);
    // The optional fields are sent only when they carry something. pageClientHash is always sent.
    if (!baseHash.isEmpty())
        upload->AddFormHeader(QStringLiteral("basedClientHash"), baseHash, Korvel::FhText);
    if (!deletePages.isEmpty())
        upload->AddFormHeader(QStringLiteral("deleteFiles"), deletePages, Korvel::FhText);
    if (isPartialUpdate)
        upload->AddFormHeader(QStringLiteral("isPartialUpdate"), QStringLiteral("true"), Korvel::FhText);
    upload->AddFormHeader(QStringLiteral("pageClientHash"), pageHash, Korvel::FhText);
    upload->SetOnProgressProc(std::move(onProgress));
    // Passes the raw response body, not a parsed envelope, so checking the answer is left to the
    // caller.
    upload->SetOnComplete([onSuccess](Korvel::TDownloader* sender) {
        if (onSuccess)
            onSuccess(static_cast<Korvel::TFileUploader*>(sender)->Response());
    });
    upload->SetOnFailedProc(std::move(onFailure));
    upload->AddFreeNotifySelf(this);
    upload->Start();
}

void TPagoraModel::CheckUploadZipTask(const QString& projectID, const QString& taskKey,
                                      std::function<void(TCheckUploadZipTaskType)> onSuccess, TFailureProc onFailure) {
    // Required because the handler below calls onSuccess without testing it.
    Korvel::CheckPrecondition(bool(onSuccess), "CheckUploadZipTask needs its success callback");
    auto* request = NewApiRequest(Endpoint(FCheckUploadZipTaskURL, {projectID}), Korvel::HmGET);
    request->AddParameter(QStringLiteral("taskKey"), taskKey);
    Expect(request, msgCheckUpdateFailed, onFailure, [onSuccess, onFailure](const TJson& envelope) {
        // Code 2 means finished and code 0 means still processing. Any other code is a failure
        // that reports the envelope's message.
        if (const std::optional<TCheckUploadZipTaskType> state = TaskStateOfAnswer(envelope))
            onSuccess(*state);
        else if (onFailure)
            onFailure(JsonString(envelope, "message"));
    });
    request->Start();
}

void TPagoraModel::CheckPluginUpldate(std::function<void(TPluginUpdateType, const QString&)> onSuccess,
                                      TFailureProc onFailure) {
    auto* request = NewApiRequest(FCheckPluginUpdate, Korvel::HmGET);
    // The service decides about an update from the client's name, its version and the platform
    // name.
    request->AddParameter(QStringLiteral("name"), QLatin1String(TPagoraModel::ClientName));
    request->AddParameter(QStringLiteral("version"), QLatin1String(TPagoraModel::ClientVersion));
    request->AddParameter(QStringLiteral("platform"), Korvel::PlatformName());
    Expect(request, msgCheckUpdateFailed, onFailure, [onSuccess, onFailure](const TJson& envelope) {
        if (const auto update = UpdateOfAnswer(envelope)) {
            if (onSuccess)
                onSuccess(update->first, update->second);
        } else if (onFailure) {
            onFailure(JsonString(envelope, "message"));
        }
    });
    request->Start();
}

// ---------------------------------------------------------------- answers

QList<TTeam> TPagoraModel::TeamsOfAnswer(const TJson& envelope) {
    // The payload is an array of teams, each read from "name" and "id".
    QList<TTeam> teams;
    for (const TJson& team : JsonArray(envelope, "payload"))
        teams.append(TTeam{JsonString(team, "name"), JsonString(team, "id")});
    return teams;
}

TProjectList TPagoraModel::ProjectsOfAnswer(const TJson& envelope) {
    TProjectList projects;
    // Only the top level is sorted. Each node's children keep the order they were parsed in.
    for (const TJson& app : JsonArray(JsonObject(envelope, "payload"), "apps")) {
        auto node = std::make_unique<TPagoraLvProject>();
        node->ParseFromJson(app);
        projects.push_back(std::move(node));
    }
    // A stable sort moves app sets ahead of apps and keeps the server's order within each group.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const auto& a, const auto& b) { return ProjectTreeComparer(*a, *b) < 0; });
    return projects;
}

TPrototypeList TPagoraModel::PrototypesOfAnswer(const TJson& envelope) {
    TPrototypeList prototypes;
    for (const TJson& element : JsonArray(envelope, "payload")) {
        auto prototype = std::make_unique<TPagoraPrototype>();
        prototype->ParseFromJson(element);
        // Prototypes of any other type, or in any non-zero state, are dropped.
        if (prototype->PrototypeType == QLatin1String("sub-axure-app") && prototype->State == 0)
            prototypes.push_back(std::move(prototype));
    }
    return prototypes;
}

TCheckPageHashType TPagoraModel::UploadModeOfAnswer(const TJson& envelope) {
    const QString mode = JsonString(JsonObject(envelope, "payload"), "uploadMode");
    return mode == QLatin1String("full") ? chtFull : mode == QLatin1String("patch") ? chtPatch : chtNone;
}

std::optional<TCheckUploadZipTaskType> TPagoraModel::TaskStateOfAnswer(const TJson& envelope) {
    // "code" carries the task state here instead of only success or failure.
    switch (JsonInt64(envelope, "code")) {
    case 2:
        return uztFinished;
    case 0:
        return uztProcessing;
    default:
        return std::nullopt;
    }
}

std::optional<std::pair<TPluginUpdateType, QString>> TPagoraModel::UpdateOfAnswer(const TJson& envelope) {
    const qint64 code = JsonInt64(envelope, "code");
    // Code 0 means no update, and the server's message is passed along as the text.
    if (code == 0)
        return std::make_pair(utNone, JsonString(envelope, "message"));
    if (code != 1)
        return std::nullopt;
    const TJson& payload = JsonObject(envelope, "payload");
    const qint64 stars = JsonInt64(payload, "stars");
    // 1 star gives utNoraml, 3 gives utImportant, and 5 gives utForce. Any other count gives
    // utNone, but the download URL is still returned.
    const TPluginUpdateType type = stars == 1   ? utNoraml
                                   : stars == 3 ? utImportant
                                   : stars == 5 ? utForce
                                                : utNone;
    // Any code other than 0 or 1 has already returned nullopt, which the caller reports as a
    // failure.
    return std::make_pair(type, JsonString(payload, "downloadURL"));
}

// ---------------------------------------------------------------- tree

void TPagoraModel::AddAppSetProject(std::unique_ptr<TPagoraLvProject> project, const QString& appSetID) {
    // A null project changes nothing.
    if (!project)
        return;
    // The fields are copied before InsertInto can move the node away. Further matches are built
    // from this copy, so they never get the original's children.
    const TPagoraLvProject copy = [&] {
        TPagoraLvProject c;
        c.Name = project->Name;
        c.ID = project->ID;
        c.IsAppSet = project->IsAppSet;
        return c;
    }();
    // Shared through the recursion, so only the first match takes ownership of the given node.
    bool first = true;
    InsertInto(FProjectList, copy, appSetID, first, project);
}

// Finds apps only. An app set's ID gives nullptr.
TPagoraLvProject* TPagoraModel::FindProject(const QString& id) const {
    return FindIn(FProjectList, id);
}

// A linear search that returns the first prototype with that ID, or nullptr.
TPagoraPrototype* TPagoraModel::FindPrototype(const QString& id) const {
    for (const auto& prototype : FPrototypeList)
        if (prototype->ID == id)
            return prototype.get();
    return nullptr;
}

void TPagoraModel::SetCurrentProject(TPagoraLvProject* project) {
    // A null pointer selects a fresh, empty placeholder owned by the model, so FCurrentProject is
    // never null afterwards. Each null call replaces the placeholder, so pointers to the old one
    // dangle.
    if (!project) {
        FEmptyProject = std::make_unique<TPagoraLvProject>();
        project = FEmptyProject.get();
    }
    FCurrentProject = project;
}

void TPagoraModel::SetCurrentPrototype(TPagoraPrototype* prototype) {
    // Same rule as SetCurrentProject: a null pointer gives a fresh empty placeholder, and the old
    // one is freed.
    if (!prototype) {
        FEmptyPrototype = std::make_unique<TPagoraPrototype>();
        prototype = FEmptyPrototype.get();
    }
    FCurrentPrototype = prototype;
}
