#include "Language/LanguageManager.h"

#include "Korvel/Logger.h"
#include "Language/LanguageErrorView.h"

#include <QLocale>

namespace {

const QString DefaultLanguageKey = QStringLiteral("en-US");

QStringList EnglishLoaderErrorTexts() {
    return {
        QStringLiteral("Error loading default language."),
        QStringLiteral("Error switching language."),
        QStringLiteral("Error loading language type."),
        QStringLiteral("Language file not found."),
        QStringLiteral("String resource is missing"),
        QStringLiteral("Failed to load Lumivex string resource as the following resource is missing:"),
        QStringLiteral("Keyword: %s is missing"),
    };
}

} // namespace

// The built-in tables live in a static library: their registration must be
// referenced from code that is linked in.
static void InitLanguageResources() { Q_INIT_RESOURCE(language); }

TLanguageManager::TLanguageManager()
    : FConfig(TLanguageFactory::CreateConfig()), FMessageLoader(TLanguageFactory::CreateMessageLoader(*this, *this)),
      FLanguageListLoader(TLanguageFactory::CreateListLoader(*this)), FDefaultSystemLangCode(SystemLangCode()) {
    InitLanguageResources();
    // The texts follow the system language code, which always ends up English.
    FLoaderErrorTexts = EnglishLoaderErrorTexts();
}

// Only English is loaded: Chinese and Japanese system languages fall back to it.
TLumiLangCode TLanguageManager::SystemLangCode() {
    const QStringList languages = QLocale::system().uiLanguages();
    const QString code = languages.isEmpty() ? QString() : languages.first().left(2).toLower();
    TLumiLangCode result = code == QLatin1String("zh")   ? TLumiLangCode::zh_CN
                           : code == QLatin1String("ja") ? TLumiLangCode::ja_JP
                                                         : TLumiLangCode::en_US;
    if (result == TLumiLangCode::zh_CN || result == TLumiLangCode::zh_TW || result == TLumiLangCode::ja_JP)
        result = TLumiLangCode::en_US;
    return result;
}

bool TLanguageManager::IsDefaultLanguage(const QString& ALanguageKey) const {
    for (TLumiLanguageLocale locale : {mslEnglish, mslChinese, mslJapanese})
        if (GetDefaultLanguageListByLocale(locale).contains(ALanguageKey))
            return true;
    return false;
}

TLumiLanguageLocale TLanguageManager::GetLanguageLocale(const QString& ALanguageKey) const {
    for (TLumiLanguageLocale locale : {mslEnglish, mslChinese, mslJapanese})
        if (GetDefaultLanguageListByLocale(locale).contains(ALanguageKey))
            return locale;
    Korvel::RaiseUnknownError();
}

QStringList TLanguageManager::GetDefaultLanguageListByLocale(TLumiLanguageLocale locale) const {
    return LanguageKeysOfLocale(locale);
}

QString TLanguageManager::LoaderErrorText(TLoaderErrorText index, const QString& arg) const {
    QString text = FLoaderErrorTexts.value(index);
    return arg.isNull() ? text : text.replace(QStringLiteral("%s"), arg);
}

void TLanguageManager::CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString& AErrorInfo) {
    if (IsDefaultLanguage)
        throw TLanguageResError(AErrorInfo);
    FLastErrorInfo = AErrorInfo;
}

bool TLanguageManager::LoadDefaultLanguage() {
    try {
        if (FLanguageListLoader->GetApplyLanguages().isEmpty())
            Korvel::RaiseKorvelError(LoaderErrorText(letNoLanguages));
        LoadLanguage(DefaultLanguageKey);
        if (!FLastErrorInfo.isEmpty())
            ShowStringError(FLastErrorInfo);
        return true;
    } catch (...) {
        HandleLoadError(std::current_exception());
        return false;
    }
}

void TLanguageManager::LoadLanguage(const QString& ALanguageKey) {
    if (!FLanguageListLoader->CheckLanguageExist(ALanguageKey))
        Korvel::RaiseKorvelError(LoaderErrorText(letKeywordMissing, ALanguageKey));
    const TLumiLanguageID language = FLanguageListLoader->GetLanguageID(ALanguageKey);
    if (language.LangKey == FCurrenLanguage.LangKey)
        return;
    const TLumiLanguageID fallback =
        FLanguageListLoader->GetLanguageID(GetDefaultLanguageListByLocale(FCurrentLanguageLocale).first());
    LumiMessageStrs() = FMessageLoader->LoadLanguage(fallback, language);
    FCurrenLanguage = language;
    FCurrentLanguageLocale = mslEnglish;
    FConfig->SaveDefaultLanguage(language);
}

void TLanguageManager::HandleLoadError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TLanguageResError& e) {
        Korvel::TLogger::GetInstance()->Error(e.Message());
        ShowStringError(e.Message());
    } catch (const Korvel::EKorvelError& e) {
        Korvel::TLogger::GetInstance()->Error(e.Message());
        LanguageErrorView().ShowMessage(e.Message());
    } catch (const Korvel::Exception& e) {
        Korvel::TLogger::GetInstance()->Error(e.Message());
        LanguageErrorView().ShowMessage(LoaderErrorText(letLoadDefault));
    } catch (const std::exception& e) {
        Korvel::TLogger::GetInstance()->Error(QString::fromUtf8(e.what()));
        LanguageErrorView().ShowMessage(LoaderErrorText(letLoadDefault));
    } catch (...) {
        Korvel::TLogger::GetInstance()->Error(LoaderErrorText(letLoadDefault));
        LanguageErrorView().ShowMessage(LoaderErrorText(letLoadDefault));
    }
}

void TLanguageManager::ShowStringError(const QString& report) {
    LanguageErrorView().ShowStringError(LoaderErrorText(letMissingCaption), LoaderErrorText(letMissingTitle), report);
    FLastErrorInfo.clear();
}

TLanguageManager& LanguageManager() {
    static TLanguageManager manager;
    return manager;
}
