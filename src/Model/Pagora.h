#pragma once
// The client of the service's application API and the holder of the user's
// workspace selection. One instance per process (PagoraModel()); used on the
// UI thread. Every operation returns at once and reports through exactly one
// of its callbacks, on the UI thread; destroying the model cancels whatever
// is still running, and no callback arrives afterwards.

#include "Korvel/JsonUtils.h"
#include "Model/PagoraTypes.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Korvel {
class THttpRequest;
}

using TProjectList = std::vector<std::unique_ptr<TPagoraLvProject>>;
using TPrototypeList = std::vector<std::unique_ptr<TPagoraPrototype>>;

class TPagoraModel : public QObject {
    Q_OBJECT
public:
    using TUserInfoProc = std::function<void(std::unique_ptr<TPagoraUserInfo> userInfo)>;
    using TFailureProc = std::function<void(const QString& message)>;

    TPagoraModel();
    ~TPagoraModel() override;

    // Signs in with an account name (e-mail or mobile number) and password.
    void SignIn(const QString& email, const QString& password, TUserInfoProc onSuccess, TFailureProc onFailure);
    // Validates a stored token and reads the user it belongs to.
    void GetUserInfoByToken(const QString& token, TUserInfoProc onSuccess, TFailureProc onFailure);

    // The workspace. Every request carries the bearer token; the loads
    // rebuild their list when the answer arrives and restore the choice
    // saved in the application options.
    void LoadTeams(std::function<void(const QList<TTeam>&)> onSuccess, TFailureProc onFailure);
    void LoadProjects(const QString& teamID, std::function<void(const TProjectList&)> onSuccess,
                      TFailureProc onFailure);
    void LoadPrototypes(const QString& projectID, std::function<void(const TPrototypeList&)> onSuccess,
                        TFailureProc onFailure);
    void CreateProject(const QString& name, const QString& teamID, const QString& appSetID,
                       std::function<void(const QString& id)> onSuccess, TFailureProc onFailure);
    void CreatePrototype(const QString& name, const QString& projectID,
                         std::function<void(const QString& id)> onSuccess, TFailureProc onFailure);
    // Blocking: runs on the calling thread, which has seen exactly one of the
    // callbacks when it returns.
    void CheckPageHash(const QString& projectID, const QString& prototypeID, const QString& baseHash,
                       const QString& pageHash, std::function<void(TCheckPageHashType)> onSuccess,
                       TFailureProc onFailure);
    void UploadZip(const QString& projectID, const QString& prototypeID, const QString& baseHash,
                   const QString& pageHash, const QString& fileName, const QString& deletePages,
                   bool isPartialUpdate, std::function<void(int percent)> onProgress,
                   std::function<void(const QString& body)> onSuccess, std::function<void()> onFailure);
    void CheckUploadZipTask(const QString& projectID, const QString& taskKey,
                            std::function<void(TCheckUploadZipTaskType)> onSuccess, TFailureProc onFailure);
    void CheckPluginUpldate(std::function<void(TPluginUpdateType, const QString&)> onSuccess,
                            TFailureProc onFailure);

    // Inserts the project as first child of every app set with that id.
    void AddAppSetProject(std::unique_ptr<TPagoraLvProject> project, const QString& appSetID);
    TPagoraLvProject* FindProject(const QString& id) const;
    TPagoraPrototype* FindPrototype(const QString& id) const;

    const QList<TTeam>& TeamList() const { return FTeamList; }
    TProjectList& ProjectList() { return FProjectList; }
    TPrototypeList& PrototypeList() { return FPrototypeList; }
    TTeam CurrentTeam;
    TPagoraLvProject& CurrentProject() const { return *FCurrentProject; }
    void SetCurrentProject(TPagoraLvProject* project);
    TPagoraPrototype& CurrentPrototype() const { return *FCurrentPrototype; }
    void SetCurrentPrototype(TPagoraPrototype* prototype);

    const QString& Token() const { return FToken; }
    void SetToken(const QString& value) { FToken = value; }

    static constexpr const char* ClientName = "pagora-for-axure";
    static constexpr const char* ClientVersion = "1.3.3";
    // The client id header every API request carries.
    static QString ClientIdHeaderValue();

    const QString& WebSite() const { return FWebSite; }
    const QString& Homepage() const { return FHomepage; }
    const QString& RegisterURL() const { return FRegisterURL; }
    const QString& ForgotPasswordURL() const { return FForgotPasswordURL; }
    const QString& TutorialURL() const { return FTutorialURL; }
    const QString& SupportURL() const { return FSupportURL; }
    void SetSupportURL(const QString& value) { FSupportURL = value; }
    const QString& SupportEmail() const { return FSupportEmail; }
    void SetSupportEmail(const QString& value) { FSupportEmail = value; }
    const QString& FeedbackError() const { return FFeedbackErrorURL; }
    void SetFeedbackError(const QString& value) { FFeedbackErrorURL = value; }
    const QString& LoginURL() const { return FLoginURL; }
    const QString& GetUserInfoURL() const { return FGetUserInfoURL; }

    // Points every address at another web site and API host (tests, and the
    // stand-in server); the build's configuration is used otherwise.
    void SetUrls(const QString& webSite, const QString& apiHost, const QString& accountSite, const QString& helpSite,
                 const QString& companySite, const QString& supportEmail);

    TPreviewInfo CurrentPreview; // the Axure preview the user works with

    // How the operations read the service's answers, callable without a
    // request. Every answer is an envelope: a JSON object with "code" (0:
    // success), "message" and "payload"; a value that is missing or of
    // another type reads as empty.
    // False when the body is not a JSON object.
    static bool ParseEnvelope(const QString& body, Korvel::TJson& envelope);
    static std::unique_ptr<TPagoraUserInfo> UserInfoFromPayload(const Korvel::TJson& payload, const QString& token);
    static QList<TTeam> TeamsOfAnswer(const Korvel::TJson& envelope);
    // The tree of apps and app sets, app sets first.
    static TProjectList ProjectsOfAnswer(const Korvel::TJson& envelope);
    // Only the prototypes that can be uploaded to.
    static TPrototypeList PrototypesOfAnswer(const Korvel::TJson& envelope);
    static TCheckPageHashType UploadModeOfAnswer(const Korvel::TJson& envelope);
    // The state of an upload's processing task; none when the answer is a failure.
    static std::optional<TCheckUploadZipTaskType> TaskStateOfAnswer(const Korvel::TJson& envelope);
    // The update offered and its download address (or the message when there
    // is none); none when the answer is a failure.
    static std::optional<std::pair<TPluginUpdateType, QString>> UpdateOfAnswer(const Korvel::TJson& envelope);

private:
    void SetUrls();
    // A request with the client id header, owned by this model for cancelling.
    Korvel::THttpRequest* NewRequest(const QString& url);
    // A signed request carrying the bearer token.
    Korvel::THttpRequest* NewApiRequest(const QString& url, int method, bool sign = true);
    // Hands the parsed envelope to `handle`; a transport failure, or a body
    // that is not a JSON object, reports the language text instead.
    void Expect(Korvel::THttpRequest* request, int transportText, const TFailureProc& onFailure,
                std::function<void(const Korvel::TJson& envelope)> handle);

    QString FWebSite, FHomepage, FSupportURL, FSupportEmail;
    QString FRegisterURL, FForgotPasswordURL, FTutorialURL;
    QString FLoginURL, FGetUserInfoURL;
    QString FLoadTeamsURL, FLoadProjectsURL, FLoadPrototypeURL, FCreateProjectURL, FCreatePrototypeURL;
    QString FCheckPageHashURL, FUploadZipURL, FCheckUploadZipTaskURL, FCheckPluginUpdate, FFeedbackErrorURL;
    QString FToken;
    QList<TTeam> FTeamList;
    TProjectList FProjectList;
    TPrototypeList FPrototypeList;
    std::unique_ptr<TPagoraLvProject> FEmptyProject = std::make_unique<TPagoraLvProject>();
    std::unique_ptr<TPagoraPrototype> FEmptyPrototype = std::make_unique<TPagoraPrototype>();
    TPagoraLvProject* FCurrentProject = FEmptyProject.get();
    TPagoraPrototype* FCurrentPrototype = FEmptyPrototype.get();
};

// The process-wide model, created on first use.
TPagoraModel& PagoraModel();
// Destroys it (the main window does, when it goes); running requests are cancelled.
void FreePagoraModel();
