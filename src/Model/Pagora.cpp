/*
 * Implements the model's process-wide instance, its address set-up, its envelope parsing and the
 * two sign-in requests. The constructor fills every address from build-time settings. Each
 * operation builds a request through NewRequest, hands Expect a handler for the parsed envelope
 * and starts the request. On success the token is stored in FToken, where later requests read it,
 * and a user built by UserInfoFromPayload goes to onSuccess. A nonzero code passes the envelope's
 * message to onFailure.
 */
#include "Model/Pagora.h"

#include "Korvel/HttpUtils.h"
#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/ServiceConfig.h"

using Korvel::TJson;

namespace {

std::unique_ptr<TPagoraModel>& Instance() {
    static std::unique_ptr<TPagoraModel> model;
    return model;
}

} // namespace

TPagoraModel& PagoraModel() {
    // Created on the first call; after FreePagoraModel the next call builds a fresh model whose
    // addresses are reset and whose token is empty.
    if (!Instance())
        Instance() = std::make_unique<TPagoraModel>();
    return *Instance();
}

void FreePagoraModel() { Instance().reset(); }

TPagoraModel::TPagoraModel() { SetUrls(); }

TPagoraModel::~TPagoraModel() = default;

QString TPagoraModel::ClientIdHeaderValue() {
    // The client name, the client version and the platform name, joined by vertical bars.
    return QStringLiteral("%1|%2|%3")
        .arg(QLatin1String(ClientName), QLatin1String(ClientVersion), Korvel::PlatformName());
}

void TPagoraModel::SetUrls() {
    SetUrls(QStringLiteral(PAGORA_WEB_SITE), QStringLiteral(PAGORA_API_HOST), QStringLiteral(PAGORA_ACCOUNT_SITE),
            QStringLiteral(PAGORA_HELP_SITE), QStringLiteral(PAGORA_COMPANY_SITE), QStringLiteral(PAGORA_SUPPORT_EMAIL));
}

void TPagoraModel::SetUrls(const QString& webSite, const QString& apiHost, const QString& accountSite,
                           const QString& helpSite, const QString& companySite, const QString& supportEmail) {
    FWebSite = webSite;
    FHomepage = companySite + QStringLiteral("/pagora?home=1");
    // Built from FWebSite, so FWebSite must be assigned first; the register and forgot-password
    // pages also take it as their "next" target.
    FSupportURL = FWebSite + QStringLiteral("/support");
    FRegisterURL = accountSite + QStringLiteral("/signup?next=") + FWebSite + QStringLiteral("/app");
    FForgotPasswordURL = accountSite + QStringLiteral("/forgotpassword?next=") + FWebSite + QStringLiteral("/app");
    FTutorialURL = helpSite + QStringLiteral("/p/323");
    FSupportEmail = supportEmail;

    // Every API address is the host plus a version path; entries containing %s are left as
    // templates here, with one placeholder per value.
    const QString api = apiHost + QStringLiteral("/v1/");
    FLoginURL = api + QStringLiteral("user/signin");
    FGetUserInfoURL = api + QStringLiteral("user/info");
    FLoadTeamsURL = api + QStringLiteral("team");
    FLoadProjectsURL = api + QStringLiteral("app/allAppAndAppSet/%s");
    FLoadPrototypeURL = api + QStringLiteral("app/prototype/all/%s");
    FCreateProjectURL = api + QStringLiteral("app/");
    FCreatePrototypeURL = api + QStringLiteral("app/prototype/new-empty-axure/%s");
    FCheckPageHashURL = api + QStringLiteral("app/prototype/check-axure/%s/%s");
    FUploadZipURL = api + QStringLiteral("app/async/prototype/update-axure/%s/%s");
    FCheckUploadZipTaskURL = api + QStringLiteral("app/async/prototype/get-axure/%s");
    FCheckPluginUpdate = api + QStringLiteral("software/checkUpdateForPagoraPlugin");
    FFeedbackErrorURL = api + QStringLiteral("plugin/addLog");
}

Korvel::THttpRequest* TPagoraModel::NewRequest(const QString& url) {
    // The request is handed to this model through AddFreeNotifySelf so the model can cancel it;
    // callers do not delete it.
    auto* request = new Korvel::THttpRequest(url);
    request->AddHeader(QStringLiteral("X-LUMIVEX-APP"), ClientIdHeaderValue());
    request->AddFreeNotifySelf(this);
    return request;
}

bool TPagoraModel::ParseEnvelope(const QString& body, TJson& envelope) {
    // Any body that does not parse as a JSON object, malformed text included, makes this return
    // false.
    envelope = TJson::parse(body.toStdString(), nullptr, false);
    return envelope.is_object();
}

std::unique_ptr<TPagoraUserInfo> TPagoraModel::UserInfoFromPayload(const TJson& payload, const QString& token) {
    auto info = std::make_unique<TPagoraUserInfo>();
    const TJson& user = Korvel::JsonObject(payload, "user");
    // A missing "user" object or field reads as empty, which gives ID 0 and an empty default team
    // id.
    info->ID = qint32(Korvel::JsonInt64(user, "id"));
    info->DefaultPagoraTeamID = Korvel::JsonString(user, "defaultPagoraTeamID");
    info->Token = token;
    return info;
}

void TPagoraModel::SignIn(const QString& email, const QString& password, TUserInfoProc onSuccess,
                          TFailureProc onFailure) {
    Korvel::THttpRequest* request = NewRequest(FLoginURL);
    // The credentials go as form-encoded text fields in a POST body.
    request->SetMethod(Korvel::HmPOST);
    request->SetBodyType(Korvel::btFormUrlencoded);
    request->AddFormHeader(QStringLiteral("email"), email, Korvel::FhText);
    request->AddFormHeader(QStringLiteral("password"), password, Korvel::FhText);
    // The handler captures this; destroying the model cancels the request, so the handler never
    // runs on a destroyed model.
    Expect(request, msgLoginError, onFailure, [this, onSuccess, onFailure](const TJson& envelope) {
        // Any nonzero code is a failure on the service side: the envelope's message goes to
        // onFailure and FToken is left unchanged.
        if (Korvel::JsonInt64(envelope, "code") != 0) {
            if (onFailure)
                onFailure(Korvel::JsonString(envelope, "message"));
            return;
        }
        const TJson& payload = Korvel::JsonObject(envelope, "payload");
        // The token is stored before onSuccess runs, so requests made inside the callback already
        // carry it.
        FToken = Korvel::JsonString(payload, "token");
        if (onSuccess)
            onSuccess(UserInfoFromPayload(payload, FToken));
    });
    request->Start();
}

void TPagoraModel::GetUserInfoByToken(const QString& token, TUserInfoProc onSuccess, TFailureProc onFailure) {
    Korvel::THttpRequest* request = NewRequest(FGetUserInfoURL);
    request->SetMethod(Korvel::HmGET);
    request->SetBodyType(Korvel::btFormUrlencoded);
    // The token being validated is sent here, not FToken.
    request->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    Expect(request, msgLoginError, onFailure, [this, token, onSuccess, onFailure](const TJson& envelope) {
        if (Korvel::JsonInt64(envelope, "code") != 0) {
            if (onFailure)
                onFailure(Korvel::JsonString(envelope, "message"));
            return;
        }
        // FToken is replaced only when the service accepts the token, so a rejected token leaves
        // the previous one in place.
        FToken = token;
        if (onSuccess)
            onSuccess(UserInfoFromPayload(Korvel::JsonObject(envelope, "payload"), token));
    });
    request->Start();
}
