/*
 * Implements the language manager, a function-local singleton that owns the three loaders and
 * serves them as their locale and error callback. Every change of language goes through Load: it
 * checks the list, loads the table with en-US behind it into the shared message strings, shows any
 * missing-key report, then switches its own error texts. Failures from any step end in
 * HandleLoadError, which logs them and, unless told not to, shows them through the installed error
 * view.
 */
#include "Language/LanguageManager.h"

#include "Korvel/Logger.h"
#include "Language/LanguageErrorView.h"

#include <QFileInfo>
#include <QLocale>

namespace {

const QString DefaultLanguageKey = QStringLiteral("en-US");

// The loader's own texts cannot come from a table: they report a table that
// may not have loaded.
QStringList EnglishLoaderErrorTexts() {
    // The order must match TLoaderErrorText, since LoaderErrorText indexes this list by the enum
    // value.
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

QStringList ChineseLoaderErrorTexts() {
    return {
        QStringLiteral("加载默认语言出错。"),
        QStringLiteral("切换语言出错。"),
        QStringLiteral("加载语言类型出错。"),
        QStringLiteral("未找到语言文件。"),
        QStringLiteral("缺少字符串资源"),
        QStringLiteral("无法加载 Lumivex 字符串资源，缺少以下资源："),
        QStringLiteral("缺少关键字：%s"),
    };
}

QStringList LoaderErrorTextsOf(TLumiLangCode code) {
    // Only the two Chinese codes get the Chinese texts; every other code, Japanese included, gets
    // English.
    return code == TLumiLangCode::zh_CN || code == TLumiLangCode::zh_TW ? ChineseLoaderErrorTexts()
                                                                        : EnglishLoaderErrorTexts();
}

} // namespace

// The built-in tables live in a static library: their registration must be
// referenced from code that is linked in.
static void InitLanguageResources() { Q_INIT_RESOURCE(language); }

// The loaders receive this object as locale and callback before the constructor body runs; their
// constructors only store the references.
TLanguageManager::TLanguageManager()
    : FConfig(TLanguageFactory::CreateConfig()), FMessageLoader(TLanguageFactory::CreateMessageLoader(*this, *this)),
      FLanguageListLoader(TLanguageFactory::CreateListLoader(*this)), FDefaultSystemLangCode(SystemLangCode()) {
    InitLanguageResources();
    // Until a table is loaded the texts follow the system language code,
    // which always ends up English.
    FLoaderErrorTexts = LoaderErrorTextsOf(FDefaultSystemLangCode);
}

// English is loaded at start whatever the system's language.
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
    // GetLanguageLocale walks the same three locales in the same order and raises for a key none
    // lists, so LoadLanguage only calls it after this check.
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
    // An index past the list gives an empty text; with a null arg "%s" stays, e.g.
    // letKeywordMissing with "fr" gives "Keyword: fr is missing".
    QString text = FLoaderErrorTexts.value(index);
    return arg.isNull() ? text : text.replace(QStringLiteral("%s"), arg);
}

void TLanguageManager::CallbackLoadErrorInfo(bool IsDefaultLanguage, const QString& AErrorInfo) {
    // Throwing aborts the loader's LoadLanguage, so an incomplete default table is never
    // installed; other reports are kept for Load to show after the switch.
    if (IsDefaultLanguage)
        throw TLanguageResError(AErrorInfo);
    FLastErrorInfo = AErrorInfo;
}

bool TLanguageManager::LoadDefaultLanguage() { return Load(DefaultLanguageKey, letLoadDefault); }

bool TLanguageManager::SwitchLanguage(const QString& ALanguageKey) {
    if (!Load(ALanguageKey, letSwitch))
        return false;
    FConfig->SaveDefaultLanguage(FCurrenLanguage);
    return true;
}

bool TLanguageManager::LoadStartLanguage() {
    const QString chosen = FConfig->GetDefaultLanguageID().LangKey;
    // A saved en-US goes straight to the default load; a saved choice that fails to load is
    // overwritten in the config by en-US.
    if (chosen != DefaultLanguageKey && LoadChosenLanguage(chosen))
        return true;
    if (!Load(DefaultLanguageKey, letLoadDefault))
        return false;
    if (chosen != DefaultLanguageKey)
        FConfig->SaveDefaultLanguage(FCurrenLanguage);
    return true;
}

// A choice that does not load is logged, not shown: the window starts in
// English instead.
bool TLanguageManager::LoadChosenLanguage(const QString& ALanguageKey) {
    auto* logger = Korvel::TLogger::GetInstance();
    if (ALanguageKey.isEmpty()) {
        // An empty key with no settings file is a first start and is not logged.
        if (QFileInfo::exists(TLanguageConfig::FileName()))
            logger->Error(QStringLiteral("The language setting %1 names no language; English is used.")
                              .arg(TLanguageConfig::FileName()));
        return false;
    }
    if (Load(ALanguageKey, letSwitch, false))
        return true;
    logger->Error(QStringLiteral("The chosen language \"%1\" cannot be loaded; English is used.").arg(ALanguageKey));
    return false;
}

bool TLanguageManager::Load(const QString& ALanguageKey, TLoaderErrorText failureText, bool AShowFailure) {
    try {
        // Checked first, so an empty list fails with its own text before any table is opened.
        if (FLanguageListLoader->GetApplyLanguages().isEmpty())
            Korvel::RaiseKorvelError(LoaderErrorText(letNoLanguages));
        LoadLanguage(ALanguageKey);
        // The report was written in the texts of the language loaded before.
        if (!FLastErrorInfo.isEmpty())
            ShowStringError(FLastErrorInfo);
        // Only after success do the error texts follow the new language; on failure they stay as
        // they were.
        FLoaderErrorTexts = LoaderErrorTextsOf(FCurrenLanguage.LangCode);
        return true;
    } catch (...) {
        HandleLoadError(std::current_exception(), failureText, AShowFailure);
        return false;
    }
}

// English stands behind every other table, whichever language is loaded now.
void TLanguageManager::LoadLanguage(const QString& ALanguageKey) {
    if (!FLanguageListLoader->CheckLanguageExist(ALanguageKey))
        Korvel::RaiseKorvelError(LoaderErrorText(letKeywordMissing, ALanguageKey));
    const TLumiLanguageID language = FLanguageListLoader->GetLanguageID(ALanguageKey);
    // Asking for the language already loaded neither reloads nor re-reports.
    if (language.LangKey == FCurrenLanguage.LangKey)
        return;
    const TLumiLanguageID fallback = FLanguageListLoader->GetLanguageID(DefaultLanguageKey);
    // The shared strings change only after the loader returns, so a throw keeps the previous texts
    // and current language.
    LumiMessageStrs() = FMessageLoader->LoadLanguage(fallback, language);
    FCurrenLanguage = language;
    FCurrentLanguageLocale = IsDefaultLanguage(language.LangKey) ? GetLanguageLocale(language.LangKey) : mslEnglish;
}

void TLanguageManager::HandleLoadError(std::exception_ptr error, TLoaderErrorText failureText, bool AShowFailure) {
    QString logged;
    // Other exceptions show this generic failure text but log their own, e.g. a std::exception
    // during a switch logs what() and shows "Error switching language.".
    QString shown = LoaderErrorText(failureText);
    bool stringError = false;
    try {
        std::rethrow_exception(error);
    } catch (const TLanguageResError& e) {
        // TLanguageResError is caught before EKorvelError, its base, so the string-error window is
        // chosen for it.
        logged = shown = e.Message();
        stringError = true;
    } catch (const Korvel::EKorvelError& e) {
        logged = shown = e.Message();
    } catch (const Korvel::Exception& e) {
        logged = e.Message();
    } catch (const std::exception& e) {
        logged = QString::fromUtf8(e.what());
    } catch (...) {
        logged = shown;
    }
    Korvel::TLogger::GetInstance()->Error(logged);
    if (!AShowFailure)
        return;
    if (stringError)
        ShowStringError(shown);
    else
        LanguageErrorView().ShowMessage(shown);
}

void TLanguageManager::ShowStringError(const QString& report) {
    // Clearing afterwards keeps a kept report from being shown twice.
    LanguageErrorView().ShowStringError(LoaderErrorText(letMissingCaption), LoaderErrorText(letMissingTitle), report);
    FLastErrorInfo.clear();
}

TLanguageManager& LanguageManager() {
    static TLanguageManager manager;
    return manager;
}
