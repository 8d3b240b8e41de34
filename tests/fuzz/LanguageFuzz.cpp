// The language files are outside input (the user's language setting, the
// list of added languages "language.xml", an added language's table): any
// bytes must read without crashing and without an exception that the
// program does not expect, with the loaders the language manager uses.
//
// The first input byte chooses the file (remainder of a division by 3): the
// setting, which is then saved and read back to the same language; the
// list, which keeps the built-in languages first and names no language
// twice; or the table of an added language, read over the built-in English
// one as its fallback.
#include "AppFolders/AppFolders.h"
#include "Language/LanguageLoaders.h"
#include "Language/LanguageManager.h"
#include "FuzzSupport.h"
#include "Korvel/FileReader.h"

#include <QBuffer>
#include <QSet>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

const QString AddedKey = QStringLiteral("fz-FZ");

bool Encodable(const QString& text) {
    return QString::fromUtf8(text.toUtf8()) == text;
}

void Setting(const QByteArray& bytes) {
    FuzzSupport::WriteFile(TLanguageConfig::FileName(), bytes);
    TLanguageConfig config;
    const TLumiLanguageID language = config.GetDefaultLanguageID();
    config.SaveDefaultLanguage(language);
    const TLumiLanguageID again = config.GetDefaultLanguageID();
    if (Encodable(language.LangKey) && Encodable(language.LangDisplay) &&
        (again.LangKey != language.LangKey || again.LangDisplay != language.LangDisplay))
        std::abort();
}

void List(TLanguageManager& manager, const QByteArray& bytes) {
    FuzzSupport::WriteFile(GetLanguagePath() + QStringLiteral("/language.xml"), bytes);
    const auto loader = TLanguageFactory::CreateListLoader(manager);
    const TLumiLanguageList& languages = loader->GetApplyLanguages();
    const TLumiLanguageList& builtIn = BuiltInLanguages();
    if (languages.size() < builtIn.size())
        std::abort();
    QSet<QString> keys;
    for (qsizetype i = 0; i < languages.size(); ++i) {
        if (i < builtIn.size() && languages[i].LangKey != builtIn[i].LangKey)
            std::abort();
        if (keys.contains(languages[i].LangKey))
            std::abort();
        keys.insert(languages[i].LangKey);
        if (!loader->CheckLanguageExist(languages[i].LangKey) ||
            loader->GetLanguageID(languages[i].LangKey).LangDisplay != languages[i].LangDisplay)
            std::abort();
    }
}

void Table(TLanguageManager& manager, const QByteArray& bytes) {
    FuzzSupport::WriteFile(GetLanguagePath() + QLatin1Char('/') + AddedKey + QStringLiteral(".property"), bytes);
    const auto loader = TLanguageFactory::CreateMessageLoader(manager, manager);
    TLumiLanguageID fallback;
    fallback.LangKey = QStringLiteral("en-US");
    TLumiLanguageID added;
    added.LangKey = AddedKey;
    const TLumiMessageStrs strings = loader->LoadLanguage(fallback, added);
    static const TLumiMessageStrs english = loader->LoadLanguage(fallback, fallback);

    // A text the table lacks is the English one.
    QByteArray table = bytes;
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    Korvel::TProperties properties;
    properties.LoadFromStream(buffer);
    for (int i = 0; i < msgCount; ++i)
        if (properties.GetProperty(loader->GetMsgKey(TLumiMessageID(i))).trimmed().isEmpty() &&
            strings[size_t(i)] != english[size_t(i)])
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = FuzzSupport::PreparePrivateFolders("language");
    (void)prepared;
    static TLanguageManager manager;
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        switch (data[0] % 3) {
        case 0:
            Setting(bytes);
            break;
        case 1:
            List(manager, bytes);
            break;
        default:
            Table(manager, bytes);
            break;
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
