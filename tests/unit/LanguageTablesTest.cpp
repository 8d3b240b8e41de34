// The four built-in tables: complete and in the English table's shape, each
// in its own script, and loaded through the language manager.
#include "AppFolders/AppFolders.h"
#include "Korvel/SystemUtils.h"
#include "Language/LanguageErrorView.h"
#include "Language/LanguageManager.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

// Normally the language manager registers the tables.
static void RegisterBuiltInTables() { Q_INIT_RESOURCE(language); }

namespace {

// English comes first, because the placeholder test takes mid(1) and compares the other three
// tables against it.
const QStringList BuiltInKeys{"en-US", "zh-CN", "zh-TW", "ja-JP"};

// Texts that are names or addresses: Latin in every table.
const QStringList NameKeys{"AppCaption", "LoginLark", "PreviewURLLeft", "PreviewURLRight"};

// The English table has always carried these in Chinese.
const QStringList ChineseInEnglishKeys{"LoginWeChat", "LoginAddressInValidateHint", "LoginWeChatScan",
                                       "ErrorAddressHint", "PDAddressHint"};

// In the other tables these carry a "%s" that the English texts lack.
const QStringList OwnerPlaceholderKeys{"LoginAddress", "LoginAddressInValidateHint"};

// Characters that only one of the Chinese scripts uses (Japanese shares none
// of the simplified ones).
const QString SimplifiedOnly = QString::fromUtf8("这们说发传项设为载请输码录华网应处错误击开关选择删创团队账换线态务实时"
                                                 "无从过还进样问题页图视览预级");
// A table in one Chinese script may hold no character from the other script's list.
const QString TraditionalOnly = QString::fromUtf8("這們說發傳項設為載請輸碼錄華網應處錯誤擊開關選擇刪創團隊帳換線態務實時"
                                                  "無從過還進樣問題頁圖視覽預級");

// Keys in latinKeys must hold no Han and no kana, and every other key must hold some. kana allows
// kana at all. No character of foreign may appear in any value.
struct TScriptRule {
    const char* langKey;
    QStringList latinKeys; // may hold no Han character and no kana
    bool kana;
    QString foreign;
};

// ja-JP is checked only against SimplifiedOnly, so characters from TraditionalOnly are allowed
// there.
const TScriptRule CjkRules[] = {
    {"zh-CN", NameKeys, false, TraditionalOnly},
    {"zh-TW", NameKeys, false, SimplifiedOnly},
    // Japanese dialogs say OK.
    {"ja-JP", NameKeys + QStringList{"OK"}, true, SimplifiedOnly},
};

struct TEntry {
    QString key;
    QString value;
};

// A built-in table as written, line by line.
QList<TEntry> RawTable(const QString& langKey) {
    // Reads the resource bytes directly, not through the loader, so the file format itself is
    // checked: a UTF-8 byte-order mark, CR LF after every line, and no bare CR or LF inside a
    // line.
    const QByteArray bytes = Korvel::ResourceStream(TLanguageMessageLoader::ResourceName(langKey))->readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 with byte-order mark";
    // mid(3) drops the three-byte mark. Because the file ends with CR LF, the split leaves one
    // empty last element, which is checked and removed.
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    EXPECT_TRUE(lines.last().isEmpty()) << "the last line ends with CR LF";
    lines.removeLast();
    QList<TEntry> entries;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains('\n') || line.contains('\r')) << line.toStdString();
        const qsizetype eq = line.indexOf('=');
        // For a line without '=', indexOf gives -1 and left(-1) returns the whole line, so the key
        // check fails on that line instead of crashing.
        entries.append({line.left(eq), eq < 0 ? QString() : line.mid(eq + 1)});
    }
    return entries;
}

QStringList Placeholders(const QString& value) {
    // Placeholders are collected in order of appearance with duplicates kept, so a table that
    // reorders %s and %d fails the comparison.
    static const QRegularExpression placeholder("%[a-z]");
    QStringList found;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(value))
        found << m.captured();
    return found;
}

bool HasHan(const QString& value) {
    return std::any_of(value.cbegin(), value.cend(), [](QChar c) {
        // This covers CJK Unified Ideographs (U+4E00..U+9FFF) and Extension A (U+3400..U+4DBF).
        // The check goes per UTF-16 unit, so characters outside the Basic Multilingual Plane are
        // not matched.
        return (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0x3400 && c.unicode() <= 0x4DBF);
    });
}

bool HasKana(const QString& value) {
    // U+3040..U+30FF spans Hiragana and Katakana.
    return std::any_of(value.cbegin(), value.cend(),
                       [](QChar c) { return c.unicode() >= 0x3040 && c.unicode() <= 0x30FF; });
}

// Drops the first three characters of the identifier's name, so msgCancel gives the table key
// Cancel.
QString Key(int id) { return QString::fromLatin1(MessageIDName(TLumiMessageID(id))).mid(3); }

// Keeps every report and message, so a test can require that none appeared.
class TCountingErrorView : public ILanguageErrorView {
public:
    void ShowStringError(const QString&, const QString&, const QString& report) override { Shown << report; }
    void ShowMessage(const QString& text) override { Shown << text; }
    QStringList Shown;
};

class LanguageTables : public ::testing::Test {
protected:
    // The tables are registered and app data is wiped before each test, so no saved setting or
    // extra language file carries over from another test.
    void SetUp() override {
        RegisterBuiltInTables();
        QDir(GetAppDataPath()).removeRecursively();
        // Ownership of the view passes to the install call. FView is a plain alias, used only
        // while that view is installed. TearDown restores the previous view.
        FPrevious = InstallLanguageErrorView(std::unique_ptr<ILanguageErrorView>(FView = new TCountingErrorView));
    }
    void TearDown() override {
        InstallLanguageErrorView(std::move(FPrevious));
        QDir(GetAppDataPath()).removeRecursively();
    }

    TCountingErrorView* FView = nullptr;
    std::unique_ptr<ILanguageErrorView> FPrevious;
};

} // namespace

// Tables are matched by position: entry i must be the key of message i. A new message therefore
// needs its line at the same place in all four tables. __IgnoreDataValue__ must appear on exactly
// the keys where English has it.
TEST_F(LanguageTables, EveryTableHoldsEveryKeyInIdentifierOrder) {
    const QList<TEntry> english = RawTable("en-US");
    for (const QString& lang : BuiltInKeys) {
        SCOPED_TRACE(lang.toStdString());
        const QList<TEntry> table = RawTable(lang);
        // ASSERT ends this test before table[i] could index past a short table.
        ASSERT_EQ(table.size(), msgCount);
        for (int i = 0; i < msgCount; ++i) {
            SCOPED_TRACE(Key(i).toStdString());
            EXPECT_EQ(table[i].key, Key(i));
            EXPECT_FALSE(table[i].value.trimmed().isEmpty());
            const bool ignored = english[i].value.trimmed() == "__IgnoreDataValue__";
            EXPECT_EQ(table[i].value.trimmed() == "__IgnoreDataValue__", ignored) << "ignored where English is";
        }
    }
}

// Line breaks are written in the tables as the two-character escape \r\n, so the number of escapes
// must match English.
TEST_F(LanguageTables, PlaceholdersAndLineBreaksAreThoseOfEnglish) {
    const QList<TEntry> english = RawTable("en-US");
    for (const QString& lang : BuiltInKeys.mid(1)) {
        const QList<TEntry> table = RawTable(lang);
        ASSERT_EQ(table.size(), msgCount) << lang.toStdString();
        for (int i = 0; i < msgCount; ++i) {
            SCOPED_TRACE((lang + " " + table[i].key + "=" + table[i].value).toStdString());
            // The owner keys are the exception. There the other tables carry exactly one %s,
            // whatever English has.
            const QStringList expected =
                OwnerPlaceholderKeys.contains(table[i].key) ? QStringList{"%s"} : Placeholders(english[i].value);
            EXPECT_EQ(Placeholders(table[i].value), expected);
            EXPECT_EQ(table[i].value.count("\\r\\n"), english[i].value.count("\\r\\n"));
        }
    }
}

TEST_F(LanguageTables, EveryTextIsInItsLanguagesScript) {
    // In English, Han or kana may appear only on ChineseInEnglishKeys, and must appear on each of
    // them.
    for (const TEntry& e : RawTable("en-US"))
        EXPECT_EQ(HasHan(e.value) || HasKana(e.value), ChineseInEnglishKeys.contains(e.key))
            << "en-US " << e.key.toStdString();
    for (const TScriptRule& rule : CjkRules) {
        for (const TEntry& e : RawTable(rule.langKey)) {
            SCOPED_TRACE((rule.langKey + (" " + e.key) + "=" + e.value).toStdString());
            EXPECT_EQ(HasHan(e.value) || HasKana(e.value), !rule.latinKeys.contains(e.key));
            // Kana is allowed only where the rule permits it, so the Chinese tables may carry
            // none.
            EXPECT_TRUE(rule.kana || !HasKana(e.value));
            for (const QChar c : rule.foreign)
                EXPECT_FALSE(e.value.contains(c)) << QString(c).toStdString();
        }
    }
}

// Switching through the languages one after the other: each gives exactly its
// own table's texts, becomes the setting and sets the locale and the loader's
// own texts.
TEST_F(LanguageTables, EachTableLoadsThroughTheManager) {
    const struct {
        const char* key;
        const char* display;
        TLumiLanguageLocale locale;
        const char* cancel;
        const char* noNeedUpload;
        const char* missingCaption;
    } cases[] = {
        {"zh-CN", "简体中文", mslChinese, "取消", "项目未修改，\r\n无需上传", "缺少字符串资源"},
        {"zh-TW", "繁體中文", mslChinese, "取消", "專案未修改，\r\n無需上傳", "缺少字符串资源"},
        {"ja-JP", "日本語", mslJapanese, "キャンセル", "プロジェクトに変更はありません。\r\nアップロードは不要です",
         "String resource is missing"},
        {"en-US", "English", mslEnglish, "Cancel", "Project not modified. \r\nNo need to upload",
         "String resource is missing"},
    };
    // One manager switches through the four languages in turn and ends on English, so each switch
    // starts from a different table.
    TLanguageManager manager;
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(manager.SwitchLanguage(c.key));
        EXPECT_EQ(manager.CurrentLanguage().LangKey, c.key);
        EXPECT_EQ(manager.CurrentLanguage().LangDisplay, QString::fromUtf8(c.display));
        EXPECT_EQ(manager.CurrentLanguageLocale(), c.locale);
        const QList<TEntry> table = RawTable(c.key);
        // The loader turns each written \r\n escape into a real CR LF. Otherwise the text must
        // equal the table value unchanged.
        for (int i = 0; i < msgCount; ++i)
            EXPECT_EQ(LumiMessage(TLumiMessageID(i)), QString(table[i].value).replace("\\r\\n", "\r\n"))
                << Key(i).toStdString();
        EXPECT_EQ(LumiMessage(msgCancel), QString::fromUtf8(c.cancel));
        EXPECT_EQ(LumiMessage(msgNoNeedUpload), QString::fromUtf8(c.noNeedUpload));
        // The loader's own caption stays in simplified Chinese for zh-TW as well, and is English
        // for ja-JP.
        EXPECT_EQ(manager.LoaderErrorText(letMissingCaption), QString::fromUtf8(c.missingCaption));
        // Each successful switch rewrites the setting file with the key and the display name, each
        // followed by CR LF.
        EXPECT_EQ(TestUtils::ReadAll(GetConfigPath() + "/language.property"),
                  QString("langKey=%1\r\nlangDisplay=%2\r\n").arg(c.key, QString::fromUtf8(c.display)).toUtf8());
    }
    // No built-in table may cause a missing-key report or a message.
    EXPECT_TRUE(FView->Shown.isEmpty()) << FView->Shown.join("|").toStdString();
}

// Texts the views once had written in them: Chinese in the Chinese table,
// English in the English one.
TEST_F(LanguageTables, TextsTheViewsHadWrittenInComeFromTheTable) {
    const struct {
        TLumiMessageID id;
        const char* chinese;
    } cases[] = {
        {msgSelectProjectFirst, "请先选择一个项目。"},
        {msgUpdateDownloading, "正在下载\r\n完成后将自动安装"},
        {msgUpdateRequired, "请安装最新版本插件后\r\n再继续使用"},
        {msgUpdateNow, "立即更新"},
        {msgCancel, "取消"},
        {msgOK, "确定"},
        {msgLanguage, "语言"},
    };
    TLanguageManager manager;
    ASSERT_TRUE(manager.LoadDefaultLanguage());
    // The English texts are copied into a local while English is current, so both sets can be
    // compared after the switch.
    TLumiMessageStrs english = LumiMessageStrs();
    ASSERT_TRUE(manager.SwitchLanguage("zh-CN"));
    for (const auto& c : cases) {
        SCOPED_TRACE(MessageIDName(c.id));
        EXPECT_EQ(LumiMessage(c.id), QString::fromUtf8(c.chinese));
        // Each English counterpart must hold text and no Han.
        EXPECT_FALSE(HasHan(english[c.id])) << english[c.id].toStdString();
        EXPECT_FALSE(english[c.id].isEmpty());
    }
    EXPECT_EQ(english[msgLanguage], "Language");
}
