/*
 * Tests the Korvel system helpers against what callers rely on: the messages and types of the
 * error helpers, delayed calls through CallByTimeOut, MD5 digests taken whole or in pieces, random
 * texts, folder creation and file deletion, the text forms of numbers, geometry and form-encoded
 * URLs, platform queries, and atomic file saving. TestUtils supplies fresh temporary folders, the
 * sandbox root and WaitUntil. The timer tests expect delayed calls to fire while WaitUntil waits,
 * so they depend on it letting queued events and timers run until its condition holds.
 */
#include "Korvel/Error.h"
#include "Korvel/MouseService.h"
#include "Korvel/SystemUtils.h"
#include "Platform/Folders.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace Korvel;
using TestUtils::WaitUntil;

// ---------------------------------------------------------------- errors

TEST(Errors, MessagesOfTheRaisingHelpers) {
    // The EKorvelError handler comes first, so an unknown error raised as that type fails the test
    // instead of reaching the plain Exception handler that checks the message.
    try {
        RaiseUnknownError();
    } catch (const EKorvelError&) {
        FAIL() << "an unknown error is a plain error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "UnKnown Error.");
    }
    EXPECT_THROW(RaiseKorvelError("x"), EKorvelError);
    EXPECT_EQ(ENetworkServerError(404).Message(), "http response code = 404");
    EXPECT_EQ(EDirPathError().Message(), "Dir is Invalid.");
    EXPECT_THROW(CheckPrecondition(false, "x"), EAssertionFailed);
    EXPECT_NO_THROW(CheckPrecondition(true, "x"));
}

// ---------------------------------------------------------------- CallByTimeOut

TEST(CallByTimeOut, ZeroCallsBeforeReturning) {
    int calls = 0;
    // With a delay of zero the procedure has already run when CallByTimeOut returns, and a null
    // owner is accepted.
    CallByTimeOut(0, [&] { ++calls; }, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(CallByTimeOut, LaterCallRunsOnceOnTheUIThread) {
    QObject owner;
    int calls = 0;
    bool onUIThread = false;
    CallByTimeOut(
        10,
        [&] {
            ++calls;
            onUIThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        &owner);
    // With a 10 ms delay nothing runs until the event loop gets control, so the count is still
    // zero right after the call.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
    // Keep the loop running a while longer: it must not fire again.
    int later = 0;
    // This second call fires no earlier than 30 ms from now, which gives the first timer time to
    // fire again if it repeated.
    CallByTimeOut(30, [&] { ++later; }, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return later > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onUIThread);
    // The timer is created as a child of its owner, so finding no TLumiTimer children shows it was
    // removed after firing once.
    EXPECT_TRUE(owner.findChildren<TLumiTimer*>().isEmpty()) << "a fired timer is disposed of";
}

TEST(CallByTimeOut, DestroyingTheOwnerFirstCancelsTheCall) {
    auto owner = std::make_unique<QObject>();
    int calls = 0, marker = 0;
    CallByTimeOut(10, [&] { ++calls; }, owner.get());
    // The owner is gone before its 10 ms run out; the 40 ms marker below only fires after that
    // deadline has passed, so a zero count means the call was cancelled.
    owner.reset();
    CallByTimeOut(40, [&] { ++marker; }, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return marker > 0; }));
    EXPECT_EQ(calls, 0);
}

TEST(CallByTimeOut, ProcMayDestroyItsOwner) {
    auto* owner = new QObject;
    bool ran = false;
    CallByTimeOut(
        5,
        [&] {
            // The procedure deletes the very object that owns its timer, while that timer is still
            // delivering the call.
            delete owner;
            ran = true;
        },
        owner);
    ASSERT_TRUE(WaitUntil([&] { return ran; }));
    // Runs any deleteLater that is still pending now, within this test, while the owner is already
    // destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---------------------------------------------------------------- MD5 and random texts

TEST(Md5, KnownDigests) {
    const struct {
        QString text;
        const char* md5;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {QString::fromUtf8("\xC3\xA4"), "8419B71C87A225A2C70B50486FBEE545"}, // "ä" as UTF-8
    };
    // Each text is digested whole, then its UTF-8 bytes are fed in two updates: for "abc" one byte
    // "a", then the two bytes "bc"; for the empty text both updates get length zero (qMin(1,0) is
    // 0, qMax(0,-1) is 0).
    for (const auto& c : cases) {
        EXPECT_EQ(MD5Hex(c.text), c.md5) << c.text.toStdString();
        // The same bytes piece by piece: one byte, then the rest.
        const QByteArray bytes = c.text.toUtf8();
        TMD5Stream pieces;
        pieces.Update(bytes.constData(), qMin<qint64>(1, bytes.size()));
        pieces.Update(bytes.constData() + qMin<qsizetype>(1, bytes.size()), qMax<qint64>(0, bytes.size() - 1));
        EXPECT_EQ(pieces.HexDigest(), c.md5) << c.text.toStdString();
    }
}

TEST(Md5, StreamDigestStartsAtPositionZero) {
    QByteArray data(200000, 'x');
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Reading starts at 500, yet the digest must match all 200000 bytes, so StreamMD5Hex has to
    // seek back to zero before reading.
    buffer.seek(500);
    EXPECT_EQ(StreamMD5Hex(buffer), MD5Hex(QString(200000, QLatin1Char('x'))));
}

TEST(RandomStringTest, LengthAndAlphabet) {
    const QString s = RandomString(4000);
    EXPECT_EQ(s.size(), 4000);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]*$").match(s).hasMatch());
    EXPECT_NE(RandomString(32), RandomString(32));
    EXPECT_TRUE(RandomString(0).isEmpty());
}

// ---------------------------------------------------------------- folders and files

TEST(EnsureDirectoryTest, CreatesMissingLevelsTopDown) {
    const QString root = TestUtils::NewTempDir();
    const QString target = root + "/a/b/c";
    EnsureDirectory(target);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_NO_THROW(EnsureDirectory(target)); // existing: nothing changes
}

TEST(EnsureDirectoryTest, ExistingFolderLeavesCurrentDirectoryAlone) {
    const QString before = QDir::currentPath();
    EnsureDirectory(TestUtils::NewTempDir());
    // A relative path is taken below the documents folder; neither call may change the process's
    // current folder.
    EnsureDirectory("relative/below/documents");
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST(EnsureDirectoryTest, RelativePathIsBelowDocuments) {
    EnsureDirectory("pagora-rel/x");
    const QString documents = QDir::fromNativeSeparators(PathToText(Platform::DocumentsFolder()));
    // The documents folder must lie inside the test sandbox, so this test never writes into a real
    // user's documents.
    EXPECT_TRUE(documents.startsWith(TestUtils::SandboxRoot())) << documents.toStdString();
    EXPECT_TRUE(QFileInfo(documents + "/pagora-rel/x").isDir());
}

TEST(EnsureDirectoryTest, TooManyMissingLevelsIsInvalid) {
    const QString root = TestUtils::NewTempDir();
    QString deep = root;
    // The 100 levels below root are all missing; 99 are accepted below, so the limit falls between
    // 99 and 100 missing levels, and root/d staying absent shows the check comes before any folder
    // is made.
    for (int i = 0; i < 100; ++i)
        deep += "/d";
    EXPECT_THROW(EnsureDirectory(deep), EDirPathError);
    EXPECT_FALSE(QFileInfo(root + "/d").exists()) << "nothing is created when the path is refused";
    QString allowed = root;
    for (int i = 0; i < 99; ++i)
        allowed += "/e";
    EXPECT_NO_THROW(EnsureDirectory(allowed));
}

TEST(EnsureDirectoryTest, AFileInTheWayIsReported) {
    const QString root = TestUtils::NewTempDir();
    TestUtils::WriteAll(root + "/file", "x");
    // A regular file where a folder level is needed makes creation fail with EKorvelError.
    EXPECT_THROW(EnsureDirectory(root + "/file/sub"), EKorvelError);
}

TEST(EnsureDirectoryTest, FileDirectoryOfAFilePath) {
    const QString root = TestUtils::NewTempDir();
    EnsureFileDirectory(root + "/x/y/name.txt");
    EXPECT_TRUE(QFileInfo(root + "/x/y").isDir());
    EXPECT_FALSE(QFileInfo(root + "/x/y/name.txt").exists());
}

TEST(DeleteFileIfExistsTest, DeletesReadOnlyFilesAndIgnoresMissingOnes) {
    const QString root = TestUtils::NewTempDir();
    const QString file = root + "/ro.txt";
    TestUtils::WriteAll(file, "x");
    // Only the owner may read the file, yet DeleteFileIfExists removes it; the second call finds
    // nothing and must not raise.
    QFile::setPermissions(file, QFile::ReadOwner);
    DeleteFileIfExists(file, true);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_NO_THROW(DeleteFileIfExists(file, true));
}

TEST(DeleteFileIfExistsTest, FailureRaisesOnlyWhenAsked) {
    // A file in a folder that refuses changes cannot be deleted, even by root.
    const QString root = TestUtils::NewTempDir();
    const QString file = root + "/kept.txt";
    TestUtils::WriteAll(file, "x");
    const QByteArray dir = QFile::encodeName(root);
    // chattr +i needs privileges and a file system with the immutable flag; without both the test
    // is skipped.
    if (std::system(("chattr +i '" + dir + "' 2>/dev/null").constData()) != 0)
        GTEST_SKIP() << "the file system cannot make a folder immutable here";
    EXPECT_NO_THROW(DeleteFileIfExists(file, false));
    EXPECT_THROW(DeleteFileIfExists(file, true), EKorvelError);
    // Clears the flag again so the temporary folder can be removed afterwards.
    std::system(("chattr -i '" + dir + "'").constData());
    EXPECT_TRUE(QFileInfo::exists(file));
}

// ---------------------------------------------------------------- numbers and geometry

TEST(NumberTexts, FloatsUseADotAndRoundTrip) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.1, "0.1"}, {100, "100"}, {-2.5, "-2.5"}, {1.0 / 3, "0.3333333333333333"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToText(c.value), c.text);
        EXPECT_EQ(TextToFloat(c.text), c.value);
    }
    EXPECT_EQ(TextToFloat(" 1.5 "), 1.5);
    // A comma is refused as the decimal mark and empty text is refused, while surrounding spaces
    // are accepted.
    EXPECT_THROW(TextToFloat("1,5"), EKorvelError);
    EXPECT_THROW(TextToFloat(""), EKorvelError);
}

TEST(GeometryTexts, SizesPointsAndRectangles) {
    EXPECT_EQ(SizeToText(QSize(1920, 1080)), "(1920,1080)");
    EXPECT_EQ(TextToSize("(800,600)"), QSize(800, 600));
    EXPECT_EQ(TextToSize("  ( 800 , 600 ) "), QSize(800, 600));
    EXPECT_EQ(SizeFToText(QSizeF(1.5, 2)), "(1.5,2)");
    EXPECT_EQ(PointFToText(QPointF(-3, 4.25)), "(-3,4.25)");
    EXPECT_EQ(TextToPointF("(-3,4.25)"), QPointF(-3, 4.25));
    // Rectangles are written as left, top, right, bottom: QRectF(10,20,30,40) gives (10,20,40,60),
    // since 10+30 is 40 and 20+40 is 60.
    EXPECT_EQ(RectFToText(QRectF(10, 20, 30, 40)), "(10,20,40,60)");
    EXPECT_EQ(TextToRectF("(10,20,40,60)"), QRectF(10, 20, 30, 40));
    // The right edge is x plus width, 10+304 = 314, not QRect::right(), which would be 313.
    EXPECT_EQ(RectToText(QRect(10, 20, 304, 404)), "(10,20,314,424)");
    // Coordinates are rounded to the nearest integer: 10.4 to 10, 19.6 to 20, 314.5 to 315, so
    // width 315-10 = 305 and height 424-20 = 404.
    EXPECT_EQ(TextToRect("(10.4,19.6,314.5,424)"), QRect(10, 20, 305, 404));
    // Empty text, no numbers, too few numbers, non-numbers and text after the closing bracket must
    // each raise.
    for (const char* bad : {"", "()", "(1)", "(a,b)", "(1,2,3)x"})
        EXPECT_THROW(TextToSize(bad), EKorvelError) << bad;
    EXPECT_THROW(TextToRect("(1,2,3)"), EKorvelError);
}

// ---------------------------------------------------------------- URL encoding

TEST(UrlEncoding, EncodesFormStyle) {
    const struct {
        QString plain;
        const char* encoded;
    } cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"!$'()*-.@_", "!$'()*-.@_"},
        {"a b", "a+b"},
        {"a+b&c=d/e?", "a%2Bb%26c%3Dd%2Fe%3F"},
        {"~%#", "%7E%25%23"},
        {QString::fromUtf8("\xE4\xB8\xAD\xC3\xA9"), "%E4%B8%AD%C3%A9"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "%F0%9F%98%80"},
    };
    // Each case must both encode and decode: a space becomes "+", the listed punctuation stays,
    // "~" is percent-encoded, and non-ASCII text is encoded as its UTF-8 bytes in upper-case hex.
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncodeText(c.plain), c.encoded);
        EXPECT_EQ(UrlDecodeText(c.encoded), c.plain);
    }
}

TEST(UrlEncoding, FailuresGiveTheInputBack) {
    // Truncated or non-hex escapes, a UTF-8 lead byte followed by a byte that is not a
    // continuation byte (%C3%28), and %FF all make decoding return the input unchanged.
    for (const char* bad : {"%", "%4", "%G0", "a%ZZb", "%C3%28", "%FF"})
        EXPECT_EQ(UrlDecodeText(bad), bad);
    // A lone high surrogate has no UTF-8 form, so encoding returns it as it is.
    const QString lone(QChar(0xD800));
    EXPECT_EQ(UrlEncodeText(lone), lone);
    EXPECT_EQ(UrlDecodeText("%e4%b8%ad"), QString::fromUtf8("\xE4\xB8\xAD")) << "lower-case digits decode";
}

// ---------------------------------------------------------------- platform queries

TEST(PlatformQueries, GuidPathAndPlatformName) {
    const QString guid = NewGuidText();
    // Upper-case hex digits in groups of 8-4-4-4-12, without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(guid).hasMatch())
        << guid.toStdString();
    EXPECT_NE(NewGuidText(), guid);
    // Every forward slash becomes a backslash and existing backslashes stay.
    EXPECT_EQ(ToBackslashPath("a/b/c\\d"), "a\\b\\c\\d");
#if defined(Q_OS_LINUX)
    EXPECT_EQ(PlatformName(), "linux");
#endif
}

TEST(PlatformQueries, ResourceStreamReadsBuiltInResources) {
    auto stream = ResourceStream("resources/sample.txt");
    // The resource opens as a read-only device holding the built-in text; a missing resource
    // raises.
    EXPECT_EQ(stream->readAll(), "resource text\n");
    EXPECT_FALSE(stream->isWritable());
    EXPECT_THROW(ResourceStream("resources/missing.txt"), EKorvelError);
}

TEST(PlatformQueries, MousePositionNeedsAGuiApplication) {
    try {
        // The test runs with a core application only, so the mouse service is absent and the call
        // must raise.
        MousePosition();
        FAIL() << "a core application has no mouse service";
    } catch (const EKorvelError& e) {
        EXPECT_EQ(e.Message(), "Can not support the MouseService.");
    }
}

TEST(PlatformQueries, OSInfoTextLayout) {
    // Nine lines, each ended by CR LF, split into ten parts, the last one empty.
    const QStringList lines = OSInfoText().split("\r\n");
    ASSERT_EQ(lines.size(), 10); // nine lines, each ended by CR LF
    // The first line comes before the labelled ones and must hold some text.
    EXPECT_FALSE(lines[0].isEmpty());
    const char* labels[] = {"Architecture: ", "Platform: ", "Build: ", "Major: ", "Minor: ",
                            "Name: ", "Service Pack - Major: ", "Service Pack - Minor: "};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i + 1].startsWith(labels[i])) << lines[i + 1].toStdString();
    EXPECT_TRUE(lines[9].isEmpty());
#if defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    EXPECT_EQ(lines[1], "Architecture: IntelX64");
    EXPECT_EQ(lines[2], "Platform: Linux");
#endif
}

TEST(PlatformQueries, DotDecimalSeparatorForTheCLibrary) {
    // After this call the C library formats with a dot, whatever locale was set before.
    UseDotDecimalSeparator();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    EXPECT_STREQ(buffer, "1.5");
}

TEST(SaveFileAtomicallyTest, ReplacesTheFileAndKeepsItOnFailure) {
    const QString dir = TestUtils::NewTempDir();
    const QString file = dir + "/state.json";
    TestUtils::WriteAll(file, "old content");
    // On Unix the saved file is expected to end up with owner read and write permission only.
    SaveFileAtomically(file, "new", true);
    EXPECT_EQ(TestUtils::ReadAll(file), "new");
#ifdef Q_OS_UNIX
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(file) & (others | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
              QFile::ReadOwner | QFile::WriteOwner)
        << "readable and writable by the owner only";
#endif
    // The parent folder does not exist, so the save raises.
    EXPECT_THROW(SaveFileAtomically(dir + "/missing/x.json", "x", false), EKorvelError);
    // A folder where the temporary file would be renamed to: the save fails
    // and leaves no stray temporary file behind.
    QDir().mkpath(dir + "/blocked.json/sub");
    EXPECT_THROW(SaveFileAtomically(dir + "/blocked.json", "x", false), EKorvelError);
    // QDir::Files leaves folders out, so only state.json may be listed: no temporary file remains.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"state.json"});
}

// A writer killed mid-save leaves its part file; the next save of the same
// file removes it, while the part file of a writer that still runs stays.
TEST(SaveFileAtomicallyTest, RemovesThePartFilesOfWritersThatDied) {
    const QString dir = TestUtils::NewTempDir();
    const QString file = dir + "/prototype.xml";
    const QString dead = QStringLiteral("prototype.xml.part-%1-AbC123").arg(TestUtils::EndedProcessId());
    const QString alive = QStringLiteral("prototype.xml.part-%1-XyZ789").arg(QCoreApplication::applicationPid());
    // The part file of other.xml belongs to another target, so saving prototype.xml must leave it
    // alone.
    for (const QString& name : {dead, alive, QStringLiteral("other.xml.part-1-q")})
        TestUtils::WriteAll(dir + "/" + name, "partial");
    SaveFileAtomically(file, "<axure/>", false);
    EXPECT_EQ(TestUtils::ReadAll(file), "<axure/>");
    QStringList left = QDir(dir).entryList(QDir::Files);
    // Sorting makes the comparison independent of the order of the listing.
    left.sort();
    EXPECT_EQ(left, (QStringList{"other.xml.part-1-q", "prototype.xml", alive}));
}
