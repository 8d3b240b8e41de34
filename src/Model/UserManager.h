#pragma once
// The accounts remembered on this machine (an encrypted profile file) and
// who is signed in. UI thread only.

#include "Korvel/SecurityOption.h"
#include "Model/PagoraTypes.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// "PagoraForAxure.dat": every account that signed in here, most recent first,
// with e-mail, password and token (each encrypted again inside the file).
class TUserProfile : public Korvel::TSecurityOptionBase {
public:
    using TUserList = std::vector<std::unique_ptr<TUserInfo>>;

    const TUserList& UserList() const { return FUserList; }
    TUserInfo* LastUser() const { return FLastUser; }
    // Moves (a copy of) the account to the front and makes it the last user;
    // none forgets the last user. An account without e-mail changes nothing.
    void SetLastUser(const TUserInfo* account);

    QString GetFileName() const override;
    static QString FilePath();
    QString GetDefaultJSON() const override;
    void Open() override;
    void Save() override;

    // The date the profile takes as today (tests move it).
    static void SetTodayForTesting(std::function<QDate()> today);

private:
    void ReadUsers();

    TUserList FUserList;
    TUserInfo* FLastUser = nullptr;
};

class TUserManager : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void()>;
    using TFailed = std::function<void(const QString& message)>;

    TUserManager();
    ~TUserManager() override;

    // Signs in; on success the account becomes the current user and is saved.
    void Login(const QString& email, const QString& password, TDone onSuccess, TFailed onFailure);
    // Re-validates the account (by password, else by token) and refreshes its token.
    void LoginRequest(TUserInfo& account, TDone onSuccess, TFailed onFailure);
    // Re-validates the current user; without one it fails at once with an empty text.
    void CheckOnlineLogin(TDone onSuccess, TFailed onFailure);
    void SetCurrentUser(const TUserInfo* account);
    void Logout();

    TUserInfo* CurrentUser() const { return FCurrentUser.get(); }
    // Why the profile could not be written the last time; empty when it was.
    QString ProfileSaveError() const { return FUserProfile->SaveError(); }
    TUserProfile& UserProfile() const { return *FUserProfile; }
    void SetOnLogout(std::function<void(TUserManager* sender)> handler) { FOnLogoutEvent = std::move(handler); }

private:
    std::unique_ptr<TUserInfo> FCurrentUser;
    std::unique_ptr<TUserProfile> FUserProfile;
    std::function<void(TUserManager*)> FOnLogoutEvent;
};

// The process-wide user manager, created on first use.
TUserManager& UserManager();
void FreeUserManager();
