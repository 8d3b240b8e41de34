/*
 * Tests the language manager from start-up to switching. It covers which table is loaded at start,
 * how the saved choice in language.property is read and rewritten, how language.xml adds languages
 * after the built-in four, and how an added or incomplete table takes English texts key by key.
 * The manager sends its reports and messages to an installed error view. The fixture installs a
 * recording view and wipes app data around each test, so settings and language files never carry
 * over. Log output is read from a saved offset, so a check sees only the lines written during its
 * own test or case.
 */
#include "AppFolders/AppFolders.h"
#include "Korvel/FileReader.h"
#include "Korvel/Logger.h"
#include "Language/LanguageErrorView.h"
#include "Language/LanguageManager.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QResource>
#include <gtest/gtest.h>

namespace {

// Records what the language manager shows.
class TRecordingErrorView : public ILanguageErrorView {
public:
    // Only the last string error is kept, together with a count, so a test can require exactly one
    // report and then check its text.
    void ShowStringError(const QString& caption, const QString& title, const QString& report) override {
        Caption = caption;
        Title = title;
        Report = report;
        ++StringErrors;
    }
    void ShowMessage(const QString& text) override { Messages << text; }

    QString Caption, Title, Report;
    int StringErrors = 0;
    QStringList Messages;
};

QString LanguageFile(const QString& name) { return GetLanguagePath() + "/" + name; }

void WriteLanguageFile(const QString& name, const QByteArray& content) {
    // The language folder is created first, because the fixture has deleted app data.
    QDir().mkpath(GetLanguagePath());
    TestUtils::WriteAll(LanguageFile(name), content);
}


class Language : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(GetAppDataPath()).removeRecursively();
        FPrevious = InstallLanguageErrorView(std::unique_ptr<ILanguageErrorView>(FView = new TRecordingErrorView));
    }
    void TearDown() override {
        InstallLanguageErrorView(std::move(FPrevious));
        QDir(GetAppDataPath()).removeRecursively();
    }

    TRecordingErrorView* FView = nullptr;
    std::unique_ptr<ILanguageErrorView> FPrevious;
};

} // namespace

TEST_F(Language, DefaultLanguageFillsEveryText) {
    TLanguageManager manager;
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    // After the default load, every message has text.
    for (int i = 0; i < msgCount; ++i)
        EXPECT_FALSE(LumiMessage(TLumiMessageID(i)).isEmpty()) << MessageIDName(TLumiMessageID(i));
    // The samples pin exact English. Escapes become CR LF, and %d and %s stay in the text for the
    // caller to fill.
    const struct {
        TLumiMessageID id;
        const char* text;
    } samples[] = {
        {msgOK, "OK"},
        {msgGood, "OK"},
        {msgAppCaption, "LumivexCloud"},
        {msgNoAxurePreview, "Please open Axure and click \"Preview\""},
        {msgNoNeedUpload, "Project not modified. \r\nNo need to upload"},
        {msgLoginWeChat, "\u5fae\u4fe1\u626b\u7801\u767b\u5f55  // (\u56fd\u5916\u6ca1\u6709\u5fae\u4fe1\u767b\u5f55)"},
        {msgPreviewPort, "Port(%d)"},
        {msgFeedbackFailedHint, "Sorry. Your feedback has not been sent. Network access errors or others. \r\n"
                                "Please e-mail to %s and contact us.\r\nThank you."},
        {msgPreviewHint, "To upload, please open your project in Axure and click \"Preview\" so that Lumivex can "
                         "analyze and gather data."},
    };
    for (const auto& s : samples)
        EXPECT_EQ(LumiMessage(s.id), QString::fromUtf8(s.text)) << MessageIDName(s.id);
    EXPECT_EQ(manager.CurrentLanguage().LangKey, "en-US");
    EXPECT_EQ(manager.CurrentLanguageLocale(), mslEnglish);
    // A complete built-in table produces no report and no message.
    EXPECT_EQ(FView->StringErrors, 0);
    EXPECT_TRUE(FView->Messages.isEmpty());
}

// The window starts in the chosen language; a choice that cannot be loaded
// ends in English, with the reason logged and the setting rewritten.
TEST_F(Language, StartLoadsTheChosenLanguageOrEnglish) {
    // The setting written whenever the start load falls back to English.
    const QByteArray english = "langKey=en-US\r\nlangDisplay=English\r\n";
    const struct {
        const char* name;
        QByteArray setting; // empty: no file
        bool germanTable;   // language.xml adds de-DE; with its table or without
        const char* loaded;
        QByteArray settingAfter; // empty: unchanged
        const char* logged;      // empty: nothing logged
    } cases[] = {
        {"no setting yet", "", false, "en-US", english, ""},
        {"English chosen", english, false, "en-US", "", ""},
        {"Chinese chosen", "langKey=zh-CN\r\nlangDisplay=x\r\nother=1\r\n", false, "zh-CN", "", ""},
        {"Japanese chosen", "langKey=ja-JP\r\n", false, "ja-JP", "", ""},
        {"added language with its table", "langKey=de-DE\r\n", true, "de-DE", "", ""},
        {"added language without its table", "langKey=de-DE\r\n", false, "en-US", english, "Language file not found."},
        {"unknown language", "langKey=xx-XX\r\n", false, "en-US", english, "\"xx-XX\" cannot be loaded"},
        {"no key in the file", "\xff\xfe\x00" "garbage\r\n", false, "en-US", english, "names no language"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // App data is wiped for each case, so no case sees another case's setting.
        QDir(GetAppDataPath()).removeRecursively();
        // The log grows over the whole run, and only text after logStart belongs to this case.
        const qsizetype logStart = TestUtils::LogText().size();
        const QString setting = GetConfigPath() + "/language.property";
        if (!c.setting.isEmpty()) {
            QDir().mkpath(GetConfigPath());
            TestUtils::WriteAll(setting, c.setting);
        }
        // language.xml always lists de-DE. germanTable decides whether its table file exists.
        WriteLanguageFile("language.xml", "<languages><language langKey=\"de-DE\" langDisplay=\"Deutsch\"/></languages>");
        if (c.germanTable)
            WriteLanguageFile("de-DE.property", "\xEF\xBB\xBF" "Cancel=Abbrechen\r\n");
        TLanguageManager manager;
        ASSERT_TRUE(manager.LoadStartLanguage());
        EXPECT_EQ(manager.CurrentLanguage().LangKey, c.loaded);
        // An empty settingAfter means the file must stay byte for byte as written, including extra
        // keys such as other=1. Otherwise the file must have been replaced by the English setting.
        EXPECT_EQ(TestUtils::ReadAll(setting), c.settingAfter.isEmpty() ? c.setting : c.settingAfter);
        const QString logged = TestUtils::LogText().mid(logStart);
        // *c.logged is zero for an empty expected reason. In that case the log may not contain
        // Error at all.
        if (*c.logged)
            EXPECT_TRUE(logged.contains(c.logged)) << logged.toStdString();
        else
            EXPECT_FALSE(logged.contains("Error")) << logged.toStdString();
        EXPECT_TRUE(FView->Messages.isEmpty()) << "the window starts without a message";
    }
}

// The upload command prints English and leaves the window's choice alone.
TEST_F(Language, DefaultLoadLeavesTheSettingAlone) {
    QDir().mkpath(GetConfigPath());
    TestUtils::WriteAll(GetConfigPath() + "/language.property", "langKey=ja-JP\r\n");
    TLanguageManager manager;
    // The default load always takes English and never writes the setting, even when ja-JP is
    // saved.
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    EXPECT_EQ(manager.CurrentLanguage().LangKey, "en-US");
    EXPECT_EQ(TestUtils::ReadAll(GetConfigPath() + "/language.property"), "langKey=ja-JP\r\n");
}

TEST_F(Language, SettingFileThatCannotBeWrittenIsLoggedAndLoadingGoesOn) {
    // A directory at the setting's path means the file can be neither read nor written. The start
    // load still succeeds, logs the failed save, and reads back empty fields.
    QDir().mkpath(GetConfigPath() + "/language.property/blocked");
    TLanguageManager manager;
    EXPECT_TRUE(manager.LoadStartLanguage());
    EXPECT_TRUE(TestUtils::LogText().contains("Error: TLanguageConfig.SaveDefaultLanguage"));
    EXPECT_TRUE(manager.Config().GetDefaultLanguageID().LangKey.isEmpty()) << "unreadable setting: empty fields";
}

TEST_F(Language, LanguageXmlAddsLanguagesAfterTheBuiltInOnes) {
    // The BOM is accepted. Attribute values are trimmed. A key that is already built in (en-US) is
    // ignored, and a repeated de-DE is dropped, so its first display name stays.
    WriteLanguageFile("language.xml", "\xEF\xBB\xBF<languages>\n"
                                      "  <language langKey=\" de-DE \" langDisplay=\" Deutsch \"/>\n"
                                      "  <language langKey=\"en-US\" langDisplay=\"Other English\"/>\n"
                                      "  <language langKey=\"de-DE\" langDisplay=\"Again\"/>\n"
                                      "</languages>\n");
    TLanguageManager manager;
    const TLumiLanguageList& languages = manager.LanguageListLoader().GetApplyLanguages();
    QStringList keys;
    for (const auto& l : languages)
        keys << l.LangKey + "|" + l.LangDisplay;
    // The built-in languages come first, in the order zh-CN, zh-TW, en-US, ja-JP, and added ones
    // follow.
    EXPECT_EQ(keys, (QStringList{QString::fromUtf8("zh-CN|\u7b80\u4f53\u4e2d\u6587"),
                                 QString::fromUtf8("zh-TW|\u7e41\u9ad4\u4e2d\u6587"), "en-US|English",
                                 QString::fromUtf8("ja-JP|\u65e5\u672c\u8a9e"), "de-DE|Deutsch"}));
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    EXPECT_EQ(manager.CurrentLanguage().LangKey, "en-US") << "the start-up table is still English";
    // An unlisted key throws instead of giving an empty id.
    EXPECT_THROW(manager.LanguageListLoader().GetLanguageID("fr-FR"), Korvel::Exception);
}

TEST_F(Language, MalformedLanguageXmlFallsBackToTheBuiltInList) {
    // The language element is never closed, so parsing fails. The error is logged and only the
    // four built-in languages remain.
    WriteLanguageFile("language.xml", "<languages><language langKey=\"de-DE\"></languages>");
    TLanguageManager manager;
    EXPECT_EQ(manager.LanguageListLoader().GetApplyLanguages().size(), 4);
    EXPECT_TRUE(TestUtils::LogText().contains("Error: TLanguageIDLoader.GetLanguages "));
    EXPECT_TRUE(manager.LoadDefaultLanguage());
}

TEST_F(Language, FurtherLanguageFallsBackPerKeyAndReportsWithoutFailing) {
    // A table of a language that is not built in: a missing key takes the
    // English text and is reported through the manager, which keeps it.
    WriteLanguageFile("de-DE.property", "\xEF\xBB\xBFOK=Gut\r\nCancel=__IgnoreDataValue__\r\n"
                                        "NoNeedUpload=Nicht ge\xC3\xA4ndert.\\r\\nKein Upload\r\nYes=  \r\n");
    TLanguageManager manager;
    // The manager fills both constructor arguments. LoadLanguage takes the fallback id first and
    // the wanted language second.
    TLanguageMessageLoader loader(manager, manager);
    const TLumiLanguageID english = manager.LanguageListLoader().GetLanguageID("en-US");
    const TLumiMessageStrs strings = loader.LoadLanguage(english, {TLumiLangCode::en_US, "de-DE", "Deutsch"});
    EXPECT_EQ(strings[msgOK], "Gut");
    // The __IgnoreDataValue__ marker gives an empty text, with no fallback and no report.
    EXPECT_EQ(strings[msgCancel], "") << "an intentionally empty text";
    EXPECT_EQ(strings[msgNoNeedUpload], QString::fromUtf8("Nicht ge\xC3\xA4ndert.\r\nKein Upload"));
    EXPECT_EQ(strings[msgYes], "Yes") << "an empty value takes the fallback's text";
    // Login is absent from the file, so the English text fills it.
    EXPECT_EQ(strings[msgLogin], "Log in");

    // The report stays with the manager and is shown after the next load.
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    ASSERT_EQ(FView->StringErrors, 1);
    // Keys appear one per CR LF line. Yes, whose value is only spaces, is reported like the absent
    // No. Cancel, which carries the ignore marker, is not reported.
    EXPECT_TRUE(FView->Report.startsWith("Keyword: Yes is missing\r\nKeyword: No is missing\r\n"))
        << FView->Report.toStdString();
    EXPECT_FALSE(FView->Report.contains("Keyword: OK ")) << FView->Report.toStdString();
}

// A further language stands on English, not on the language loaded before;
// the report of its missing keys is written in the texts of that language.
TEST_F(Language, FurtherLanguageTakesEnglishTextsWhileChineseIsLoaded) {
    WriteLanguageFile("language.xml", "<languages><language langKey=\"de-DE\" langDisplay=\"Deutsch\"/></languages>");
    WriteLanguageFile("de-DE.property", "\xEF\xBB\xBFOK=Gut\r\n");
    TLanguageManager manager;
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    ASSERT_TRUE(manager.SwitchLanguage("zh-CN"));
    ASSERT_TRUE(manager.SwitchLanguage("de-DE"));
    EXPECT_EQ(LumiMessage(msgOK), "Gut");
    EXPECT_EQ(LumiMessage(msgCancel), "Cancel");
    EXPECT_EQ(manager.CurrentLanguage().LangKey, "de-DE");
    // An added language whose code is en_US gets the English locale.
    EXPECT_EQ(manager.CurrentLanguageLocale(), mslEnglish);
    ASSERT_EQ(FView->StringErrors, 1);
    // The caption and the report use the zh-CN texts that were current when the switch began.
    // After the switch the loader's own caption reads in English, as checked below.
    EXPECT_EQ(FView->Caption, QString::fromUtf8("缺少字符串资源"));
    EXPECT_TRUE(FView->Report.startsWith(QString::fromUtf8("缺少关键字：Cancel\r\n缺少关键字：Yes\r\n")))
        << FView->Report.toStdString();
    EXPECT_EQ(manager.LoaderErrorText(letMissingCaption), "String resource is missing");
}

// Two ways to fail: a key that is not listed, and a listed key with no table. Each shows one
// message in the current Chinese texts and leaves the texts, the current language and the saved
// setting on zh-CN.
TEST_F(Language, FailedSwitchKeepsTheLoadedLanguage) {
    WriteLanguageFile("language.xml", "<languages><language langKey=\"de-DE\" langDisplay=\"Deutsch\"/></languages>");
    const struct {
        const char* key;
        const char* message;
    } cases[] = {
        {"xx-XX", "缺少关键字：xx-XX"},
        {"de-DE", "未找到语言文件。"}, // listed, but without a table
    };
    TLanguageManager manager;
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    ASSERT_TRUE(manager.SwitchLanguage("zh-CN"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Cleared for each case, so each case sees only its own message.
        FView->Messages.clear();
        EXPECT_FALSE(manager.SwitchLanguage(c.key));
        EXPECT_EQ(FView->Messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(manager.CurrentLanguage().LangKey, "zh-CN");
        EXPECT_EQ(LumiMessage(msgCancel), QString::fromUtf8("取消"));
        EXPECT_EQ(manager.Config().GetDefaultLanguageID().LangKey, "zh-CN");
    }
}

TEST_F(Language, MissingLanguageFileIsAnError) {
    TLanguageManager manager;
    TLanguageMessageLoader loader(manager, manager);
    const TLumiLanguageID english = manager.LanguageListLoader().GetLanguageID("en-US");
    try {
        // English is current here, so the thrown message reads in English.
        loader.LoadLanguage(english, {TLumiLangCode::en_US, "xx-XX", "X"});
        FAIL() << "a language without a table cannot load";
    } catch (const Korvel::EKorvelError& e) {
        EXPECT_EQ(e.Message(), "Language file not found.");
    }
}

TEST_F(Language, LocaleQueries) {
    TLanguageManager manager;
    // Only the four built-in keys count as default and have a locale, so de-DE throws.
    EXPECT_TRUE(manager.IsDefaultLanguage("zh-TW"));
    EXPECT_FALSE(manager.IsDefaultLanguage("de-DE"));
    EXPECT_EQ(manager.GetLanguageLocale("ja-JP"), mslJapanese);
    EXPECT_EQ(manager.GetLanguageLocale("zh-CN"), mslChinese);
    EXPECT_THROW(manager.GetLanguageLocale("de-DE"), Korvel::Exception);
    // The Chinese locale covers both Chinese tables, simplified first.
    EXPECT_EQ(manager.GetDefaultLanguageListByLocale(mslChinese), (QStringList{"zh-CN", "zh-TW"}));
    EXPECT_EQ(manager.DefaultSystemLangCode(), TLumiLangCode::en_US);
    // The resource name is built from the key: en-US gives LANGUAGE_EN_US.
    EXPECT_EQ(TLanguageMessageLoader::ResourceName("en-US"), "LANGUAGE_EN_US");
}

// The real built-in table is replaced by one with missing keys for this test.
static void UnregisterBuiltInTables() { Q_CLEANUP_RESOURCE(language); }
// These helpers sit at file scope because Qt's resource init and cleanup macros cannot be used
// inside a namespace.
static void RegisterBuiltInTables() { Q_INIT_RESOURCE(language); }

TEST_F(Language, BrokenBuiltInTableFailsTheLoadAndListsTheMissingKeys) {
    TLanguageManager manager; // registers the real tables first
    // The swap comes after the manager is constructed, so the manager registers the real tables
    // first and the broken set then replaces them.
    UnregisterBuiltInTables();
    ASSERT_TRUE(QResource::registerResource(BROKEN_LANGUAGE_RCC));
    // The result is stored and checked only after the real tables are registered again, so a
    // failing check cannot leave later tests without them.
    const bool loaded = manager.LoadDefaultLanguage();
    QResource::unregisterResource(BROKEN_LANGUAGE_RCC);
    RegisterBuiltInTables();

    EXPECT_FALSE(loaded);
    ASSERT_EQ(FView->StringErrors, 1);
    EXPECT_EQ(FView->Caption, "String resource is missing");
    EXPECT_EQ(FView->Title, "Failed to load Lumivex string resource as the following resource is missing:");
    // The report has one line per missing key, each ending in CR LF.
    EXPECT_EQ(FView->Report, "Keyword: Cancel is missing\r\nKeyword: Yes is missing\r\n"
                             "Keyword: PreviewHint is missing\r\n");
    // A failed default load leaves no current language, writes no setting, and logs each missing
    // key.
    EXPECT_TRUE(manager.CurrentLanguage().IsEmpty());
    EXPECT_TRUE(TestUtils::LogText().contains("Error: Keyword: Cancel is missing"));
    EXPECT_FALSE(QFile::exists(GetConfigPath() + "/language.property")) << "nothing is saved for a failed load";
}

// With no built-in resource at all, the failure is one plain message naming the resource, not a
// string-error report.
TEST_F(Language, MissingBuiltInTableShowsTheErrorInAMessageBox) {
    TLanguageManager manager;
    UnregisterBuiltInTables();
    const bool loaded = manager.LoadDefaultLanguage();
    RegisterBuiltInTables();
    EXPECT_FALSE(loaded);
    ASSERT_EQ(FView->Messages.size(), 1);
    EXPECT_EQ(FView->Messages[0], "Resource LANGUAGE_EN_US not found");
}

// Only English, with nothing behind it, must be complete: another built-in
// table takes the English text of a key it lacks and reports the key.
TEST_F(Language, IncompleteChineseTableTakesTheEnglishTexts) {
    TLanguageManager manager;
    UnregisterBuiltInTables();
    ASSERT_TRUE(QResource::registerResource(PARTIAL_CHINESE_RCC));
    // The default load succeeds after the real tables are removed, so the partial set must provide
    // English as well.
    const bool loaded = manager.LoadDefaultLanguage() && manager.SwitchLanguage("zh-CN");
    QResource::unregisterResource(PARTIAL_CHINESE_RCC);
    RegisterBuiltInTables();

    EXPECT_TRUE(loaded);
    EXPECT_EQ(manager.CurrentLanguage().LangKey, "zh-CN");
    EXPECT_EQ(LumiMessage(msgCancel), QString::fromUtf8("取消"));
    // Keys missing from the partial Chinese table take the English text, while Cancel still comes
    // from the Chinese table.
    EXPECT_EQ(LumiMessage(msgYes), "Yes");
    EXPECT_EQ(LumiMessage(msgNoNeedUpload), "Project not modified. \r\nNo need to upload");
    ASSERT_EQ(FView->StringErrors, 1);
    EXPECT_EQ(FView->Caption, "String resource is missing");
    EXPECT_TRUE(FView->Report.startsWith("Keyword: Yes is missing\r\nKeyword: No is missing\r\n"))
        << FView->Report.toStdString();
}
