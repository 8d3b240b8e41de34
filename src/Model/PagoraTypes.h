#pragma once
// The plain data that travels between the service client, the user manager,
// the preview discovery, the upload worker and the views.

#include "Korvel/JsonUtils.h"

#include <QString>
#include <memory>
#include <vector>

// One account as the user manager and the user profile hold it.
class TUserInfo {
public:
    const QString& Token() const { return FToken; }
    void SetToken(const QString& value) { FToken = value; }
    const QString& Email() const { return FEmail; }
    void SetEmail(const QString& value) { FEmail = value; }
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }

    void Clear();
    void ClearKeepEmail();
    void Assign(const TUserInfo& source);

private:
    QString FToken;
    QString FEmail; // an e-mail address or a mobile number, as typed
    QString FPassword;
};

// What a successful sign-in or user-info request returns.
struct TPagoraUserInfo {
    qint32 ID = 0;
    QString Token;
    QString DefaultPagoraTeamID;
};

struct TTeam {
    QString Name;
    QString ID;
};

// One node of the project tree: an app, or an app set (a folder of apps and
// further app sets), which owns its children.
class TPagoraLvProject {
public:
    QString Name;
    QString ID;
    bool IsAppSet = false;
    std::vector<std::unique_ptr<TPagoraLvProject>> AppSets;
    bool Collapse = true;                // folded in the project picker; never sent or read
    TPagoraLvProject* Parent = nullptr;  // the containing app set, not owned

    // App sets nested deeper than MaxDepth are read without their children:
    // the tree is walked recursively, and an answer must not exhaust the stack.
    void ParseFromJson(const Korvel::TJson& json, int depth = 0);
    static constexpr int MaxDepth = 64;
};

// Every app set before every app; nothing about the order within each group.
int ProjectTreeComparer(const TPagoraLvProject& a, const TPagoraLvProject& b);

class TPagoraPrototype {
public:
    QString Name;
    QString ID;
    qint32 State = 0;        // only prototypes in state 0 are offered
    QString PrototypeType;   // only "sub-axure-app" prototypes are offered
    QString BaseHash;        // client hash of the last accepted upload
    QString TaskKey;         // server-side processing task of the current upload
    bool IsPartialUpdate = false;

    void ParseFromJson(const Korvel::TJson& json);
};

// One running Axure preview found on this machine.
struct TPreviewInfo {
    QString FilaName; // the prototype's display name
    QString URL;      // base address of the preview server
    qint32 Port = 0;
    QString PID;      // of the serving process, as text; empty when not found
    bool IsDefaultName = false;

    void Clear() { *this = TPreviewInfo(); }
};

enum TPluginUpdateType { utNone, utNoraml, utImportant, utForce, utError };
enum TCheckPageHashType { chtNone, chtFull, chtPatch };
enum TCheckUploadZipTaskType { uztProcessing, uztFinished };
