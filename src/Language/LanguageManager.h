#pragma once

#include "Language/LanguageLoaders.h"

#include <QStringList>
#include <memory>

// Fills the process-wide message table from the built-in English table at
// start-up, switches it to another available language on request, knows the
// available languages, keeps the language setting file and reports missing
// strings. Used on the UI thread only.
class TLanguageManager : public ILanguageDefaultLocale, public IMessageLoaderErrorCallback {
public:
    TLanguageManager();

    // Fills the message table with English and leaves the setting alone (the
    // upload command prints English whatever the window's choice); true on
    // success. On false the cause has been logged and shown to the user.
    bool LoadDefaultLanguage();

    // The window's start: the language the setting names, or English when it
    // names none that loads (the reason logged, the setting rewritten).
    bool LoadStartLanguage();

    // Fills the message table with the available language of that key (a
    // built-in one or one of language.xml) and keeps it as the setting; keys
    // its table lacks take the English text. On false the cause has been
    // logged and shown, and the table loaded before stays.
    bool SwitchLanguage(const QString& ALanguageKey);

    bool IsDefaultLanguage(const QString& ALanguageKey) const override;
    TLumiLanguageLocale GetLanguageLocale(const QString& ALanguageKey) const override;
    QStringList GetDefaultLanguageListByLocale(TLumiLanguageLocale locale) const override;
    QString LoaderErrorText(TLoaderErrorText index, const QString& arg = QString()) const override;
    void CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString& AErrorInfo) override;

    TLumiLanguageLocale CurrentLanguageLocale() const { return FCurrentLanguageLocale; }
    const TLumiLanguageID& CurrentLanguage() const { return FCurrenLanguage; }
    TLumiLangCode DefaultSystemLangCode() const { return FDefaultSystemLangCode; }
    ILanguageListLoader& LanguageListLoader() { return *FLanguageListLoader; }
    ILanguageConfig& Config() { return *FConfig; }

private:
    bool Load(const QString& ALanguageKey, TLoaderErrorText failureText, bool AShowFailure = true);
    void LoadLanguage(const QString& ALanguageKey);
    bool LoadChosenLanguage(const QString& ALanguageKey);
    void HandleLoadError(std::exception_ptr error, TLoaderErrorText failureText, bool AShowFailure);
    void ShowStringError(const QString& report);
    static TLumiLangCode SystemLangCode();

    std::unique_ptr<ILanguageConfig> FConfig;
    std::unique_ptr<ILanguageMessageLoader> FMessageLoader;
    std::unique_ptr<ILanguageListLoader> FLanguageListLoader;
    TLumiLanguageLocale FCurrentLanguageLocale = mslEnglish;
    TLumiLangCode FDefaultSystemLangCode = TLumiLangCode::en_US;
    TLumiLanguageID FCurrenLanguage;
    QString FLastErrorInfo;
    QStringList FLoaderErrorTexts;
};

// The process-wide language manager, created on first use.
TLanguageManager& LanguageManager();
