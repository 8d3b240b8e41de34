/*
 * Keeps the accounts remembered on this machine and the signed-in user. The profile reads its
 * encrypted JSON into an owned list plus a pointer to the last user, and rebuilds the JSON on each
 * save. The manager owns the profile and a separate copy of the current user. It writes that copy
 * back as the last user whenever the user changes or the manager is destroyed, then saves.
 * Sign-ins go through the service model, and a guarded pointer drops answers that arrive after the
 * manager is gone.
 */
#include "Model/UserManager.h"

#include "AppFolders/AppFolders.h"
#include "Korvel/Logger.h"
#include "Model/Pagora.h"
#include "Platform/Folders.h"

#include <QPointer>

using Korvel::JsonArray;
using Korvel::JsonString;

namespace {

std::function<QDate()>& Today() {
    // A function-local static, so tests can swap the clock before any profile is read.
    static std::function<QDate()> today = [] { return QDate::currentDate(); };
    return today;
}

const QString DateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

// ---------------------------------------------------------------- profile

void TUserProfile::SetTodayForTesting(std::function<QDate()> today) {
    // An empty function restores the real clock.
    Today() = today ? std::move(today) : [] { return QDate::currentDate(); };
}

QString TUserProfile::GetFileName() const { return FilePath(); }

QString TUserProfile::FilePath() {
    return GetAppDataPath() + QString::fromLatin1(Platform::PathSeparator()) + QStringLiteral("PagoraForAxure.dat");
}

QString TUserProfile::GetDefaultJSON() const { return QStringLiteral(R"({"lastUser":""})"); }

void TUserProfile::Open() {
    TSecurityOptionBase::Open();
    try {
        ReadUsers();
    } catch (const std::exception&) {
        FLastUser = nullptr;
        FUserList.clear();
    }
}

void TUserProfile::ReadUsers() {
    FLastUser = nullptr;
    FUserList.clear();
    // A profile saved "in the future" means the clock was set back: its
    // accounts are not trusted.
    const QDate saved = QDate::fromString(JsonString(Data(), "lastSaveDate"), DateFormat);
    // A missing or unreadable date is accepted. A date even one day after today rejects every
    // account.
    if (saved.isValid() && saved > Today()())
        return;
    const QString lastUser = DecryptValue(JsonString(Data(), "lastUser"));
    for (const Korvel::TJson& entry : JsonArray(Data(), "users")) {
        auto account = std::make_unique<TUserInfo>();
        account->SetEmail(DecryptValue(JsonString(entry, "email")));
        account->SetToken(DecryptValue(JsonString(entry, "token")));
        account->SetPassword(DecryptValue(JsonString(entry, "password")));
        FUserList.push_back(std::move(account));
    }
    // A profile without a last user has no "lastUser": the empty text it
    // reads as names no account, not one whose e-mail is empty.
    for (const auto& account : FUserList) {
        // Only the first account with that e-mail becomes the last user.
        if (!lastUser.isEmpty() && account->Email() == lastUser) {
            FLastUser = account.get();
            break;
        }
    }
}

void TUserProfile::Save() {
    try {
        // The document is rebuilt from the list on each save, so keys other than these four are
        // not kept.
        Korvel::TJson document = Korvel::TJson::object();
        document["version"] = "1.0";
        document["lastSaveDate"] = Today()().toString(DateFormat).toStdString();
        Korvel::TJson users = Korvel::TJson::array();
        for (const auto& account : FUserList) {
            users.push_back({{"email", EncryptValue(account->Email()).toStdString()},
                             {"password", EncryptValue(account->Password()).toStdString()},
                             {"token", EncryptValue(account->Token()).toStdString()}});
        }
        document["users"] = users;
        // "lastUser" is written only when there is a last user, which matches how ReadUsers treats
        // a missing key.
        if (FLastUser)
            document["lastUser"] = EncryptValue(FLastUser->Email()).toStdString();
        // Data is replaced only after the whole document was built. When building fails, the error
        // is logged and the file is not written.
        Data() = std::move(document);
    } catch (const std::exception& e) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("TUserProfile.Save ") + QString::fromUtf8(e.what()));
        return;
    }
    TSecurityOptionBase::Save();
}

void TUserProfile::SetLastUser(const TUserInfo* account) {
    if (!account) {
        FLastUser = nullptr;
        return;
    }
    if (account->Email().isEmpty())
        return;
    // The copy is taken before the erase, because account may be the very entry that is about to
    // be erased, for example LastUser().
    auto copy = std::make_unique<TUserInfo>();
    copy->Assign(*account);
    const auto same = std::find_if(FUserList.begin(), FUserList.end(),
                                   [&](const auto& entry) { return entry->Email() == account->Email(); });
    if (same != FUserList.end()) {
        // Cleared so that FLastUser cannot point at the freed entry.
        if (FLastUser == same->get())
            FLastUser = nullptr;
        FUserList.erase(same);
    }
    // With the list [a, b], passing b gives [b', a], where b' is a fresh copy of b.
    FUserList.insert(FUserList.begin(), std::move(copy));
    FLastUser = FUserList.front().get();
}

// ---------------------------------------------------------------- manager

namespace {

std::unique_ptr<TUserManager>& Instance() {
    static std::unique_ptr<TUserManager> manager;
    return manager;
}

} // namespace

TUserManager& UserManager() {
    // Created lazily on first use. FreeUserManager destroys it, and destruction saves the profile.
    if (!Instance())
        Instance() = std::make_unique<TUserManager>();
    return *Instance();
}

void FreeUserManager() { Instance().reset(); }

TUserManager::TUserManager() : FUserProfile(Korvel::TAppOptionBase::Create<TUserProfile>()) {
    // The current user is a copy, so later changes to the profile's list do not touch it.
    if (TUserInfo* last = FUserProfile->LastUser()) {
        FCurrentUser = std::make_unique<TUserInfo>();
        FCurrentUser->Assign(*last);
    }
}

TUserManager::~TUserManager() {
    // The current user is written back as the last user before the final save.
    if (FCurrentUser) {
        FUserProfile->SetLastUser(FCurrentUser.get());
        FCurrentUser.reset();
    }
    FUserProfile->Save();
}

void TUserManager::SetCurrentUser(const TUserInfo* account) {
    if (account) {
        // A different user who was signed in is pushed to the profile first, so that account stays
        // remembered.
        if (FCurrentUser && FCurrentUser.get() != account)
            FUserProfile->SetLastUser(FCurrentUser.get());
        if (!FCurrentUser)
            FCurrentUser = std::make_unique<TUserInfo>();
        // Skipped when the same object is passed, since Assign would only copy it onto itself.
        if (FCurrentUser.get() != account)
            FCurrentUser->Assign(*account);
        FUserProfile->SetLastUser(FCurrentUser.get());
    } else if (FCurrentUser) {
        // On sign-out the user is still stored as the last user before being dropped. Logout
        // clears the password and token first, so only the e-mail is saved.
        FUserProfile->SetLastUser(FCurrentUser.get());
        FCurrentUser.reset();
    }
    FUserProfile->Save();
}

void TUserManager::Login(const QString& email, const QString& password, TDone onSuccess, TFailed onFailure) {
    QPointer<TUserManager> self(this);
    PagoraModel().SignIn(
        email, password,
        [self, email, password, onSuccess](std::unique_ptr<TPagoraUserInfo> user) {
            if (!self)
                return;
            // A temporary is enough here, because SetCurrentUser copies it.
            TUserInfo account;
            account.SetEmail(email);
            account.SetPassword(password);
            account.SetToken(user->Token);
            self->SetCurrentUser(&account);
            if (onSuccess)
                onSuccess();
        },
        [self, onFailure](const QString& message) {
            if (self && onFailure)
                onFailure(message);
        });
}

void TUserManager::LoginRequest(TUserInfo& account, TDone onSuccess, TFailed onFailure) {
    QPointer<TUserManager> self(this);
    // The account is the manager's current user, or one that outlives the
    // request. A current user that was signed out meanwhile is gone: its
    // token is then not stored.
    TUserInfo* target = &account;
    // Taken when the request starts, so the answer can tell whether target was the current user
    // then.
    const bool isCurrent = target == FCurrentUser.get();
    auto succeeded = [self, target, isCurrent, onSuccess](std::unique_ptr<TPagoraUserInfo> user) {
        if (!self)
            return;
        // For the current user, the token is stored only if that same object is still current;
        // otherwise it may already be freed.
        if (!isCurrent || self->FCurrentUser.get() == target)
            target->SetToken(user->Token);
        if (onSuccess)
            onSuccess();
    };
    auto failed = [self, onFailure](const QString& message) {
        if (self && onFailure)
            onFailure(message);
    };
    // Signs in by password when both e-mail and password are set, or when there is no token at
    // all. For example, an e-mail with only a token goes by token.
    const bool byPassword = (!account.Email().isEmpty() && !account.Password().isEmpty()) || account.Token().isEmpty();
    if (byPassword)
        PagoraModel().SignIn(account.Email(), account.Password(), succeeded, failed);
    else
        PagoraModel().GetUserInfoByToken(account.Token(), succeeded, failed);
}

void TUserManager::CheckOnlineLogin(TDone onSuccess, TFailed onFailure) {
    if (!FCurrentUser) {
        // Fails at once with an empty message and sends no request.
        if (onFailure)
            onFailure(QString());
        return;
    }
    LoginRequest(*FCurrentUser, std::move(onSuccess), std::move(onFailure));
}

void TUserManager::Logout() {
    // Password and token are wiped before the write-back, so the profile keeps the e-mail only.
    if (FCurrentUser)
        FCurrentUser->ClearKeepEmail();
    SetCurrentUser(nullptr);
    if (FOnLogoutEvent)
        FOnLogoutEvent(this);
}
