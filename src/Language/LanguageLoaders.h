#pragma once
// The parts of the language manager: where the language setting is kept,
// which languages are available, and how one language's table is read.

#include "Korvel/Error.h"
#include "Language/LanguageTypes.h"
#include "Language/MessageID.h"

#include <memory>
#include <optional>

// A built-in language table is incomplete; the message is the report.
class TLanguageResError : public Korvel::EKorvelError {
public:
    using EKorvelError::EKorvelError;
};

// Indexes of the loader's own error texts.
enum TLoaderErrorText {
    letLoadDefault = 0,     // "Error loading default language."
    letSwitch = 1,          // "Error switching language."
    letNoLanguages = 2,     // "Error loading language type."
    letFileNotFound = 3,    // "Language file not found."
    letMissingCaption = 4,  // "String resource is missing"
    letMissingTitle = 5,    // "Failed to load ... the following resource is missing:"
    letKeywordMissing = 6,  // "Keyword: %s is missing"
};

// What the loaders ask of the manager about the built-in languages.
class ILanguageDefaultLocale {
public:
    virtual ~ILanguageDefaultLocale() = default;
    virtual bool IsDefaultLanguage(const QString& ALanguageKey) const = 0;
    virtual TLumiLanguageLocale GetLanguageLocale(const QString& ALanguageKey) const = 0;
    virtual QStringList GetDefaultLanguageListByLocale(TLumiLanguageLocale locale) const = 0;
    // One of the loader's error texts; "%s" is replaced by `arg`.
    virtual QString LoaderErrorText(TLoaderErrorText index, const QString& arg = QString()) const = 0;
};

class IMessageLoaderErrorCallback {
public:
    virtual ~IMessageLoaderErrorCallback() = default;
    virtual void CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString& AErrorInfo) = 0;
};

// The user's language setting, "language.property" in the configuration folder.
class ILanguageConfig {
public:
    virtual ~ILanguageConfig() = default;
    virtual TLumiLanguageID GetDefaultLanguageID() const = 0;
    virtual void SaveDefaultLanguage(const TLumiLanguageID& language) = 0;
};

// The available languages: the built-in ones and those of "language.xml".
class ILanguageListLoader {
public:
    virtual ~ILanguageListLoader() = default;
    virtual const TLumiLanguageList& GetApplyLanguages() = 0;
    virtual bool CheckLanguageExist(const QString& ALanguageKey) = 0;
    virtual TLumiLanguageID GetLanguageID(const QString& ALanguageKey) = 0;
};

// Reads one language's table into one text per identifier.
class ILanguageMessageLoader {
public:
    virtual ~ILanguageMessageLoader() = default;
    virtual TLumiMessageStrs LoadLanguage(const TLumiLanguageID& AFallback, const TLumiLanguageID& ALanguage) = 0;
    virtual QString GetMsgKey(TLumiMessageID id) const = 0;
};

class TLanguageConfig : public ILanguageConfig {
public:
    TLumiLanguageID GetDefaultLanguageID() const override;
    void SaveDefaultLanguage(const TLumiLanguageID& language) override;
    static QString FileName();
};

class TLanguageListLoader : public ILanguageListLoader {
public:
    explicit TLanguageListLoader(const ILanguageDefaultLocale& locale) : FLocale(locale) {}
    const TLumiLanguageList& GetApplyLanguages() override;
    bool CheckLanguageExist(const QString& ALanguageKey) override;
    TLumiLanguageID GetLanguageID(const QString& ALanguageKey) override;

private:
    TLumiLanguageList ReadLanguages() const;

    const ILanguageDefaultLocale& FLocale;
    std::optional<TLumiLanguageList> FLanguages; // worked out once
};

class TLanguageMessageLoader : public ILanguageMessageLoader {
public:
    TLanguageMessageLoader(const ILanguageDefaultLocale& locale, IMessageLoaderErrorCallback& callback)
        : FLocale(locale), FCallback(callback) {}
    TLumiMessageStrs LoadLanguage(const TLumiLanguageID& AFallback, const TLumiLanguageID& ALanguage) override;
    QString GetMsgKey(TLumiMessageID id) const override;

    // The resource name of a built-in language's table, e.g. "LANGUAGE_EN_US".
    static QString ResourceName(const QString& ALanguageKey);

private:
    QByteArray OpenTable(const TLumiLanguageID& language, bool builtIn) const;

    const ILanguageDefaultLocale& FLocale;
    IMessageLoaderErrorCallback& FCallback;
};

class TLanguageFactory {
public:
    static std::unique_ptr<ILanguageConfig> CreateConfig();
    static std::unique_ptr<ILanguageListLoader> CreateListLoader(const ILanguageDefaultLocale& locale);
    static std::unique_ptr<ILanguageMessageLoader> CreateMessageLoader(const ILanguageDefaultLocale& locale,
                                                                       IMessageLoaderErrorCallback& callback);
};
