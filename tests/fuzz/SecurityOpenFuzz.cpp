// Encrypted option files from outside: any file content must open without
// crashing, into a document that is a JSON object, with the file left in a
// state that opens to the same document (unchanged when it was readable,
// the default document otherwise); saving and opening again keeps it.
//
// The first input byte chooses what the file holds: the remaining bytes as
// they are, or the remaining bytes encrypted with the store's own password,
// so that the JSON reader behind the decryption is reached as well. Key
// derivation runs with a single iteration to keep the runs fast.
#include "Korvel/EncryptUtils.h"
#include "Korvel/SecurityOption.h"
#include "FuzzSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

class TFuzzStore final : public Korvel::TSecurityOptionBase {
public:
    explicit TFuzzStore(QString fileName) : FFileName(std::move(fileName)) {}
    QString GetFileName() const override { return FFileName; }
    QString GetDefaultJSON() const override { return QStringLiteral(R"({"default": true, "accounts": []})"); }
    using TSecurityOptionBase::GetFilePassword;

private:
    QString FFileName;
};

bool Prepare() {
    FuzzSupport::PreparePrivateFolders("security-open");
    Korvel::TDesUtil::SetKeyIterationsForTesting(1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = Prepare();
    (void)prepared;
    const QString path = FuzzSupport::Folder() + QStringLiteral("/store.dat");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray content = bytes.mid(1);
    if (!bytes.isEmpty() && (bytes.front() & 1))
        content = FuzzSupport::EncryptFile(content, TFuzzStore(path).GetFilePassword());
    FuzzSupport::WriteFile(path, content);

    const auto store = Korvel::TAppOptionBase::Create<TFuzzStore>(path);
    if (!store->Data().is_object())
        std::abort();
    if (Korvel::TAppOptionBase::Create<TFuzzStore>(path)->Data() != store->Data())
        std::abort();
    store->Save();
    if (Korvel::TAppOptionBase::Create<TFuzzStore>(path)->Data() != store->Data())
        std::abort();
    return 0;
}
