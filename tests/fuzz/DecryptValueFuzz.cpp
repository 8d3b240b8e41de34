// Encrypted values from outside (the hex texts inside an option file): any
// text, read as Latin-1 or as UTF-8, must decrypt without crashing either to
// the empty text or to a value that encrypts and decrypts back to itself.
#include "Korvel/DES.h"
#include "Korvel/Error.h"
#include "Korvel/SecurityOption.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

// Never opened: only its value encryption is used.
class TFuzzStore final : public Korvel::TSecurityOptionBase {
public:
    QString GetFileName() const override { return QString(); }
    QString GetDefaultJSON() const override { return QStringLiteral("{}"); }
    using TSecurityOptionBase::DecryptValue;
    using TSecurityOptionBase::EncryptValue;
    using TSecurityOptionBase::GetFieldPassword;
};

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

void Check(const TFuzzStore& store, const QString& text) {
    const QString value = store.DecryptValue(text);
    if (!value.isEmpty()) {
        const QString hex = store.EncryptValue(value);
        if (hex.isEmpty() || hex.size() % 16 != 0 || store.DecryptValue(hex) != value)
            std::abort();
    }
    // A trailing single digit never matters.
    if (text.size() % 2 == 1 && store.DecryptValue(text.chopped(1)) != value)
        std::abort();

    // The byte-per-character functions fail only with their own error, and
    // only for a text that is not hexadecimal.
    bool allHex = true;
    const qsizetype paired = text.size() - text.size() % 2;
    for (qsizetype i = 0; i < paired; ++i)
        allHex = allHex && IsHexDigit(text.at(i));
    try {
        const QString plain = Korvel::DesDecryptHex(text, store.GetFieldPassword());
        for (const QChar c : plain)
            if (c.unicode() > 255)
                std::abort();
    } catch (const Korvel::EKorvelError&) {
        if (allHex)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TFuzzStore store;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Check(store, QString::fromLatin1(bytes));
    Check(store, QString::fromUtf8(bytes));
    return 0;
}
