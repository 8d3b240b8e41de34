/*
 * Tests the logging library: level values and their ordering, the line layout of the normal file
 * format, the queue print writer, the appender collection, the per-name logger registry, level
 * filtering with dispatch to appenders, and the bytes that reach log files. ScopedClock installs a
 * fixed time through TLogger::SetClockForTesting, so expected lines can be written out in full.
 * FreshName gives each test a logger name used nowhere else, since loggers fetched from the
 * registry stay reachable by name for later lookups. LinesOf reads files back and insists on CRLF
 * line ends.
 */
#include "Korvel/Logger.h"
#include "Korvel/Appender.h"
#include "Korvel/Error.h"
#include "Korvel/FileAppender.h"
#include "Korvel/Level.h"
#include "Korvel/LoggingEvent.h"
#include "Korvel/LoggingFormat.h"
#include "Korvel/PrintWriter.h"
#include "support/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

using namespace Korvel;

namespace LoggerTestProbe {
// A class whose meta-object names a logger.
class TUploadProbe : public QObject {
    Q_OBJECT
};
} // namespace LoggerTestProbe

namespace {

// ---------------------------------------------------------------- helpers

const QDate Day(2024, 3, 7);
// Rendered by the normal format as "2024-03-07 09:05:02", the prefix of most expected lines below.
const QDateTime MorningOfDay(Day, QTime(9, 5, 2));

// The fixed "now" of the tests. Written only on the test's own thread while
// no other thread logs.
QDateTime FixedNow;
// A plain function, so it can serve as the clock pointer. Each call reads FixedNow afresh, so
// ScopedClock::Set takes effect on the next logged line.
QDateTime ReadFixedNow() {
    return FixedNow;
}

// Fixes the time seen by the loggers for the lifetime of the object.
class ScopedClock {
public:
    // The time is stored before the hook is installed, so the first read already sees it.
    explicit ScopedClock(const QDateTime& now) {
        FixedNow = now;
        TLogger::SetClockForTesting(&ReadFixedNow);
    }
    // Resets the hook with nullptr when the scope ends.
    ~ScopedClock() { TLogger::SetClockForTesting(nullptr); }
    void Set(const QDateTime& now) { FixedNow = now; }
};

// A logger name not used before in this process, so that each test gets a
// logger (and a log file) of its own even when tests are repeated.
QString FreshName(const QString& prefix) {
    // The atomic counter rises across the whole process, e.g. "Net1", "Net2", and stays distinct
    // even under concurrent calls.
    static std::atomic<int> counter{0};
    return prefix + QString::number(++counter);
}

// One trailing CRLF is dropped before splitting, so "a\r\nb\r\n" gives {"a", "b"} with no empty
// last entry, and an empty file gives an empty list. A bare LF inside a line does not split it.
QStringList LinesOf(const QString& path) {
    QString text = QString::fromUtf8(TestUtils::ReadAll(path));
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")))
        << "unterminated last line in " << path.toStdString();
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text.isEmpty() ? QStringList() : text.split(QStringLiteral("\r\n"));
}

std::shared_ptr<TFileAppender> NewFileAppender(const QString& path, const QString& name = QStringLiteral("file")) {
    auto appender = std::make_shared<TFileAppender>(path);
    appender->SetName(name);
    appender->SetFormat(std::make_shared<TNormalFileFormat>());
    return appender;
}

// A fresh logger whose only appender writes to `path`.
TLogger* LoggerWritingTo(const QString& path) {
    // RemoveAllAppenders drops the dated file appender a new logger starts with, so output goes
    // only to path.
    TLogger* logger = TLogger::GetInstance(FreshName(QStringLiteral("ToFile")));
    logger->RemoveAllAppenders();
    logger->AddAppender(NewFileAppender(path));
    return logger;
}

// Keeps the formatted lines in memory.
class TRecordingAppender : public TAppender {
public:
    // Without a sink, lines go into the appender's own list. A shared sink lets several appenders
    // record into one list, so their relative order becomes visible.
    explicit TRecordingAppender(QString name, QStringList* sink = nullptr) : FSink(sink ? sink : &FOwn) {
        SetName(std::move(name));
    }
    const QStringList& Lines() const { return *FSink; }

protected:
    // Records "name|Level|message", e.g. "mem|Info|Info message", without using any format.
    void DoAppend(const TLoggingEvent& event) override {
        FSink->append(GetName() + QStringLiteral("|") + event.GetLevel().ToString() + QStringLiteral("|") +
                      event.GetMessage());
    }

private:
    QStringList FOwn;
    // Points at FOwn or at the caller's list; a caller's list must outlive the appender.
    QStringList* FSink;
};

// ---------------------------------------------------------------- levels

TEST(LevelTest, TheEightLevelsHaveTheirNamesAndValues) {
    struct Case {
        const TLevel& level;
        qint32 value;
        const char* name;
    };
    // The limits are qint32's maximum and minimum. The minimum is written -2147483647 - 1 because
    // the literal 2147483648 does not fit in an int before negation.
    const Case cases[] = {
        {TLevel::Off(), 2147483647, "OFF"}, {TLevel::Fatal(), 60000, "Fatal"},       {TLevel::Error(), 50000, "Error"},
        {TLevel::Warn(), 40000, "Warn"},    {TLevel::Info(), 30000, "Info"},         {TLevel::Debug(), 20000, "Debug"},
        {TLevel::Trace(), 10000, "Trace"},  {TLevel::All(), -2147483647 - 1, "ALL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.level.IntValue(), c.value);
        EXPECT_EQ(c.level.ToString(), QString::fromLatin1(c.name));
    }
    // Shared objects: every call hands out the same level.
    EXPECT_EQ(&TLevel::Info(), &TLevel::Info());
    EXPECT_EQ(&TLevel::All(), &TLevel::All());
}

// IsGreaterOrEqual compares the signed values, so All (the minimum) lies below Trace and Off (the
// maximum) lies above Fatal. Equal takes a pointer, and null gives false.
TEST(LevelTest, ComparisonsAreSignedAndEqualRejectsNull) {
    struct Case {
        const TLevel& a;
        const TLevel& b;
        bool greaterOrEqual;
    };
    // e.g. Info (30000) against Warn (40000) gives false, while Trace (10000) against All
    // (-2147483648) gives true.
    const Case cases[] = {
        {TLevel::Off(), TLevel::All(), true},     {TLevel::All(), TLevel::Off(), false},
        {TLevel::Error(), TLevel::Error(), true}, {TLevel::Info(), TLevel::Warn(), false},
        {TLevel::Fatal(), TLevel::Error(), true}, {TLevel::Trace(), TLevel::All(), true},
        {TLevel::All(), TLevel::Trace(), false},  {TLevel::Off(), TLevel::Fatal(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.ToString().toStdString() + " vs " + c.b.ToString().toStdString());
        EXPECT_EQ(c.a.IsGreaterOrEqual(c.b), c.greaterOrEqual);
    }
    EXPECT_TRUE(TLevel::Warn().Equal(&TLevel::Warn()));
    EXPECT_FALSE(TLevel::Warn().Equal(&TLevel::Info()));
    EXPECT_FALSE(TLevel::Warn().Equal(nullptr));
}

// ---------------------------------------------------------------- line layout

TEST(LoggingFormatTest, LineLayout) {
    struct Case {
        const char* what;
        qint32 pid;
        const TLevel& level;
        QString message;
        QDateTime time;
        QString expected;
    };
    // A non-zero process number comes first, followed by a space: 4711 gives "4711 ", -3 gives "-3
    // ", and 0 gives nothing. Message line breaks are not escaped. The year is padded to four
    // digits and milliseconds are dropped, so 987-12-31 23:04:05.999 gives "0987-12-31 23:04:05".
    const Case cases[] = {
        {"milestone", 0, TLevel::Info(), QStringLiteral("application start."), MorningOfDay,
         QStringLiteral("2024-03-07 09:05:02 Info: application start.")},
        {"empty message", 0, TLevel::Error(), QString(), MorningOfDay, QStringLiteral("2024-03-07 09:05:02 Error: ")},
        {"line breaks kept", 0, TLevel::Warn(), QStringLiteral("first\r\nsecond\nthird"), MorningOfDay,
         QStringLiteral("2024-03-07 09:05:02 Warn: first\r\nsecond\nthird")},
        {"process prefix", 4711, TLevel::Fatal(), QStringLiteral("x"), MorningOfDay,
         QStringLiteral("4711 2024-03-07 09:05:02 Fatal: x")},
        {"negative process number", -3, TLevel::Debug(), QStringLiteral("y"), MorningOfDay,
         QStringLiteral("-3 2024-03-07 09:05:02 Debug: y")},
        {"24-hour clock, padded fields", 0, TLevel::Trace(), QStringLiteral("late"),
         QDateTime(QDate(987, 12, 31), QTime(23, 4, 5, 999)), QStringLiteral("0987-12-31 23:04:05 Trace: late")},
        {"midnight", 0, TLevel::All(), QStringLiteral("z"), QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)),
         QStringLiteral("2024-01-01 00:00:00 ALL: z")},
    };
    const TNormalFileFormat format;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TLoggingEvent event(c.level, c.message, c.time, c.pid);
        EXPECT_EQ(format.Format(&event), c.expected);
    }
    // A null event formats to an empty string, and this format has no header or footer text.
    EXPECT_EQ(format.Format(nullptr), QString());
    EXPECT_EQ(format.GetHeader(), QString());
    EXPECT_EQ(format.GetFooter(), QString());
}

// ---------------------------------------------------------------- print writer

TEST(PrintWriterTest, WritesExactTextAndAppendsToExistingContent) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/out.log");
    // Existing content shows that opening the writer appends rather than truncates.
    TestUtils::WriteAll(path, "earlier run\r\n");
    {
        TQueuePrintWriter writer(path);
        writer.Print(QStringLiteral("no line end"));
        writer.Println(QStringLiteral(" then a line"));
        // An empty Println still writes its CRLF.
        writer.Println(QString());
        // Each call is on disk before it returns, not only when the writer goes.
        EXPECT_EQ(TestUtils::ReadAll(path), QByteArray("earlier run\r\nno line end then a line\r\n\r\n"));
    }
    // A second writer on the same path continues after the first writer's text.
    TQueuePrintWriter nextRun(path);
    nextRun.Println(QStringLiteral("next run"));
    EXPECT_EQ(TestUtils::ReadAll(path), QByteArray("earlier run\r\nno line end then a line\r\n\r\nnext run\r\n"));
}

TEST(PrintWriterTest, CreatesMissingFolderWithAllParentsOnFirstLine) {
    const QString root = TestUtils::NewTempDir();
    const QString path = root + QStringLiteral("/a/b/c/first.log");
    // Constructing the writer must not touch the disk; the whole folder chain appears with the
    // first line.
    TQueuePrintWriter writer(path);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/a"))) << "nothing is created before the first line";
    writer.Println(QStringLiteral("hello"));
    EXPECT_EQ(TestUtils::ReadAll(path), QByteArray("hello\r\n"));
}

// ---------------------------------------------------------------- appender collection

TEST(AppendersCollectionTest, AddDeleteFindFollowTheirRules) {
    TAppendersCollection items;
    auto first = std::make_shared<TRecordingAppender>(QStringLiteral("Main.log"));
    auto twin = std::make_shared<TRecordingAppender>(QStringLiteral("MAIN.LOG"));
    auto other = std::make_shared<TRecordingAppender>(QStringLiteral("other"));

    items.Add(first);
    items.Add(first); // same object again: ignored
    EXPECT_EQ(items.Count(), 1);
    items.Add(twin); // another object, even under a matching name, is added
    items.Add(other);
    ASSERT_EQ(items.Count(), 3);
    EXPECT_EQ(items.GetAppender(0), first);
    EXPECT_EQ(items.GetAppender(1), twin);
    EXPECT_EQ(items.GetAppender(2), other);

    // Names match ignoring letter case; the first match wins.
    EXPECT_EQ(items.FindByName(QStringLiteral("main.log")), first);
    EXPECT_EQ(items.FindByName(QStringLiteral("OTHER")), other);
    EXPECT_EQ(items.FindByName(QStringLiteral("missing")), nullptr);

    items.Delete(QStringLiteral("missing")); // no match: nothing happens
    EXPECT_EQ(items.Count(), 3);
    items.Delete(QStringLiteral("main.LOG")); // removes only the first match
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.GetAppender(0), twin);
    EXPECT_EQ(items.FindByName(QStringLiteral("Main.log")), twin);

    // The collection shares ownership: replacing or clearing releases its references.
    std::weak_ptr<TRecordingAppender> watchTwin = twin;
    std::weak_ptr<TRecordingAppender> watchOther = other;
    twin.reset();
    other.reset();
    EXPECT_FALSE(watchTwin.expired());
    // Replacing slot 0 drops the collection's last reference to twin, so watchTwin expires.
    items.SetAppender(0, first);
    EXPECT_EQ(items.GetAppender(0), first);
    EXPECT_TRUE(watchTwin.expired());
    // Only indexes 0 and 1 exist now; a bad index raises EAssertionFailed instead of returning
    // null.
    EXPECT_THROW(items.GetAppender(2), EAssertionFailed);
    EXPECT_THROW(items.SetAppender(-1, first), EAssertionFailed);

    EXPECT_FALSE(watchOther.expired());
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_TRUE(watchOther.expired());
}

// ---------------------------------------------------------------- registry

TEST(LoggerRegistryTest, GetInstanceReturnsOneLoggerPerNameIgnoringCase) {
    // The argument-free GetInstance gives the root logger, named "ROOT", which any casing of that
    // name also finds.
    TLogger* root = TLogger::GetInstance();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), QStringLiteral("ROOT"));
    EXPECT_EQ(TLogger::GetInstance(), root);
    EXPECT_EQ(TLogger::GetInstance(QStringLiteral("ROOT")), root);
    EXPECT_EQ(TLogger::GetInstance(QStringLiteral("root")), root);
    EXPECT_EQ(TLogger::GetInstance(QStringLiteral("Root")), root);

    const QString name = FreshName(QStringLiteral("Net"));
    TLogger* net = TLogger::GetInstance(name);
    EXPECT_NE(net, root);
    EXPECT_EQ(net->GetName(), name);
    EXPECT_EQ(TLogger::GetInstance(name.toUpper()), net);
    EXPECT_EQ(TLogger::GetInstance(name.toLower()), net);
    EXPECT_EQ(TLogger::GetInstance(name.toUpper())->GetName(), name) << "the first spelling stays the name";
}

TEST(LoggerRegistryTest, ClassLoggerIsNamedAfterTheClassWithoutNamespace) {
    // The name is the meta-object's class name with "LoggerTestProbe::" stripped, and the logger
    // is then found under that plain name as well.
    TLogger* logger = TLogger::GetInstance(LoggerTestProbe::TUploadProbe::staticMetaObject);
    EXPECT_EQ(logger->GetName(), QStringLiteral("TUploadProbe"));
    EXPECT_EQ(TLogger::GetInstance(QStringLiteral("TUploadProbe")), logger);
    EXPECT_EQ(TLogger::GetInstance(QObject::staticMetaObject)->GetName(), QStringLiteral("QObject"));
}

TEST(LoggerRegistryTest, FileNameRuleIsCaseSensitiveForRoot) {
    struct Case {
        const char* name;
        const char* fileName;
    };
    // Only the exact spelling "ROOT" gets a bare date as its file name. Every other name,
    // including "root" and "ROOTS", gets "name-yyyy-MM-dd.log".
    const Case cases[] = {
        {"ROOT", "2024-03-07.log"},    {"root", "root-2024-03-07.log"},   {"Root", "Root-2024-03-07.log"},
        {"Net", "Net-2024-03-07.log"}, {"ROOTS", "ROOTS-2024-03-07.log"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLogger::FileNameFor(QString::fromLatin1(c.name), Day), QString::fromLatin1(c.fileName)) << c.name;
    EXPECT_EQ(TLogger::FileNameFor(QStringLiteral("Net"), QDate(2025, 11, 30)), QStringLiteral("Net-2025-11-30.log"));
}

// Whether the root logger already exists depends on the tests that ran
// before, so the case of a logger first created as "root" runs in a fresh
// process of its own.
TEST(LoggerRegistryTest, LoggerFirstCreatedAsLowerCaseRootGetsANamedFile) {
    // The threadsafe style runs the statement in a freshly started copy of the test binary, so the
    // child's registry holds no loggers from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if all four checks hold. std::_Exit skips destructors and atexit
    // handlers, so its exit code carries just that result.
    EXPECT_EXIT(
        {
            ScopedClock clock(MorningOfDay);
            TLogger* lower = TLogger::GetInstance(QStringLiteral("root"));
            const bool ok = lower->GetName() == QStringLiteral("root") && lower->GetAllAppenders().Count() == 1 &&
                            lower->GetAppender(QStringLiteral("root-2024-03-07.log")) != nullptr &&
                            TLogger::GetInstance() == lower; // the root logger is found under that name
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LoggerRegistryTest, NewLoggerWritesToItsDatedFileInTheLogFolder) {
    // The test main points the per-user data folder at the sandbox.
    EXPECT_EQ(QDir(TLogger::LogFolder()).absolutePath(),
              QDir(TestUtils::SandboxRoot() + QStringLiteral("/data/Logs")).absolutePath());

    ScopedClock clock(MorningOfDay);
    const QString name = FreshName(QStringLiteral("Net"));
    TLogger* logger = TLogger::GetInstance(name);
    // A new logger starts at level All.
    EXPECT_TRUE(logger->GetLevel().Equal(&TLevel::All()));

    const QString fileName = name + QStringLiteral("-2024-03-07.log");
    ASSERT_EQ(logger->GetAllAppenders().Count(), 1);
    // The dated file appender is the single appender a new logger starts with.
    auto appender = std::dynamic_pointer_cast<TFileAppender>(logger->GetAllAppenders().GetAppender(0));
    ASSERT_NE(appender, nullptr);
    EXPECT_EQ(appender->GetName(), fileName);
    // The file name is compared in native separators, so the expected path is converted the same
    // way.
    EXPECT_EQ(appender->GetFilename(), QDir::toNativeSeparators(TLogger::LogFolder() + QStringLiteral("/") + fileName));
    EXPECT_NE(std::dynamic_pointer_cast<TNormalFileFormat>(appender->GetFormat()), nullptr);

    // Every level gets through by default, Trace included.
    logger->Trace(QStringLiteral("fine detail"));
    logger->Info(QStringLiteral("application start."));
    EXPECT_EQ(LinesOf(appender->GetFilename()),
              QStringList({QStringLiteral("2024-03-07 09:05:02 Trace: fine detail"),
                           QStringLiteral("2024-03-07 09:05:02 Info: application start.")}));
}

TEST(LoggerRegistryTest, EmptyNameAndNullEventFailPreconditions) {
    EXPECT_THROW(TLogger::GetInstance(QString()), EAssertionFailed);
    TLogger* logger = TLogger::GetInstance(FreshName(QStringLiteral("Pre")));
    EXPECT_THROW(logger->Log(nullptr), EAssertionFailed);
}

// ---------------------------------------------------------------- filtering and dispatch

TEST(LoggerTest, LevelFilterDropsEventsBelowTheLoggersLevel) {
    using Call = void (TLogger::*)(const QString&);
    // Member-function pointers let one loop call each level method and know its name.
    const std::pair<Call, const char*> calls[] = {
        {&TLogger::Fatal, "Fatal"}, {&TLogger::Error, "Error"}, {&TLogger::Warn, "Warn"},
        {&TLogger::Info, "Info"},   {&TLogger::Debug, "Debug"}, {&TLogger::Trace, "Trace"},
    };
    struct Case {
        const TLevel& threshold;
        QStringList written;
    };
    // A threshold passes events at or above its value. Info (30000) passes Fatal, Error, Warn and
    // Info, but drops Debug (20000) and Trace (10000). Off passes nothing.
    const Case cases[] = {
        {TLevel::All(), {"Fatal", "Error", "Warn", "Info", "Debug", "Trace"}},
        {TLevel::Trace(), {"Fatal", "Error", "Warn", "Info", "Debug", "Trace"}},
        {TLevel::Info(), {"Fatal", "Error", "Warn", "Info"}},
        {TLevel::Error(), {"Fatal", "Error"}},
        {TLevel::Fatal(), {"Fatal"}},
        {TLevel::Off(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold.ToString().toStdString());
        // A fresh logger per case keeps earlier thresholds and recorders out.
        TLogger* logger = TLogger::GetInstance(FreshName(QStringLiteral("Filter")));
        logger->RemoveAllAppenders();
        auto recorder = std::make_shared<TRecordingAppender>(QStringLiteral("mem"));
        logger->AddAppender(recorder);
        logger->SetLevel(c.threshold);
        // GetLevel returns the very shared object that was set, not a copy.
        EXPECT_EQ(&logger->GetLevel(), &c.threshold);
        for (const auto& [call, name] : calls)
            (logger->*call)(QString::fromLatin1(name) + QStringLiteral(" message"));
        QStringList expected;
        for (const QString& level : c.written)
            expected << QStringLiteral("mem|") + level + QStringLiteral("|") + level + QStringLiteral(" message");
        EXPECT_EQ(recorder->Lines(), expected);
    }
}

// With Error (50000) as the threshold, Info and Warn never reach the file.
TEST(LoggerTest, SetLevelErrorKeepsOnlyErrorAndFatalInTheFile) {
    ScopedClock clock(MorningOfDay);
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/level.log");
    TLogger* logger = LoggerWritingTo(path);
    logger->SetLevel(TLevel::Error());
    logger->Info(QStringLiteral("i"));
    logger->Warn(QStringLiteral("w"));
    logger->Error(QStringLiteral("e"));
    logger->Fatal(QStringLiteral("f"));
    EXPECT_EQ(LinesOf(path), QStringList({QStringLiteral("2024-03-07 09:05:02 Error: e"),
                                          QStringLiteral("2024-03-07 09:05:02 Fatal: f")}));
}

TEST(LoggerTest, EventsGoToEveryAppenderInOrderOfAdding) {
    // Both recorders share sink, so the list shows that each event reaches A and then B before the
    // next event starts.
    QStringList sink;
    TLogger* logger = TLogger::GetInstance(FreshName(QStringLiteral("Order")));
    logger->RemoveAllAppenders();
    auto a = std::make_shared<TRecordingAppender>(QStringLiteral("A"), &sink);
    auto b = std::make_shared<TRecordingAppender>(QStringLiteral("B"), &sink);
    logger->AddAppender(a);
    logger->AddAppender(b);
    logger->AddAppender(a); // already there
    const TLoggingEvent event(TLevel::Warn(), QStringLiteral("m"), MorningOfDay, 0);
    logger->Log(&event);
    // This overload builds the event from the level and the message.
    logger->Log(TLevel::Debug(), QStringLiteral("n"));
    EXPECT_EQ(sink, QStringList({"A|Warn|m", "B|Warn|m", "A|Debug|n", "B|Debug|n"}));

    // GetAppender and RemoveAppender match names ignoring case, so "a" removes A.
    EXPECT_EQ(logger->GetAppender(QStringLiteral("b")), b);
    logger->RemoveAppender(QStringLiteral("a"));
    logger->Info(QStringLiteral("o"));
    EXPECT_EQ(sink.last(), QStringLiteral("B|Info|o"));
    EXPECT_EQ(logger->GetAllAppenders().Count(), 1);
}

// Overriding CreatePrintWriter redirects the appender's output into a string. The expected text
// shows Append writing the formatted line plus CRLF, and that no file named unused.log is created.
TEST(LoggerTest, FileAppenderUsesTheWriterOfItsCreatePrintWriter) {
    struct TMemoryWriter : TAbstractPrintWriter {
        QString* text;
        explicit TMemoryWriter(QString* t) : text(t) {}
        void WriteText(const QString& t) override { *text += t; }
    };
    struct TMemoryFileAppender : TFileAppender {
        QString text;
        TMemoryFileAppender() : TFileAppender(QStringLiteral("unused.log")) {}
        std::unique_ptr<TAbstractPrintWriter> CreatePrintWriter() override {
            return std::make_unique<TMemoryWriter>(&text);
        }
    };
    auto appender = std::make_shared<TMemoryFileAppender>();
    appender->SetFormat(std::make_shared<TNormalFileFormat>());
    appender->Append(TLoggingEvent(TLevel::Info(), QStringLiteral("a"), MorningOfDay));
    appender->Append(TLoggingEvent(TLevel::Error(), QStringLiteral("b"), MorningOfDay));
    EXPECT_EQ(appender->text, QStringLiteral("2024-03-07 09:05:02 Info: a\r\n2024-03-07 09:05:02 Error: b\r\n"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("unused.log")));
}

// ---------------------------------------------------------------- file contents

TEST(LoggerFileTest, EmptyAndMultiLineMessagesAreWrittenUnchanged) {
    ScopedClock clock(MorningOfDay);
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/text.log");
    TLogger* logger = LoggerWritingTo(path);
    // An empty message still gives "Info: " with its line end. CR, LF and tab in messages are
    // written as they are, so one entry can span several physical lines.
    logger->Info(QString());
    logger->Error(QStringLiteral("first\r\nsecond"));
    logger->Warn(QStringLiteral("tab\there\nbare LF"));
    EXPECT_EQ(TestUtils::ReadAll(path), QByteArray("2024-03-07 09:05:02 Info: \r\n"
                                                   "2024-03-07 09:05:02 Error: first\r\nsecond\r\n"
                                                   "2024-03-07 09:05:02 Warn: tab\there\nbare LF\r\n"));
}

TEST(LoggerFileTest, MissingLogFolderIsCreatedWithItsParentsOnTheFirstLine) {
    ScopedClock clock(MorningOfDay);
    const QString root = TestUtils::NewTempDir();
    const QString path = root + QStringLiteral("/deep/er/Logs/x.log");
    TLogger* logger = LoggerWritingTo(path);
    // Nothing exists under root until the first line is logged.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/deep")));
    logger->Info(QStringLiteral("application start."));
    EXPECT_EQ(TestUtils::ReadAll(path), QByteArray("2024-03-07 09:05:02 Info: application start.\r\n"));
}

TEST(LoggerFileTest, UnwritableFileDropsTheLineSilentlyAndTheNextLineIsWritten) {
    ScopedClock clock(MorningOfDay);
    const QString dir = TestUtils::NewTempDir();

    // A folder where the log file should be: the file cannot be opened.
    const QString blocked = dir + QStringLiteral("/blocked.log");
    ASSERT_TRUE(QDir().mkpath(blocked));
    // A file where the log folder should be: the folder cannot be created.
    const QString notAFolder = dir + QStringLiteral("/plain");
    TestUtils::WriteAll(notAFolder, "x");
    const QString underFile = notAFolder + QStringLiteral("/sub/f.log");

    for (const QString& path : {blocked, underFile}) {
        SCOPED_TRACE(path.toStdString());
        TLogger* logger = LoggerWritingTo(path);
        // Failed writes must not throw. Once the obstacle is cleared, the next line creates the
        // file and is the only line in it.
        EXPECT_NO_THROW(logger->Error(QStringLiteral("lost")));
        EXPECT_NO_THROW(logger->Fatal(QStringLiteral("lost too")));

        // Clear the obstacle: the next line starts from scratch and only it arrives.
        if (path == blocked)
            ASSERT_TRUE(QDir(blocked).removeRecursively());
        else
            ASSERT_TRUE(QFile::remove(notAFolder));
        logger->Info(QStringLiteral("back"));
        EXPECT_EQ(LinesOf(path), QStringList({QStringLiteral("2024-03-07 09:05:02 Info: back")}));
    }
}

TEST(LoggerFileTest, LoggerKeepsTheFileOfItsCreationDayAfterMidnight) {
    // One second before midnight, at the moment the logger and its file name are created.
    ScopedClock clock(QDateTime(Day, QTime(23, 59, 59)));
    const QString name = FreshName(QStringLiteral("Night"));
    TLogger* logger = TLogger::GetInstance(name);
    const QString dayFile = TLogger::LogFolder() + QStringLiteral("/") + name + QStringLiteral("-2024-03-07.log");
    const QString nextDayFile = TLogger::LogFolder() + QStringLiteral("/") + name + QStringLiteral("-2024-03-08.log");

    logger->Info(QStringLiteral("before midnight"));
    // After the clock moves past midnight, the logger keeps the file chosen at creation, while the
    // stamps inside the lines show the new day.
    clock.Set(QDateTime(Day.addDays(1), QTime(0, 0, 1)));
    logger->Info(QStringLiteral("after midnight"));
    EXPECT_EQ(TLogger::GetInstance(name), logger);
    TLogger::GetInstance(name)->Info(QStringLiteral("still the same file"));

    EXPECT_EQ(LinesOf(dayFile), QStringList({QStringLiteral("2024-03-07 23:59:59 Info: before midnight"),
                                             QStringLiteral("2024-03-08 00:00:01 Info: after midnight"),
                                             QStringLiteral("2024-03-08 00:00:01 Info: still the same file")}));
    EXPECT_FALSE(QFileInfo::exists(nextDayFile));

    // A logger created after midnight gets the new day's file.
    TLogger* later = TLogger::GetInstance(FreshName(QStringLiteral("Night")));
    EXPECT_TRUE(later->GetAllAppenders().GetAppender(0)->GetName().endsWith(QStringLiteral("-2024-03-08.log")));
}

TEST(LoggerFileTest, NonAsciiTextIsStoredInTheSystemNarrowEncoding) {
    ScopedClock clock(MorningOfDay);
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/text.log");
    TLogger* logger = LoggerWritingTo(path);
    // Letters outside ASCII, CJK text, and an emoji outside the Basic Multilingual Plane exercise
    // the conversion.
    const QString message = QStringLiteral("Grüße, naïve café — 日本語 ✓ 😀");
    logger->Info(message);
    // The expected bytes come from toLocal8Bit on every platform.
    const QByteArray expected =
        (QStringLiteral("2024-03-07 09:05:02 Info: ") + message + QStringLiteral("\r\n")).toLocal8Bit();
    EXPECT_EQ(TestUtils::ReadAll(path), expected);
#ifndef Q_OS_WIN
    // Linux stores UTF-8, without a byte-order mark.
    EXPECT_EQ(TestUtils::ReadAll(path), QByteArray("2024-03-07 09:05:02 Info: ") + message.toUtf8() + "\r\n");
#endif
}

// 8 threads times 250 lines gives 2000 lines, each about 230 characters long.
TEST(LoggerFileTest, LinesFromConcurrentThreadsNeverMix) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/threads.log");
    TLogger* logger = LoggerWritingTo(path);
    constexpr int Threads = 8;
    constexpr int LinesPerThread = 250;
    // A long payload makes a torn or mixed line easy to see.
    const QString payload = QString(200, QLatin1Char('x'));

    // The latch holds every worker until all have arrived, so their logging overlaps as much as
    // possible.
    std::latch start(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // t is captured by value because the loop variable keeps changing.
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < LinesPerThread; ++i)
                logger->Info(QStringLiteral("worker %1 line %2 %3").arg(t).arg(i).arg(payload));
        });
    }
    for (std::thread& w : workers)
        w.join();

    const QStringList lines = LinesOf(path);
    // A lost line or one broken into two changes the count.
    ASSERT_EQ(lines.size(), Threads * LinesPerThread);
    static const QRegularExpression layout(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Info: worker (\d+) line (\d+) (x+)$)"));
    // next[t] is the line number expected next from worker t. Workers may interleave, but each
    // worker's own lines must appear in order, 0 to 249.
    std::vector<int> next(Threads, 0);
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = layout.match(line);
        ASSERT_TRUE(m.hasMatch()) << "malformed line: " << line.left(80).toStdString();
        ASSERT_EQ(m.captured(3), payload);
        const int t = m.captured(1).toInt();
        ASSERT_TRUE(t >= 0 && t < Threads);
        EXPECT_EQ(m.captured(2).toInt(), next[t]) << "worker " << t << " out of order";
        next[t] = m.captured(2).toInt() + 1;
    }
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(next[t], LinesPerThread) << "worker " << t;
}

} // namespace

#include "LoggerTest.moc"
