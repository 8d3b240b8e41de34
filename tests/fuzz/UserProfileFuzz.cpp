// The user profile (the remembered accounts) is outside input: any file
// content must open without crashing, into a list of accounts whose last
// user is one of them; saving and opening again gives the same accounts,
// each value as the value cipher keeps it (see TSecurityOptionBase).
//
// The first input byte chooses what the file holds: bit 0, the remaining
// bytes encrypted with the store's password (else as they are); bit 1, the
// account values inside that JSON document encrypted with the value cipher
// first, so that the reading of the accounts is reached as well. Key
// derivation runs with a single iteration to keep the runs fast.
#include "Korvel/EncryptUtils.h"
#include "Korvel/SecurityOption.h"
#include "Model/UserManager.h"
#include "FuzzSupport.h"

#include <QBuffer>
#include <QDate>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

using Korvel::TJson;

// Never opened: only its ciphers are used, which are the profile's.
class TCiphers final : public Korvel::TSecurityOptionBase {
public:
    QString GetFileName() const override { return QString(); }
    QString GetDefaultJSON() const override { return QStringLiteral("{}"); }
    using TSecurityOptionBase::DecryptValue;
    using TSecurityOptionBase::EncryptValue;
    using TSecurityOptionBase::GetFilePassword;
};

const TCiphers& Ciphers() {
    static const TCiphers ciphers;
    return ciphers;
}

// What a value is after one save and open.
QString Kept(const QString& value) {
    return Ciphers().DecryptValue(Ciphers().EncryptValue(value));
}

bool Prepare() {
    FuzzSupport::PreparePrivateFolders("user-profile");
    Korvel::TDesUtil::SetKeyIterationsForTesting(1);
    TUserProfile::SetTodayForTesting([] { return QDate(2024, 6, 1); });
    return true;
}

QByteArray EncryptFile(const QByteArray& text) {
    return FuzzSupport::EncryptFile(text, Ciphers().GetFilePassword());
}

void EncryptString(TJson& value) {
    if (value.is_string())
        value = Ciphers().EncryptValue(QString::fromStdString(value.get<std::string>())).toStdString();
}

// The document with its account values encrypted; unchanged when it is not JSON.
QByteArray EncryptValues(const QByteArray& text) {
    TJson document = TJson::parse(text.toStdString(), nullptr, false);
    if (!document.is_object())
        return text;
    if (document.contains("lastUser"))
        EncryptString(document["lastUser"]);
    if (document.contains("users") && document["users"].is_array())
        for (TJson& user : document["users"])
            if (user.is_object())
                for (const char* key : {"email", "password", "token"})
                    if (user.contains(key))
                        EncryptString(user[key]);
    return QByteArray::fromStdString(document.dump(-1, ' ', false, TJson::error_handler_t::replace));
}

void CheckLastUser(const TUserProfile& profile) {
    if (!profile.LastUser())
        return;
    for (const auto& user : profile.UserList())
        if (user.get() == profile.LastUser())
            return;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = Prepare();
    (void)prepared;
    if (size == 0)
        return 0;
    QByteArray content(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 2)
        content = EncryptValues(content);
    if (data[0] & 1)
        content = EncryptFile(content);

    try {
        TUserProfile probe; // for the file name only
        FuzzSupport::WriteFile(probe.GetFileName(), content);

        const auto first = Korvel::TAppOptionBase::Create<TUserProfile>();
        CheckLastUser(*first);
        first->Save();
        const auto second = Korvel::TAppOptionBase::Create<TUserProfile>();
        CheckLastUser(*second);
        if (second->UserList().size() != first->UserList().size())
            std::abort();
        for (size_t i = 0; i < first->UserList().size(); ++i) {
            const TUserInfo& a = *first->UserList()[i];
            const TUserInfo& b = *second->UserList()[i];
            if (b.Email() != Kept(a.Email()) || b.Password() != Kept(a.Password()) || b.Token() != Kept(a.Token()))
                std::abort();
        }
        if (bool(first->LastUser()) != bool(second->LastUser()) ||
            (second->LastUser() && second->LastUser()->Email() != Kept(first->LastUser()->Email())))
            std::abort();
    } catch (...) {
        std::abort(); // opening and saving report their failures themselves
    }
    return 0;
}
