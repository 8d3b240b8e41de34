/*
 * Implements the language manager's loaders over files in the configuration and language folders
 * and tables embedded as resources. TLanguageConfig keeps the user's choice as a properties file,
 * TLanguageListLoader builds and caches the list of languages, and TLanguageMessageLoader turns
 * one table into a text per message identifier, filling gaps from a fallback and reporting missing
 * keys through the callback. The factory only constructs them; the loaders keep the locale and
 * callback by reference, so those must outlive them.
 */
#include "Language/LanguageLoaders.h"

#include "AppFolders/AppFolders.h"
#include "Korvel/FileReader.h"
#include "Korvel/Logger.h"
#include "Korvel/SystemUtils.h"
#include "Platform/Folders.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>

namespace {

QString Separator() { return QString::fromLatin1(Platform::PathSeparator()); }

const QString IgnoreDataValue = QStringLiteral("__IgnoreDataValue__");

// A table value as the program uses it: the marker for an intentionally
// empty text becomes empty, and "\r\n" written in the file a real line break.
QString TableValue(const QString& value) {
    // Trimmed first, so the marker with spaces around it still gives an empty text; a value that
    // merely contains the marker is kept.
    if (value.trimmed() == IgnoreDataValue)
        return QString();
    QString text = value;
    return text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"));
}

} // namespace

// ---------------------------------------------------------------- configuration

QString TLanguageConfig::FileName() { return GetConfigPath() + Separator() + QStringLiteral("language.property"); }

TLumiLanguageID TLanguageConfig::GetDefaultLanguageID() const {
    TLumiLanguageID language;
    // Any std::exception while loading, such as a missing file, gives en_US with an empty key and
    // display, which the manager's start-up takes as no choice.
    try {
        Korvel::TProperties properties;
        properties.LoadFromFile(FileName());
        language.LangKey = properties.GetProperty(QStringLiteral("langKey"));
        language.LangDisplay = properties.GetProperty(QStringLiteral("langDisplay"));
    } catch (const std::exception&) {
        return TLumiLanguageID{TLumiLangCode::en_US, QString(), QString()};
    }
    return language;
}

void TLanguageConfig::SaveDefaultLanguage(const TLumiLanguageID& language) {
    try {
        // The folder is created first so the first save can write the file; failures are only
        // logged, never rethrown to the caller.
        Korvel::EnsureDirectory(GetConfigPath());
        Korvel::TProperties properties;
        properties.SetProperty(QStringLiteral("langKey"), language.LangKey);
        properties.SetProperty(QStringLiteral("langDisplay"), language.LangDisplay);
        properties.SaveToFile(FileName());
    } catch (const Korvel::Exception& e) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("TLanguageConfig.SaveDefaultLanguage ") + e.Message());
    } catch (const std::exception& e) {
        Korvel::TLogger::GetInstance()->Error(QStringLiteral("TLanguageConfig.SaveDefaultLanguage ") +
                                              QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- list of languages

const TLumiLanguageList& TLanguageListLoader::GetApplyLanguages() {
    // The list is read at most once; after a Korvel::Exception the built-in list is cached
    // instead, so language.xml is not retried. Other exception types reach the caller and nothing
    // is cached.
    if (!FLanguages) {
        try {
            FLanguages = ReadLanguages();
        } catch (const Korvel::Exception& e) {
            Korvel::TLogger::GetInstance()->Error(QStringLiteral("TLanguageIDLoader.GetLanguages ") + e.Message());
            FLanguages = BuiltInLanguages();
        }
    }
    return *FLanguages;
}

TLumiLanguageList TLanguageListLoader::ReadLanguages() const {
    // Built-in languages come first, so a key in language.xml that repeats one of them or an
    // earlier entry is skipped; the first wins.
    TLumiLanguageList languages = BuiltInLanguages();
    const QString xmlPath = GetLanguagePath() + Separator() + QStringLiteral("language.xml");
    if (QFileInfo::exists(xmlPath)) {
        QFile file(xmlPath);
        if (!file.open(QIODevice::ReadOnly))
            Korvel::RaiseKorvelError(file.errorString());
        const QByteArray bytes = file.readAll();
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(bytes.constData(), size_t(bytes.size()));
        if (!parsed)
            Korvel::RaiseKorvelError(QStringLiteral("%1 (at offset %2)")
                                         .arg(QString::fromUtf8(parsed.description()))
                                         .arg(qint64(parsed.offset)));
        // Every element child of the root is one language, whatever its tag; other node kinds are
        // skipped, and a missing attribute gives an empty string.
        for (const pugi::xml_node& node : document.document_element().children()) {
            if (node.type() != pugi::node_element)
                continue;
            TLumiLanguageID language;
            language.LangKey = QString::fromUtf8(node.attribute("langKey").value()).trimmed();
            language.LangDisplay = QString::fromUtf8(node.attribute("langDisplay").value()).trimmed();
            const bool listed = std::any_of(languages.cbegin(), languages.cend(),
                                            [&](const TLumiLanguageID& l) { return l.LangKey == language.LangKey; });
            if (!listed)
                languages.append(language);
        }
    }
    return languages.isEmpty() ? BuiltInLanguages() : languages;
}

// Exact, case-sensitive key match; GetLanguageID raises for an unlisted key, so callers check this
// first.
bool TLanguageListLoader::CheckLanguageExist(const QString& ALanguageKey) {
    const TLumiLanguageList& languages = GetApplyLanguages();
    return std::any_of(languages.cbegin(), languages.cend(),
                       [&](const TLumiLanguageID& l) { return l.LangKey == ALanguageKey; });
}

TLumiLanguageID TLanguageListLoader::GetLanguageID(const QString& ALanguageKey) {
    for (const TLumiLanguageID& language : GetApplyLanguages())
        if (language.LangKey == ALanguageKey)
            return language;
    Korvel::RaiseUnknownError();
}

// ---------------------------------------------------------------- one language's table

QString TLanguageMessageLoader::GetMsgKey(TLumiMessageID id) const {
    // The identifier's enum name with its first three characters cut off.
    return QString::fromLatin1(MessageIDName(id)).mid(3);
}

QString TLanguageMessageLoader::ResourceName(const QString& ALanguageKey) {
    // Dashes become underscores before upper-casing, so "zh-TW" gives "LANGUAGE_ZH_TW"; the copy
    // leaves the argument unchanged.
    return QStringLiteral("LANGUAGE_") + QString(ALanguageKey).replace(QLatin1Char('-'), QLatin1Char('_')).toUpper();
}

QByteArray TLanguageMessageLoader::OpenTable(const TLumiLanguageID& language, bool builtIn) const {
    // A built-in language is read only from its resource, an added one only from "<key>.property"
    // in the language folder.
    if (builtIn)
        return Korvel::ResourceStream(ResourceName(language.LangKey))->readAll();
    QFile file(GetLanguagePath() + Separator() + language.LangKey + QStringLiteral(".property"));
    if (!file.exists())
        Korvel::RaiseKorvelError(FLocale.LoaderErrorText(letFileNotFound));
    if (!file.open(QIODevice::ReadOnly))
        Korvel::RaiseKorvelError(file.errorString());
    return file.readAll();
}

// Every table but the fallback's own takes the fallback's text for a key it
// lacks; only the fallback itself, with nothing behind it, must be complete.
TLumiMessageStrs TLanguageMessageLoader::LoadLanguage(const TLumiLanguageID& AFallback,
                                                      const TLumiLanguageID& ALanguage) {
    // Example: loading ja-JP with en-US as fallback recurses once with en-US as both arguments;
    // that inner call has no fallback, so en-US keys stay as read and, en-US being built in, its
    // report is flagged as default.
    const bool builtIn = FLocale.IsDefaultLanguage(ALanguage.LangKey);
    const bool hasFallback = ALanguage.LangKey != AFallback.LangKey;
    // The table is opened before the fallback loads, so a missing or unreadable table raises
    // before any fallback work.
    QByteArray table = OpenTable(ALanguage, builtIn);
    TLumiMessageStrs fallback;
    if (hasFallback)
        fallback = LoadLanguage(AFallback, AFallback);

    Korvel::TProperties properties;
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    properties.LoadFromStream(buffer);

    TLumiMessageStrs strings;
    QString report;
    for (int i = 0; i < msgCount; ++i) {
        const auto id = TLumiMessageID(i);
        const QString key = GetMsgKey(id);
        QString value = properties.GetProperty(key);
        // A blank value counts as missing and is reported even when the fallback fills it.
        if (value.trimmed().isEmpty()) {
            report += FLocale.LoaderErrorText(letKeywordMissing, key) + QStringLiteral("\r\n");
            if (hasFallback)
                value = fallback[i];
        }
        strings[i] = TableValue(value);
    }
    // The report goes out once, after every key; the callback may throw, and then no strings are
    // returned.
    if (!report.isEmpty())
        FCallback.CallbackLoadErrorInfo(builtIn && !hasFallback, report);
    return strings;
}

// ---------------------------------------------------------------- factory

std::unique_ptr<ILanguageConfig> TLanguageFactory::CreateConfig() { return std::make_unique<TLanguageConfig>(); }

std::unique_ptr<ILanguageListLoader> TLanguageFactory::CreateListLoader(const ILanguageDefaultLocale& locale) {
    return std::make_unique<TLanguageListLoader>(locale);
}

std::unique_ptr<ILanguageMessageLoader> TLanguageFactory::CreateMessageLoader(const ILanguageDefaultLocale& locale,
                                                                              IMessageLoaderErrorCallback& callback) {
    return std::make_unique<TLanguageMessageLoader>(locale, callback);
}
