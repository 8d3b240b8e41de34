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

namespace Korvel {
class THttpRequest;
}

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

    const QString& Token() const { return FToken; }
    void SetToken(const QString& value) { FToken = value; }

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

private:
    void SetUrls();
    // A request with the client id header, owned by this model for cancelling.
    Korvel::THttpRequest* NewRequest(const QString& url);
    // Parses the body as an envelope; false when it is not a JSON object.
    static bool ParseEnvelope(const QString& body, Korvel::TJson& envelope);
    static std::unique_ptr<TPagoraUserInfo> UserInfoFromPayload(const Korvel::TJson& payload, const QString& token);

    QString FWebSite, FHomepage, FSupportURL, FSupportEmail;
    QString FRegisterURL, FForgotPasswordURL, FTutorialURL;
    QString FLoginURL, FGetUserInfoURL;
    QString FLoadTeamsURL, FLoadProjectsURL, FLoadPrototypeURL, FCreateProjectURL, FCreatePrototypeURL;
    QString FCheckPageHashURL, FUploadZipURL, FCheckUploadZipTaskURL, FCheckPluginUpdate, FFeedbackErrorURL;
    QString FToken;
};

// The process-wide model, created on first use.
TPagoraModel& PagoraModel();
// Destroys it (the main window does, when it goes); running requests are cancelled.
void FreePagoraModel();
