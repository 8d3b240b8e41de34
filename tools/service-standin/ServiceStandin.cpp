#include "service-standin/ServiceStandin.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>
#include <zip.h>

using nlohmann::json;
using nlohmann::ordered_json;

namespace StandIn {

namespace {

// Route accepts a request only when the client header begins with this text; anything after the
// "|" is not checked.
const char* const ClientIdPrefix = "pagora-for-axure|";
// Type given to prototypes that the seed or the new-empty route creates without an explicit type.
const char* const AxureType = "sub-axure-app";
// Marks an answer that is to trickle, between the fault and the answer's sending.
const char* const DripHeader = "X-Standin-Drip";

// MD5 of the raw bytes as upper-case hexadecimal; used for the request signature, the base hash of
// a full archive and the per-file digests in State.
std::string Md5Upper(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

// A seeded account; Teams lists the team ids it may see, and Token is the bearer token UserOfToken
// matches.
struct TUser {
    long long ID = 0;
    std::string Email, Mobile, Password, Token, DefaultTeamID;
    std::vector<std::string> Teams;
};

struct TTeam {
    std::string ID, Name;
};

// An app or an app set; top-level nodes belong to a team.
struct TNode {
    // TeamID is only set on top-level nodes; nested apps and sets find their team through TopOf.
    std::string ID, Name, TeamID;
    bool IsAppSet = false;
    std::vector<TNode> Children;
};

struct TPrototype {
    std::string ID, Name, Type = AxureType;
    int State = 0;
    // What the service holds: the files of the last archives applied, the
    // base hash (MD5 of the last full archive) and the client's page hash.
    std::map<std::string, std::string> Files;
    // BaseHash stays empty until the first full upload, which is why check-axure answers "full"
    // and a partial upload is refused before then.
    std::string BaseHash, PageHash;
    // Count of accepted uploads, full or partial, shown by State.
    int Uploads = 0;
};

// An upload task created by UploadAxure; Polls counts how often get-axure asked about it.
struct TTask {
    std::string AppID, PrototypeID;
    int Polls = 0;
};

struct TFault {
    // HTTP status to answer with when no drop, envelope code or malformed body takes precedence; 0
    // means none.
    int Status = 0;
    // Answer with a body that is not JSON, under a JSON content type.
    bool Malformed = false;
    // Send a truncated body and close the connection; also forced when a held request sees the
    // server stop.
    bool Drop = false;
    // Sleep before answering; with no other effect the request then goes on to its normal route.
    int DelayMs = 0;
    int Remaining = -1; // requests it still applies to; -1: every one
    bool Hold = false;  // the request waits for POST /standin/release
    int DripMs = 0;     // the answer's body goes out one byte every DripMs
    int EnvelopeCode = 0; // answer {"code": N, "message": ...} with status 200
    std::string Message;
};

// Missing keys and non-string values both give an empty string, so a seed with a numeric "_id"
// reads as having none.
std::string Str(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Recursively builds the app tree; a node without "_id" at any depth throws, aborting the whole
// seed load and the constructor.
TNode ParseNode(const json& j) {
    TNode node;
    node.ID = Str(j, "_id");
    node.Name = Str(j, "name");
    node.TeamID = Str(j, "teamID");
    node.IsAppSet = j.value("isAppSet", false);
    // An id is required because FindNode, TopOf and the prototype map all key on it.
    if (node.ID.empty())
        throw std::runtime_error("seed: an app without \"_id\"");
    for (const json& child : j.value("children", json::array()))
        node.Children.push_back(ParseNode(child));
    return node;
}

// Omits TeamID, so the API's app lists show no team on any node; State adds it for top-level nodes
// only.
ordered_json NodeJson(const TNode& node) {
    // Ordered JSON keeps the keys in this order in the output.
    ordered_json out = {{"_id", node.ID}, {"name", node.Name}, {"isAppSet", node.IsAppSet}};
    ordered_json children = ordered_json::array();
    for (const TNode& child : node.Children)
        children.push_back(NodeJson(child));
    out["children"] = children;
    return out;
}

// Depth-first search returning the first node with the id; the pointer stays valid only until the
// vector holding that node is changed.
TNode* FindNode(std::vector<TNode>& nodes, const std::string& id) {
    for (TNode& node : nodes) {
        if (node.ID == id)
            return &node;
        if (TNode* found = FindNode(node.Children, id))
            return found;
    }
    return nullptr;
}

// The top-level node whose subtree holds id.
const TNode* TopOf(const std::vector<TNode>& tops, const std::string& id) {
    // Each top is copied into a one-element vector so the non-const FindNode can search its
    // subtree; the pointer returned is into tops, not the copy.
    for (const TNode& top : tops) {
        std::vector<TNode> one{top};
        if (FindNode(one, id))
            return &top;
    }
    return nullptr;
}

// Entries of a ZIP archive held in memory; false when it is not a readable archive.
bool ReadZip(const std::string& bytes, std::map<std::string, std::string>& files, std::string& why) {
    // libzip reports open failures through this error object; it is finalized on every path.
    zip_error_t error;
    zip_error_init(&error);
    // freep 0: the source does not own the bytes, so bytes must outlive the archive, which it does
    // within this call.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        why = zip_error_strerror(&error);
        zip_error_fini(&error);
        return false;
    }
    // ZIP_CHECKCONS makes libzip check the archive's consistency, so a truncated or damaged upload
    // fails here with a message.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        why = zip_error_strerror(&error);
        // On open failure the source is still ours to free; on success the archive owns it and
        // zip_discard frees it.
        zip_source_free(source);
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // The first unreadable entry stops the loop; entries read before it stay in files even though
    // false is returned.
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !stat.name) {
            ok = false;
            break;
        }
        const std::string name = stat.name;
        // Directory entries are skipped, so the map only ever holds files.
        if (name.empty() || name.back() == '/')
            continue;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            ok = false;
            break;
        }
        std::string content(size_t(stat.size), '\0');
        // A zero-length entry is stored as an empty string without reading; a short read marks the
        // archive unreadable.
        const zip_int64_t read = content.empty() ? 0 : zip_fread(file, content.data(), content.size());
        zip_fclose(file);
        if (read != zip_int64_t(content.size()))
            ok = false;
        else
            files[name] = std::move(content);
    }
    if (!ok)
        why = "an entry cannot be read";
    zip_discard(archive);
    return ok;
}

// The pages named by "deleteFiles". The client sends the JSON object
// {"listHelper":[n],"items":[names]}; a plain JSON array of names, or names
// separated by commas or line breaks, are accepted too.
std::vector<std::string> DeletedPages(const std::string& text) {
    // Example: {"listHelper":[1],"items":["Home"]} gives ["Home"], ["A",""] gives ["A"], and "A,
    // B\nC" is not JSON so it gives ["A","B","C"].
    std::vector<std::string> names;
    // Parsing without exceptions yields a discarded value for non-JSON text, which is neither
    // object nor array, so it falls through to splitting.
    const json parsed = json::parse(text, nullptr, false);
    const json* list = nullptr;
    if (parsed.is_object() && parsed.contains("items") && parsed["items"].is_array())
        list = &parsed["items"];
    else if (parsed.is_array())
        list = &parsed;
    // Only string items that are not empty are kept; numbers or nested values in the list are
    // ignored.
    if (list) {
        for (const json& item : *list)
            if (item.is_string() && !item.get<std::string>().empty())
                names.push_back(item.get<std::string>());
        return names;
    }
    // Empty text, which is what a missing "deleteFiles" field gives, yields no names.
    const QStringList parts =
        QString::fromStdString(text).split(QRegularExpression(QStringLiteral("[,\r\n]")), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            names.push_back(part.trimmed().toStdString());
    return names;
}

// A page "P" is the entry "P" itself, "P.html", and everything below "files/P/".
void RemovePage(std::map<std::string, std::string>& files, const std::string& page) {
    // Example: page "Home" removes "Home", "Home.html" and "files/Home/a.png" but keeps
    // "files/HomePage/a.png", because the folder prefix ends with "/".
    const std::string folder = "files/" + page + "/";
    for (auto it = files.begin(); it != files.end();) {
        const std::string& name = it->first;
        // rfind with position 0 only tests for a prefix.
        if (name == page || name == page + ".html" || name.rfind(folder, 0) == 0)
            it = files.erase(it);
        else
            ++it;
    }
}

// The service's answer shape; code 0 means success, and the HTTP status stays 200 for failures
// too.
ordered_json Envelope(int code, const ordered_json& payload, const std::string& message) {
    return ordered_json{{"code", code}, {"payload", payload}, {"message", message}};
}

ordered_json Ok(const ordered_json& payload = ordered_json::object()) {
    return Envelope(0, payload, "ok");
}

ordered_json Fail(int code, const std::string& message) {
    return Envelope(code, ordered_json::object(), message);
}

// A text field of a url-encoded or multipart body.
std::string Field(const httplib::Request& req, const char* name) {
    // A multipart part wins over a url-encoded or query parameter of the same name.
    if (req.has_file(name))
        return req.get_file_value(name).content;
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// Lets UploadAxure tell a missing field from one sent empty.
bool HasField(const httplib::Request& req, const char* name) {
    return req.has_file(name) || req.has_param(name);
}

// A file of the prototype's tree; the bare address shows its start page.
const std::string* PrototypeFile(const TPrototype& prototype, const std::string& name) {
    // An empty name, the address ending in "/", tries "start.html" and then "index.html"; a given
    // name must match a stored entry exactly.
    for (const std::string& candidate :
         name.empty() ? std::vector<std::string>{"start.html", "index.html"} : std::vector<std::string>{name}) {
        const auto it = prototype.Files.find(candidate);
        if (it != prototype.Files.end())
            return &it->second;
    }
    return nullptr;
}

// Suffix lookup is case-sensitive and uses only the last dot: "logo.PNG" and "a.tar.gz" both get
// application/octet-stream.
std::string ContentTypeOf(const std::string& name) {
    static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                             {".js", "application/javascript; charset=utf-8"},
                                                             {".css", "text/css; charset=utf-8"},
                                                             {".png", "image/png"},
                                                             {".jpg", "image/jpeg"},
                                                             {".gif", "image/gif"},
                                                             {".svg", "image/svg+xml"},
                                                             {".xml", "application/xml"}};
    const size_t dot = name.rfind('.');
    const auto it = dot == std::string::npos ? types.end() : types.find(name.substr(dot));
    return it == types.end() ? "application/octet-stream" : it->second;
}

} // namespace

// State behind TServiceStandin; all fields from Lock down are guarded by Lock, which Route holds
// for the whole of each handler.
struct TServiceStandin::TImpl {
    TServiceStandinOptions Options;
    // Held through the base type so routes and start/stop code are the same for both servers.
    std::unique_ptr<httplib::Server> Server; // an SSLServer when a certificate is given
    std::thread Thread;
    // Atomic so Port can read it without taking Lock.
    std::atomic<int> BoundPort{0};

    mutable std::mutex Lock;
    std::vector<TUser> Users;
    std::vector<TTeam> Teams;
    std::vector<TNode> Apps;
    std::map<std::string, std::vector<TPrototype>> Prototypes;
    std::map<std::string, TTask> Tasks;
    std::vector<ordered_json> Feedback;
    std::map<std::string, TFault> Faults;
    // Shared counter for every generated id: after "task-1" the next new app is "app-2", never
    // "app-1".
    int NextID = 1;
    // Held requests wait until a release or the server's stop.
    std::condition_variable HoldChanged;
    // Number of requests currently waiting in WaitForRelease, reported as heldRequests.
    int Held = 0;
    // Each release bumps this; a waiter is freed once it differs from the value seen when it
    // started waiting.
    unsigned ReleaseGeneration = 0;
    // Set by Stop and cleared by Start; waits in WaitForRelease and PauseWhileRunning end when it
    // becomes true.
    bool Stopping = false;

    // Who a route lets in.
    enum TAccess { acAnyone, acClient, acUser, acSigned };
    using THandler = std::function<ordered_json(const httplib::Request&, const httplib::Match&, TUser*)>;

    void LoadSeed(const std::string& text);
    void AddRoutes();
    void Route(const char* method, const std::string& pattern, TAccess access, THandler handler);
    bool SignatureValid(const httplib::Request& req) const;
    TUser* UserOfToken(const httplib::Request& req);
    TPrototype* FindPrototype(const std::string& appID, const std::string& prototypeID);
    bool UserHasTeam(const TUser& user, const std::string& teamID) const;
    bool UserHasApp(const TUser& user, const std::string& appID) const;
    std::string NewID(const char* prefix) { return prefix + std::to_string(NextID++); }
    ordered_json State() const;
    bool ApplyFault(const httplib::Request& req, httplib::Response& res);
    // Turns an answer marked by ApplyFault into one that trickles.
    void Drip(httplib::Response& res);
    // False when the server stops first.
    bool PauseWhileRunning(int ms);
    // False when the server stops instead.
    bool WaitForRelease();
    // Frees every request held at this moment; requests held afterwards wait for the next release.
    void ReleaseHeld();

    ordered_json SignIn(const httplib::Request& req);
    ordered_json UploadAxure(const httplib::Request& req, const std::string& appID, const std::string& prototypeID);
};

// Fills the tables in seed order; ids are not checked for duplicates, so lookups use the first
// match.
void TServiceStandin::TImpl::LoadSeed(const std::string& text) {
    const json seed = json::parse(text, nullptr, false);
    if (!seed.is_object())
        throw std::runtime_error("seed: not a JSON object");
    for (const json& u : seed.value("users", json::array())) {
        TUser user;
        // A user without "id" gets 0, and then the default token "token-0".
        user.ID = u.value("id", 0LL);
        user.Email = Str(u, "email");
        user.Mobile = Str(u, "mobile");
        user.Password = Str(u, "password");
        user.Token = Str(u, "token");
        user.DefaultTeamID = Str(u, "defaultTeamID");
        // Every team id must be a JSON string; get<std::string> throws otherwise.
        for (const json& team : u.value("teams", json::array()))
            user.Teams.push_back(team.get<std::string>());
        if (user.Token.empty())
            user.Token = "token-" + std::to_string(user.ID);
        Users.push_back(user);
    }
    for (const json& t : seed.value("teams", json::array()))
        Teams.push_back(TTeam{Str(t, "id"), Str(t, "name")});
    for (const json& a : seed.value("apps", json::array()))
        Apps.push_back(ParseNode(a));
    const json prototypesSeed = seed.value("prototypes", json::object());
    // Prototype lists are keyed by app id without checking that the app exists in the tree.
    for (const auto& [appID, list] : prototypesSeed.items()) {
        auto& prototypes = Prototypes[appID];
        for (const json& p : list) {
            TPrototype prototype;
            prototype.ID = Str(p, "_id");
            prototype.Name = Str(p, "name");
            prototype.State = p.value("state", 0);
            // Only a present "type" key overrides the default; a non-string value makes the type
            // empty.
            if (p.contains("type"))
                prototype.Type = Str(p, "type");
            prototypes.push_back(prototype);
        }
    }
}

// The header must start exactly with "Bearer " and carry a non-empty token; the first user with
// that token is returned.
TUser* TServiceStandin::TImpl::UserOfToken(const httplib::Request& req) {
    const std::string value = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (value.rfind(prefix, 0) != 0 || value.size() == prefix.size())
        return nullptr;
    const std::string token = value.substr(prefix.size());
    for (TUser& user : Users)
        if (user.Token == token)
            return &user;
    return nullptr;
}

// The signature covers the query parameters (GET, PUT, DELETE) or the form
// fields (POST), "sign" excepted: their "name=value" texts sorted by UTF-16
// code units, joined by "&", then "&key=" and the shared secret; MD5 in
// upper-case hexadecimal.
bool TServiceStandin::TImpl::SignatureValid(const httplib::Request& req) const {
    // Example: nonceStr=abc, a=1, sign=S gives the sorted texts "a=1" and "nonceStr=abc", hashed
    // as "a=1&nonceStr=abc&key=" plus the secret; S must equal that MD5.
    httplib::Params params;
    if (req.method == "POST") {
        // For a multipart POST only parts without a filename count, so an uploaded file is outside
        // the signature.
        if (!req.files.empty()) {
            for (const auto& [name, part] : req.files)
                if (part.filename.empty())
                    params.emplace(name, part.content);
        } else {
            httplib::detail::parse_query_text(req.body, params);
        }
    } else {
        // Query parameters come from the raw target, so the values are taken as parse_query_text
        // decodes them.
        const auto query = req.target.find('?');
        if (query != std::string::npos)
            httplib::detail::parse_query_text(req.target.substr(query + 1), params);
    }
    const auto nonce = params.find("nonceStr");
    const auto sign = params.find("sign");
    // A request needs a non-empty nonceStr and exactly one sign parameter; repeated signs are
    // refused.
    if (nonce == params.end() || nonce->second.empty() || sign == params.end() || params.count("sign") != 1)
        return false;
    QStringList texts;
    for (const auto& [name, value] : params)
        if (name != "sign")
            texts << QString::fromStdString(name + "=" + value);
    // QString ordering compares UTF-16 code units, matching the documented sort.
    std::sort(texts.begin(), texts.end());
    const QString source = texts.join(QLatin1Char('&')) + QStringLiteral("&key=") + QStringLiteral(PAGORA_SIGN_SECRET);
    return Md5Upper(source.toUtf8().toStdString()) == sign->second;
}

bool TServiceStandin::TImpl::UserHasTeam(const TUser& user, const std::string& teamID) const {
    return std::find(user.Teams.begin(), user.Teams.end(), teamID) != user.Teams.end();
}

// An app nested in sets inherits access from its top-level node's team.
bool TServiceStandin::TImpl::UserHasApp(const TUser& user, const std::string& appID) const {
    const TNode* top = TopOf(Apps, appID);
    return top && UserHasTeam(user, top->TeamID);
}

TPrototype* TServiceStandin::TImpl::FindPrototype(const std::string& appID, const std::string& prototypeID) {
    const auto it = Prototypes.find(appID);
    if (it == Prototypes.end())
        return nullptr;
    for (TPrototype& prototype : it->second)
        if (prototype.ID == prototypeID)
            return &prototype;
    return nullptr;
}

// Returns true when the fault produced the whole answer and routing must stop; false lets the
// request reach its route, after any hold or delay.
bool TServiceStandin::TImpl::ApplyFault(const httplib::Request& req, httplib::Response& res) {
    TFault fault;
    bool found = false;
    {
        // Lock is released before holding or sleeping, because WaitForRelease takes the same mutex
        // and Route needs it to answer.
        std::lock_guard<std::mutex> lock(Lock);
        auto match = Faults.end();
        for (auto it = Faults.begin(); it != Faults.end(); ++it)
            if (req.path.rfind(it->first, 0) == 0)
                match = it; // the longest matching prefix wins: the map is ordered
        // Example: with faults on "/v1" and "/v1/app", a request to "/v1/app/x" matches both;
        // "/v1/app" sorts later, so the loop keeps it.
        if (match != Faults.end()) {
            fault = match->second;
            found = true;
            // A count of 2 serves two requests and is then erased; a count of -1 is never
            // decremented.
            if (match->second.Remaining > 0 && --match->second.Remaining == 0)
                Faults.erase(match);
        }
    }
    if (!found)
        return false;
    if (fault.Hold && !WaitForRelease())
        fault.Drop = true; // a server that stops never answers
    if (fault.DripMs > 0 && !fault.Drop)
        res.set_header(DripHeader, std::to_string(fault.DripMs)); // read back once the answer is made
    if (fault.DelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.DelayMs));
    if (fault.Drop) {
        // The declared length is larger than what is sent, so the client sees an answer cut short.
        res.set_content_provider(100000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0)
                return false; // the connection closes half way through the body
            // This first chunk is a JSON prefix that never closes.
            const std::string part = R"({"code":0,"payload":)";
            return sink.write(part.data(), part.size());
        });
        return true;
    }
    // Precedence when several are set: drop, then envelope code, then malformed body, then status.
    if (fault.EnvelopeCode != 0) {
        res.set_content(ordered_json{{"code", fault.EnvelopeCode}, {"payload", nullptr}, {"message", fault.Message}}.dump(),
                        "application/json; charset=utf-8");
        return true;
    }
    if (fault.Malformed) {
        res.set_content("<html>this is not JSON", "application/json");
        return true;
    }
    if (fault.Status > 0) {
        res.status = fault.Status;
        res.set_content("injected status " + std::to_string(fault.Status), "text/plain");
        return true;
    }
    return false; // only a delay
}

// Runs after every routed answer; it only acts on answers that ApplyFault marked with the drip
// header.
void TServiceStandin::TImpl::Drip(httplib::Response& res) {
    if (!res.has_header(DripHeader))
        return;
    // The header is removed so the client never sees it.
    const int ms = std::stoi(res.get_header_value(DripHeader));
    res.headers.erase(DripHeader);
    const std::string type = res.get_header_value("Content-Type");
    // Erased so the type is not sent twice once the content provider sets it again.
    res.headers.erase("Content-Type");
    // The body is moved into shared storage that the provider lambda keeps alive after this call
    // returns.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    res.set_content_provider(body->size(), type.empty() ? "text/plain" : type,
                             [this, body, ms](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first byte goes out at once; each later byte waits ms, so a
                                 // 5-byte body at 100 ms takes about 400 ms.
                                 if (offset > 0 && !PauseWhileRunning(ms))
                                     return false; // a server that stops drops the connection
                                 return sink.write(body->data() + offset, 1);
                             });
}

// wait_for with a predicate returns whether Stopping became true, hence the negation.
bool TServiceStandin::TImpl::PauseWhileRunning(int ms) {
    std::unique_lock<std::mutex> lock(Lock);
    return !HoldChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Stopping; });
}

// Called without Lock held; the wait releases Lock so other requests and the release route can
// proceed.
bool TServiceStandin::TImpl::WaitForRelease() {
    std::unique_lock<std::mutex> lock(Lock);
    const unsigned generation = ReleaseGeneration;
    ++Held;
    // The predicate guards against spurious wakeups and notifications meant for drips.
    HoldChanged.wait(lock, [&] { return Stopping || ReleaseGeneration != generation; });
    --Held;
    return !Stopping;
}

void TServiceStandin::TImpl::ReleaseHeld() {
    {
        std::lock_guard<std::mutex> lock(Lock);
        ++ReleaseGeneration;
    }
    // Notifying after unlocking lets the woken waiters take Lock at once.
    HoldChanged.notify_all();
}

// Wraps a handler with the access checks and envelope output; any method other than GET or PUT is
// registered as POST.
void TServiceStandin::TImpl::Route(const char* method, const std::string& pattern, TAccess access, THandler handler) {
    auto wrapped = [this, access, handler](const httplib::Request& req, httplib::Response& res) {
        const auto answer = [&res](const ordered_json& envelope) {
            res.set_content(envelope.dump(), "application/json; charset=utf-8");
        };
        // Held for the checks and the whole handler, so handlers read and change the tables
        // without locking themselves.
        std::lock_guard<std::mutex> lock(Lock);
        // Every access level except acAnyone needs the client header; failures are answered as
        // envelopes with HTTP status 200.
        if (access != acAnyone && req.get_header_value("X-LUMIVEX-APP").rfind(ClientIdPrefix, 0) != 0)
            return answer(Fail(401, "Unknown client: the X-LUMIVEX-APP header is missing or wrong"));
        TUser* user = nullptr;
        // acUser and acSigned both need a known bearer token; only acSigned also checks the
        // signature.
        if (access == acUser || access == acSigned) {
            user = UserOfToken(req);
            if (!user)
                return answer(Fail(401, "Not signed in: the token is missing or unknown"));
        }
        if (access == acSigned && !SignatureValid(req))
            return answer(Fail(403, "Invalid signature"));
        // The handler's user is non-null exactly for acUser and acSigned routes.
        answer(handler(req, req.matches, user));
    };
    const std::string m = method;
    if (m == "GET")
        Server->Get(pattern, wrapped);
    else if (m == "PUT")
        Server->Put(pattern, wrapped);
    else
        Server->Post(pattern, wrapped);
}

// The account field is matched against email or mobile; an empty account never matches, so users
// without a mobile cannot be reached by leaving it blank.
ordered_json TServiceStandin::TImpl::SignIn(const httplib::Request& req) {
    const std::string account = Field(req, "email"), password = Field(req, "password");
    for (const TUser& user : Users) {
        const bool named = !account.empty() && (account == user.Email || account == user.Mobile);
        if (named && password == user.Password)
            return Ok(
                {{"token", user.Token},
                 {"user", {{"id", user.ID}, {"email", user.Email}, {"defaultPagoraTeamID", user.DefaultTeamID}}}});
    }
    return Fail(1, "Incorrect account or password");
}

// Called with Lock held by Route; on any failure the prototype's files and hashes are left
// unchanged.
ordered_json TServiceStandin::TImpl::UploadAxure(const httplib::Request& req, const std::string& appID,
                                                 const std::string& prototypeID) {
    TPrototype* prototype = FindPrototype(appID, prototypeID);
    if (!prototype)
        return Fail(404, "Prototype not found");
    // The field must be a file part with a filename; a plain text field named "file" is refused.
    if (!req.has_file("file") || req.get_file_value("file").filename.empty())
        return Fail(1, "No archive in field \"file\"");
    const std::string& bytes = req.get_file_value("file").content;
    std::map<std::string, std::string> entries;
    std::string why;
    if (!ReadZip(bytes, entries, why))
        return Fail(1, "The archive cannot be read: " + why);
    // Only the exact text "true" selects a partial update; anything else replaces all files.
    const bool partial = Field(req, "isPartialUpdate") == "true";
    if (partial) {
        if (prototype->BaseHash.empty())
            return Fail(1, "A partial update needs a full upload first");
        // The base hash is compared only when the field is sent, so a partial update without it is
        // applied to whatever base is stored.
        if (HasField(req, "basedClientHash") && Field(req, "basedClientHash") != prototype->BaseHash)
            return Fail(1, "The partial update is based on another archive");
        // Archive entries overwrite stored files of the same name; pages named in deleteFiles are
        // removed after the merge.
        for (auto& [name, content] : entries)
            prototype->Files[name] = std::move(content);
        for (const std::string& page : DeletedPages(Field(req, "deleteFiles")))
            RemovePage(prototype->Files, page);
    } else {
        // A full upload replaces every stored file and resets the base hash to the MD5 of this
        // archive's bytes.
        prototype->Files = std::move(entries);
        prototype->BaseHash = Md5Upper(bytes);
        for (const std::string& page : DeletedPages(Field(req, "deleteFiles")))
            RemovePage(prototype->Files, page);
    }
    // A missing pageClientHash stores an empty hash, which check-axure never treats as unchanged.
    prototype->PageHash = Field(req, "pageClientHash");
    ++prototype->Uploads;
    // The task only records ids; the upload is already applied, and get-axure just counts polls.
    const std::string key = NewID("task-");
    Tasks[key] = TTask{appID, prototypeID, 0};
    return Ok({{"taskKey", key}});
}

// Registers the hooks and all routes; called once from the constructor.
void TServiceStandin::TImpl::AddRoutes() {
    // /standin/ control routes bypass faults, so a caller can always release held requests or
    // clear faults.
    Server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/standin/", 0) == 0)
            return httplib::Server::HandlerResponse::Unhandled;
        return ApplyFault(req, res) ? httplib::Server::HandlerResponse::Handled
                                    : httplib::Server::HandlerResponse::Unhandled;
    });
    // Runs for every answer, routed or answered by a fault; Drip does nothing unless the drip
    // header was set.
    Server->set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) { Drip(res); });

    Route("POST", "/v1/user/signin", acClient,
          [this](const httplib::Request& req, const httplib::Match&, TUser*) { return SignIn(req); });

    // Needs only the client header and a token; no signature.
    Route("GET", "/v1/user/info", acUser, [](const httplib::Request&, const httplib::Match&, TUser* user) {
        return Ok({{"user", {{"id", user->ID}, {"email", user->Email}, {"defaultPagoraTeamID", user->DefaultTeamID}}}});
    });

    // Teams are listed in the order of the user's team ids; ids with no team record are skipped.
    Route("GET", "/v1/team", acSigned, [this](const httplib::Request&, const httplib::Match&, TUser* user) {
        ordered_json teams = ordered_json::array();
        for (const std::string& id : user->Teams)
            for (const TTeam& team : Teams)
                if (team.ID == id)
                    teams.push_back({{"name", team.Name}, {"id", team.ID}});
        return Ok(teams);
    });

    Route("GET", R"(/v1/app/allAppAndAppSet/([^/]+))", acSigned,
          [this](const httplib::Request& req, const httplib::Match& m, TUser* user) {
              // A team the user does not belong to is reported as not found rather than forbidden.
              const std::string teamID = m[1];
              if (!UserHasTeam(*user, teamID))
                  return Fail(404, "Team not found");
              // Without needAppSet=true top-level app sets are left out with their whole subtree;
              // sets nested inside a listed node always appear.
              const bool withSets = req.get_param_value("needAppSet") == "true";
              ordered_json apps = ordered_json::array();
              for (const TNode& top : Apps) {
                  if (top.TeamID != teamID)
                      continue;
                  // Each listed node carries its full child tree from NodeJson.
                  if (withSets || !top.IsAppSet)
                      apps.push_back(NodeJson(top));
              }
              return Ok({{"apps", apps}});
          });

    Route("GET", R"(/v1/app/prototype/all/([^/]+))", acSigned,
          [this](const httplib::Request&, const httplib::Match& m, TUser* user) {
              // Sets have no prototypes, so an app-set id is refused like an unknown one.
              const std::string appID = m[1];
              TNode* node = FindNode(Apps, appID);
              if (!node || node->IsAppSet || !UserHasApp(*user, appID))
                  return Fail(404, "App not found");
              ordered_json list = ordered_json::array();
              // operator[] creates an empty list for an app that had none, which then shows up in
              // State.
              for (const TPrototype& p : Prototypes[appID])
                  list.push_back({{"_id", p.ID}, {"name", p.Name}, {"state", p.State}, {"type", p.Type}});
              return Ok(list);
          });

    Route("PUT", "/v1/app/", acSigned, [this](const httplib::Request& req, const httplib::Match&, TUser* user) {
        // An empty appSetID puts the app at the top level of the team; otherwise the set must be a
        // set whose top-level node belongs to that team.
        const std::string name = Field(req, "name"), teamID = Field(req, "teamID"), appSetID = Field(req, "appSetID");
        if (name.empty())
            return Fail(1, "The app needs a name");
        if (!UserHasTeam(*user, teamID))
            return Fail(404, "Team not found");
        TNode app;
        app.ID = NewID("app-");
        app.Name = name;
        if (appSetID.empty()) {
            app.TeamID = teamID;
            Apps.push_back(app);
        } else {
            TNode* set = FindNode(Apps, appSetID);
            const TNode* top = TopOf(Apps, appSetID);
            if (!set || !set->IsAppSet || !top || top->TeamID != teamID)
                return Fail(404, "App set not found");
            // The new app goes first in the set's children.
            set->Children.insert(set->Children.begin(), app);
        }
        // Creates an empty prototype list so the app appears in State's prototypes.
        Prototypes[app.ID];
        return Ok({{"_id", app.ID}});
    });

    Route("PUT", R"(/v1/app/prototype/new-empty-axure/([^/]+))", acSigned,
          [this](const httplib::Request& req, const httplib::Match& m, TUser* user) {
              // The new prototype gets state 0 and the default type.
              const std::string appID = m[1], name = Field(req, "name");
              TNode* node = FindNode(Apps, appID);
              if (!node || node->IsAppSet || !UserHasApp(*user, appID))
                  return Fail(404, "App not found");
              if (name.empty())
                  return Fail(1, "The prototype needs a name");
              TPrototype prototype;
              prototype.ID = NewID("proto-");
              prototype.Name = name;
              Prototypes[appID].push_back(prototype);
              return Ok({{"_id", prototype.ID}});
          });

    Route("PUT", R"(/v1/app/prototype/check-axure/([^/]+)/([^/]+))", acSigned,
          [this](const httplib::Request& req, const httplib::Match& m, TUser* user) {
              // m[1] is the app id and m[2] the prototype id.
              TPrototype* prototype = FindPrototype(m[1], m[2]);
              if (!prototype || !UserHasApp(*user, m[1]))
                  return Fail(404, "Prototype not found");
              const std::string base = Field(req, "basedClientHash"), page = Field(req, "pageClientHash");
              std::string mode;
              // Example: no stored base or a different base gives "full"; same base and same
              // non-empty page hash gives "key_none_update"; same base with another page hash
              // gives "patch".
              if (prototype->BaseHash.empty() || base != prototype->BaseHash)
                  mode = "full";
              else if (!page.empty() && page == prototype->PageHash)
                  mode = "key_none_update";
              else
                  mode = "patch";
              return Ok({{"uploadMode", mode}});
          });

    // Upload route: token required but no signature, since the multipart archive is outside the
    // signed fields.
    Route("POST", R"(/v1/app/async/prototype/update-axure/([^/]+)/([^/]+))", acUser,
          [this](const httplib::Request& req, const httplib::Match& m, TUser* user) {
              if (!UserHasApp(*user, m[1]))
                  return Fail(404, "App not found");
              return UploadAxure(req, m[1], m[2]);
          });

    Route("GET", R"(/v1/app/async/prototype/get-axure/([^/]+))", acSigned,
          [this](const httplib::Request& req, const httplib::Match& m, TUser*) {
              // The task must belong to the app in the path; a task key for another app is not
              // found.
              const auto it = Tasks.find(req.get_param_value("taskKey"));
              if (it == Tasks.end() || it->second.AppID != std::string(m[1]))
                  return Fail(404, "Task not found");
              // Example: with PollsUntilFinished 2, polls one and two answer "processing" with
              // code 0, and every later poll answers "finished" with code 2.
              if (it->second.Polls < Options.PollsUntilFinished) {
                  ++it->second.Polls;
                  return Envelope(0, {{"taskKey", it->first}}, "processing");
              }
              ++it->second.Polls;
              return Envelope(2, {{"taskKey", it->first}}, "finished");
          });

    Route("GET", "/v1/software/checkUpdateForPagoraPlugin", acSigned,
          [this](const httplib::Request& req, const httplib::Match&, TUser*) {
              // An UpdateStars of 0 means no update is offered.
              if (Options.UpdateStars == 0)
                  return Envelope(0, ordered_json::object(), "You are using the latest version.");
              // The default link points back at this server's own installer route, using the Host
              // header the client sent.
              const std::string url = Options.DownloadURL.empty()
                                          ? "http://" + req.get_header_value("Host") + "/download/installer.exe"
                                          : Options.DownloadURL;
              return Envelope(1, {{"stars", Options.UpdateStars}, {"downloadURL", url}}, "A new version is available.");
          });

    // Error reports come from the feedback form, with or without a signed-in user.
    Route("POST", "/v1/plugin/addLog", acClient, [this](const httplib::Request& req, const httplib::Match&, TUser*) {
        // Multipart parts are stored first; a url-encoded or query parameter is added only when no
        // part has the same name.
        ordered_json report = ordered_json::object();
        for (const auto& [name, part] : req.files)
            report[name] = part.content;
        for (const auto& [name, value] : req.params)
            if (!report.contains(name))
                report[name] = value;
        Feedback.push_back(report);
        return Ok();
    });

    // The uploaded prototype as its web page, at the address the product opens:
    // <site>/app/<app>/prototype/<prototype>. Without the trailing "/" the
    // browser would resolve the page's relative links one level too high.
    Server->Get(R"(/app/([^/]+)/prototype/([^/]+))",
                [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.path + "/"); });
    // Not registered through Route: no client header, token or signature is needed, but path
    // faults still apply; it locks Lock itself.
    Server->Get(R"(/app/([^/]+)/prototype/([^/]+)/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(Lock);
        const TPrototype* prototype = FindPrototype(req.matches[1], req.matches[2]);
        // The empty third group, for an address ending in "/", asks PrototypeFile for the start
        // page.
        const std::string* content = prototype ? PrototypeFile(*prototype, req.matches[3]) : nullptr;
        if (!content) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_content(*content, ContentTypeOf(req.matches[3]));
    });

    // Target of the default download link from the update check.
    Server->Get("/download/installer.exe", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("MZ stand-in installer\n"), "application/octet-stream");
    });

    // Takes Lock because State reads the tables without locking.
    Server->Get("/standin/state", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(Lock);
        res.set_content(State().dump(2), "application/json; charset=utf-8");
    });

    // Parameters: path (a prefix starting with "/"), status, delay, count, code, drip, message,
    // and malformed, hold, drop set with "1".
    Server->Post("/standin/fault", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.get_param_value("path");
        if (path.empty() || path[0] != '/') {
            res.status = 400;
            res.set_content("path must start with /", "text/plain");
            return;
        }
        TFault fault;
        try {
            // Any parameter that std::stoi cannot read as a number rejects the whole request with
            // 400.
            fault.Status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 0;
            fault.DelayMs = req.has_param("delay") ? std::stoi(req.get_param_value("delay")) : 0;
            fault.Remaining = req.has_param("count") ? std::stoi(req.get_param_value("count")) : -1;
            fault.EnvelopeCode = req.has_param("code") ? std::stoi(req.get_param_value("code")) : 0;
            fault.DripMs = req.has_param("drip") ? std::stoi(req.get_param_value("drip")) : 0;
        } catch (const std::exception&) {
            res.status = 400;
            res.set_content("status, delay, count, code and drip must be numbers", "text/plain");
            return;
        }
        if (fault.DripMs < 0) {
            res.status = 400;
            res.set_content("drip must not be negative", "text/plain");
            return;
        }
        // Count -1 means every request; 0 and values below -1 are refused.
        if (fault.Remaining == 0 || fault.Remaining < -1) {
            res.status = 400;
            res.set_content("count must be at least 1", "text/plain");
            return;
        }
        fault.Malformed = req.get_param_value("malformed") == "1";
        fault.Hold = req.get_param_value("hold") == "1";
        fault.Message = req.get_param_value("message");
        fault.Drop = req.get_param_value("drop") == "1";
        std::lock_guard<std::mutex> lock(Lock);
        // A new fault for the same prefix replaces the old one, resetting its remaining count.
        Faults[path] = fault;
        res.set_content("ok", "text/plain");
    });

    // Does not take Lock here; ReleaseHeld locks for the generation bump.
    Server->Post("/standin/release", [this](const httplib::Request&, httplib::Response& res) {
        ReleaseHeld();
        res.set_content("ok", "text/plain");
    });

    // Clearing removes the rules but does not release requests already held.
    Server->Post("/standin/fault/clear", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(Lock);
        Faults.clear();
        res.set_content("ok", "text/plain");
    });
}

// Caller must hold Lock. Passwords are left out, and file contents appear only as size and MD5 per
// name.
ordered_json TServiceStandin::TImpl::State() const {
    ordered_json users = ordered_json::array();
    for (const TUser& user : Users)
        users.push_back({{"id", user.ID},
                         {"email", user.Email},
                         {"mobile", user.Mobile},
                         {"token", user.Token},
                         {"defaultTeamID", user.DefaultTeamID},
                         {"teams", user.Teams}});
    ordered_json teams = ordered_json::array();
    for (const TTeam& team : Teams)
        teams.push_back({{"id", team.ID}, {"name", team.Name}});
    ordered_json apps = ordered_json::array();
    for (const TNode& top : Apps) {
        ordered_json node = NodeJson(top);
        node["teamID"] = top.TeamID;
        apps.push_back(node);
    }
    ordered_json prototypes = ordered_json::object();
    for (const auto& [appID, list] : Prototypes) {
        ordered_json entries = ordered_json::array();
        for (const TPrototype& p : list) {
            ordered_json files = ordered_json::object();
            // Files are keyed by entry name, so they are listed in name order.
            for (const auto& [name, content] : p.Files)
                files[name] = {{"size", content.size()}, {"md5", Md5Upper(content)}};
            entries.push_back({{"_id", p.ID},
                               {"name", p.Name},
                               {"state", p.State},
                               {"type", p.Type},
                               {"baseHash", p.BaseHash},
                               {"pageHash", p.PageHash},
                               {"uploads", p.Uploads},
                               {"files", files}});
        }
        prototypes[appID] = entries;
    }
    ordered_json tasks = ordered_json::object();
    for (const auto& [key, task] : Tasks)
        tasks[key] = {{"appID", task.AppID}, {"prototypeID", task.PrototypeID}, {"polls", task.Polls}};
    // heldRequests is the live count of requests waiting for a release.
    return {{"users", users}, {"teams", teams},       {"apps", apps},        {"prototypes", prototypes},
            {"tasks", tasks}, {"feedback", Feedback}, {"heldRequests", Held}};
}

// Throws on an unusable certificate or key, or a seed that is not a JSON object or has an app
// without an id.
TServiceStandin::TServiceStandin(TServiceStandinOptions options) : F(std::make_unique<TImpl>()) {
    F->Options = std::move(options);
    if (F->Options.CertFile.empty()) {
        F->Server = std::make_unique<httplib::Server>();
    } else {
        // The key file is used only together with a certificate.
        auto secure = std::make_unique<httplib::SSLServer>(F->Options.CertFile.c_str(), F->Options.KeyFile.c_str());
        if (!secure->is_valid())
            throw std::runtime_error("cannot use the certificate " + F->Options.CertFile + " with the key " +
                                     F->Options.KeyFile);
        F->Server = std::move(secure);
    }
    // An empty seed text selects the built-in demo workspace.
    F->LoadSeed(F->Options.Seed.empty() ? DemoSeed() : F->Options.Seed);
    // A pool of 32 workers; each held or trickling request occupies one worker while it waits.
    F->Server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    F->AddRoutes();
}

TServiceStandin::~TServiceStandin() {
    Stop();
}

// Returns false when already started or when binding fails; port 0 binds any free port, reported
// by Port.
bool TServiceStandin::Start(int port) {
    if (F->Thread.joinable())
        return false;
    {
        std::lock_guard<std::mutex> lock(F->Lock);
        F->Stopping = false;
    }
    const int bound =
        port == 0 ? F->Server->bind_to_any_port("127.0.0.1") : (F->Server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return false;
    F->BoundPort = bound;
    // The server is bound already, so clients may connect as soon as Start returns.
    F->Thread = std::thread([this] { F->Server->listen_after_bind(); });
    // A stop() before the listening loop runs would be lost.
    while (!F->Server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Returns only after the listening loop is running.
    return true;
}

// Stopping is set before the server stops so held requests end with a dropped answer and trickling
// answers stop sending.
void TServiceStandin::Stop() {
    if (!F->Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(F->Lock);
        F->Stopping = true;
    }
    // Wakes held requests and drip pauses; they see Stopping and give up.
    F->HoldChanged.notify_all();
    // Ends the listening loop, which lets the thread finish and be joined.
    F->Server->stop();
    F->Thread.join();
}

// Blocks until the listening loop ends through Stop from another thread.
void TServiceStandin::Wait() {
    if (F->Thread.joinable())
        F->Thread.join();
}

// 0 until the first successful Start.
int TServiceStandin::Port() const {
    return F->BoundPort;
}

// HTTPS exactly when a certificate file was given.
std::string TServiceStandin::BaseUrl() const {
    return (F->Options.CertFile.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(Port());
}

// The same JSON as GET /standin/state, read under Lock.
std::string TServiceStandin::StateJson() const {
    std::lock_guard<std::mutex> lock(F->Lock);
    return F->State().dump(2);
}

} // namespace StandIn
