/*
 * Tests of the program's options: the process-wide TAppOptions instance from AppOptions(), the
 * exact JSON that Save writes, how LoadFrom reads partial, odd or broken files, the key-value map
 * behind LastSelectProjectID, and what happens when saving fails. FreeAppOptions drops the
 * in-memory instance so that the next AppOptions() reads the file again; the fixture calls it and
 * deletes the application folder before and after every test, so each test starts from defaults
 * with no file. LoadText reads a separate instance from a file in a temporary folder and never
 * touches the process-wide one.
 */
#include "Model/AppOptions.h"
#include "AppFolders/AppFolders.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif


namespace {

// The exact bytes Save writes for default options: compact JSON with members in the order Team,
// Project, PagoraData, Context, and HasUsed written as the string "False".
const QByteArray FreshFile = R"({"Team":{"TeamID":""},"Project":{"ProjectID":"","PrototypeID":""},)"
                             R"("PagoraData":{"LastSelectProjectID":[],"PrivateAddress":""},)"
                             R"("Context":{"HasUsed":"False","WindowX":0,"WindowY":0}})";

// Counts the Qt messages logged while CountMessage is installed, so a test can require that
// nothing was logged.
int GMessages = 0;

void CountMessage(QtMsgType, const QMessageLogContext&, const QString&) {
    ++GMessages;
}

// Every test starts without options in memory and without an application folder.
class AppOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Freed before the folder goes, so no instance loaded earlier survives into the next test.
        FreeAppOptions();
        QDir(GetAppDataPath()).removeRecursively();
    }
    void TearDown() override {
        FreeAppOptions();
        QDir(GetAppDataPath()).removeRecursively();
    }

    static void WriteOptionsFile(const QByteArray& text) {
        // The folder is made first because opening a QFile for writing does not create missing
        // parent folders.
        QDir().mkpath(GetAppDataPath());
        TestUtils::WriteAll(TAppOptions::FilePath(), text);
    }

    // The options read from a file holding `text`.
    static std::unique_ptr<TAppOptions> LoadText(const QByteArray& text) {
        // A new folder per call, so files written by earlier cases cannot affect a later one.
        const QString path = TestUtils::NewTempDir() + "/options.mko";
        TestUtils::WriteAll(path, text);
        return TAppOptions::LoadFrom(path);
    }

    static void ExpectDefaults(const TAppOptions& options, const QByteArray& source) {
        // The source text goes into every failure message to show which input gave the wrong
        // value.
        EXPECT_EQ(options.Team()->TeamID, "") << source.constData();
        EXPECT_EQ(options.Project()->ProjectID, "") << source.constData();
        EXPECT_EQ(options.Project()->PrototypeID, "") << source.constData();
        EXPECT_EQ(options.PagoraData()->LastSelectProjectID()->Count(), 0) << source.constData();
        EXPECT_EQ(options.PagoraData()->PrivateAddress(), "") << source.constData();
        EXPECT_FALSE(options.Context()->HasUsed) << source.constData();
        EXPECT_EQ(options.Context()->WindowX, 0) << source.constData();
        EXPECT_EQ(options.Context()->WindowY, 0) << source.constData();
    }
};

} // namespace

TEST_F(AppOptionsTest, FreshSystemWritesTheDefaultFile) {
    EXPECT_EQ(TAppOptions::FilePath(), QDir::toNativeSeparators(GetAppDataPath() + "/options.mko"));
    ASSERT_FALSE(QFile::exists(TAppOptions::FilePath()));
    ExpectDefaults(AppOptions(), "no file");
    // Save on a fresh system needs no earlier file or folder.
    AppOptions().Save(); // creates the application folder too
    EXPECT_EQ(TestUtils::ReadAll(TAppOptions::FilePath()), FreshFile);
}

TEST_F(AppOptionsTest, ChangedValuesAreWrittenInOrderAndReadBack) {
    TAppOptions& options = AppOptions();
    options.Team()->TeamID = "t1";
    options.Project()->ProjectID = "p1";
    options.Project()->PrototypeID = "r1";
    options.PagoraData()->SetLastSelectProjectID("t1", "p1");
    options.PagoraData()->SetLastSelectProjectID("t2", "p2");
    options.PagoraData()->SetPrivateAddress("https://example.test");
    options.Context()->WindowX = 120;
    options.Context()->WindowY = -40;
    options.Save();
    // Map entries are written in the order they were set, each as a Key and Value object, and a
    // negative window position is written as is.
    EXPECT_EQ(TestUtils::ReadAll(TAppOptions::FilePath()),
              R"({"Team":{"TeamID":"t1"},"Project":{"ProjectID":"p1","PrototypeID":"r1"},)"
              R"("PagoraData":{"LastSelectProjectID":[{"Key":"t1","Value":"p1"},{"Key":"t2","Value":"p2"}],)"
              R"("PrivateAddress":"https://example.test"},"Context":{"HasUsed":"False","WindowX":120,"WindowY":-40}})");

    // The process-wide instance is loaded once; after FreeAppOptions it is loaded afresh.
    EXPECT_EQ(&AppOptions(), &options);
    // Freed after saving, so AppOptions() must build its values from the file just written.
    FreeAppOptions();
    const TAppOptions& loaded = AppOptions();
    EXPECT_EQ(loaded.Team()->TeamID, "t1");
    EXPECT_EQ(loaded.Project()->ProjectID, "p1");
    EXPECT_EQ(loaded.Project()->PrototypeID, "r1");
    EXPECT_EQ(loaded.PagoraData()->GetLastSelectProjectID("t2"), "p2");
    EXPECT_EQ(loaded.PagoraData()->PrivateAddress(), "https://example.test");
    EXPECT_EQ(loaded.Context()->WindowX, 120);
    EXPECT_EQ(loaded.Context()->WindowY, -40);
}

TEST_F(AppOptionsTest, AbsentMembersKeepTheirDefaults) {
    // Only ProjectID is present; every other member must keep its default.
    const auto options = LoadText(R"({"Project":{"ProjectID":"app-7"}})");
    EXPECT_EQ(options->Project()->ProjectID, "app-7");
    EXPECT_EQ(options->Project()->PrototypeID, "");
    EXPECT_EQ(options->Team()->TeamID, "");
    EXPECT_FALSE(options->Context()->HasUsed);
    EXPECT_EQ(options->PagoraData()->LastSelectProjectID()->Count(), 0);

    // Values the system never writes itself are kept as loaded.
    const auto kept = LoadText(R"({"PagoraData":{"LastSelectProjectID":[{"Key":"t","Value":"p"}],)"
                               R"("PrivateAddress":"srv"}})");
    EXPECT_EQ(kept->PagoraData()->GetLastSelectProjectID("t"), "p");
    EXPECT_EQ(kept->PagoraData()->PrivateAddress(), "srv");
}

TEST_F(AppOptionsTest, HasUsedReadsNamesAndJsonLiterals) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"true", true},        {R"("True")", true}, {R"("TRUE")", true}, {"false", false},
                 {R"("False")", false}, {R"("no")", false},  {"1", false}};
    for (const auto& c : cases) {
        // Each case puts one raw JSON value after HasUsed: the literal true and strings equal to
        // "true" in any letter case count as true, while other strings, false and numbers such as
        // 1 do not.
        const QByteArray text = QByteArray(R"({"Context":{"HasUsed":)") + c.value + "}}";
        EXPECT_EQ(LoadText(text)->Context()->HasUsed, c.expected) << text.constData();
    }
}

TEST_F(AppOptionsTest, UnreadableFilesGiveDefaultsSilently) {
    // Inputs cover an empty file, non-JSON text, two truncations (the second only lacks the last
    // brace), an array at the top, bytes with an embedded zero (the explicit length 11 keeps it)
    // and a file whose parts all have the wrong JSON types.
    const QByteArray files[] = {
        "",
        "not json at all",
        FreshFile.left(FreshFile.size() / 2), // truncated
        FreshFile.left(FreshFile.size() - 1),
        "[]",
        QByteArray("\xFF\xFE\x00\x01garbage", 11),
        R"({"Team":"t","Project":[],"PagoraData":{"LastSelectProjectID":{}},"Context":7})", // every part mistyped
    };
    GMessages = 0;
    // The counting handler is installed only around the loads and restored before the final check,
    // so later tests log normally.
    const QtMessageHandler previous = qInstallMessageHandler(CountMessage);
    for (const QByteArray& text : files) {
        WriteOptionsFile(text);
        FreeAppOptions();
        // Freeing before each load makes AppOptions() read the newly written file rather than keep
        // the last instance.
        ExpectDefaults(AppOptions(), text);
        // The file stays as it was until the next save.
        EXPECT_EQ(TestUtils::ReadAll(TAppOptions::FilePath()), text);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(GMessages, 0);
}

TEST_F(AppOptionsTest, MapPushAndGet) {
    TMapEntity map;
    map.Push("team", "a");
    map.Push("team", "a");
    map.Push("team", "b");
    // Pushing an existing key replaces its value instead of adding an entry, so three pushes of
    // "team" leave one entry holding "b".
    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Get("team"), "b");
    EXPECT_EQ(map.Get("TEAM"), ""); // letter case counts
    EXPECT_EQ(map.Get("other"), "");

    // With duplicate keys (as a file can hold), Push sets every one and Get finds the first.
    for (const char* value : {"1", "2"}) {
        auto bean = std::make_unique<TMapBean>();
        bean->Key = "dup";
        bean->Value = value;
        // Add appends without looking at keys, which is how duplicate keys get in.
        map.Add(std::move(bean));
    }
    EXPECT_EQ(map.Get("dup"), "1");
    map.Push("dup", "3");
    // Count 3 is "team" plus the two "dup" entries at positions 1 and 2; Push changed both of
    // those rather than adding one.
    ASSERT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Item(1).Value, "3");
    EXPECT_EQ(map.Item(2).Value, "3");
    map.Push("Dup", "4"); // another key
    EXPECT_EQ(map.Count(), 4);

    TPagoraData data;
    data.SetLastSelectProjectID("t1", "p1");
    EXPECT_EQ(data.GetLastSelectProjectID("t1"), "p1");
    EXPECT_EQ(data.GetLastSelectProjectID("T1"), "");
    // Setting a null map leaves an empty map in its place, so LastSelectProjectID() is never null
    // afterwards and old entries are gone.
    data.SetLastSelectProjectID(std::unique_ptr<TMapEntity>());
    ASSERT_NE(data.LastSelectProjectID(), nullptr);
    EXPECT_EQ(data.GetLastSelectProjectID("t1"), "");
}

TEST_F(AppOptionsTest, NonAsciiIdsAreEscapedAndReadBack) {
    // The id holds characters beyond ASCII, one of them outside the 16-bit range, and a newline.
    const QString id = QString::fromUtf8("\xE9\xA1\xB9\xE7\x9B\xAE-\xC3\xA9-\xF0\x9F\x98\x80\n");
    AppOptions().Project()->ProjectID = id;
    AppOptions().PagoraData()->SetLastSelectProjectID(id, id);
    AppOptions().Save();
    const QByteArray file = TestUtils::ReadAll(TAppOptions::FilePath());
    EXPECT_TRUE(file.contains(R"("ProjectID":"\u9879\u76ee-\u00e9-\ud83d\ude00\u000a")")) << file.constData();
    for (const char ch : file)
        ASSERT_TRUE(ch >= 0x20 && ch <= 0x7E);
    FreeAppOptions();
    EXPECT_EQ(AppOptions().Project()->ProjectID, id);
    EXPECT_EQ(AppOptions().PagoraData()->GetLastSelectProjectID(id), id);
}

TEST_F(AppOptionsTest, FailedSaveIsSilent) {
    // The file's place is taken by a folder: nothing is written, nothing raised.
    QDir().mkpath(TAppOptions::FilePath());
    AppOptions().Team()->TeamID = "t";
    AppOptions().Save();
    EXPECT_TRUE(QFileInfo(TAppOptions::FilePath()).isDir());
    // Only the blocking folder is left, so a failed save leaves no temporary file next to it.
    EXPECT_EQ(QDir(GetAppDataPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"options.mko"})); // no temporary file left behind
    QDir(GetAppDataPath()).removeRecursively();

    // The application folder's place is taken by a file.
    QDir().mkpath(QFileInfo(GetAppDataPath()).path());
    // A plain file at the application folder's path keeps Save from creating the folder; the file
    // must come out unchanged.
    TestUtils::WriteAll(GetAppDataPath(), "in the way");
    AppOptions().Save();
    EXPECT_EQ(TestUtils::ReadAll(GetAppDataPath()), "in the way");
    QFile::remove(GetAppDataPath());
}

#ifdef Q_OS_UNIX
TEST_F(AppOptionsTest, FailedWriteKeepsThePreviousFile) {
    WriteOptionsFile(FreshFile);
    AppOptions().Team()->TeamID = QString(200, QChar('x'));

    // Writes beyond 16 bytes fail (whoever runs the test, root included).
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // A 16-byte limit is far less than the file with a 200-letter TeamID needs.
    limited.rlim_cur = 16;
    // With SIGXFSZ ignored, a write over the limit returns an error instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    AppOptions().Save();
    // Limit and handler are restored before any check, so a failing assertion cannot leave the
    // process limited.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(TestUtils::ReadAll(TAppOptions::FilePath()), FreshFile);
    // Hidden files are listed too, so a leftover temporary file of any name would show up here.
    EXPECT_EQ(QDir(GetAppDataPath()).entryList(QDir::Files | QDir::Hidden), QStringList({"options.mko"}));
    // With the limit lifted, the same save succeeds and writes the long TeamID.
    AppOptions().Save();
    EXPECT_TRUE(TestUtils::ReadAll(TAppOptions::FilePath()).contains("xxxxxxxx"));
}

TEST_F(AppOptionsTest, FileIsReadableByItsOwnerOnly) {
    namespace fs = std::filesystem;
    const fs::path path = TAppOptions::FilePath().toStdString();
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    AppOptions().Save();
    EXPECT_EQ(fs::status(path).permissions(), ownerOnly);
    // Also when the previous file was readable by everyone.
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    AppOptions().Save();
    EXPECT_EQ(fs::status(path).permissions(), ownerOnly);
}
#endif
