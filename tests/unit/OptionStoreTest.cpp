/*
 * Tests option stores that keep one JSON document in a file, either as plain text or encrypted,
 * along with the value and stream ciphers the encrypted store relies on. Small subclasses supply
 * only a file path, the shared default document and, optionally, a file password. TPlainKind and
 * TSecureKind tell the typed tests how a file's bytes encode the document, so one set of tests
 * covers both stores. Helpers read the document back from disk and capture Error messages on the
 * root logger for the life of a scope. On Unix, another helper lowers the file size limit so that
 * a save fails during the write.
 */
#include "Korvel/Appender.h"
#include "Korvel/DES.h"
#include "Korvel/EncryptUtils.h"
#include "support/StoreCipher.h"
#include "Korvel/Level.h"
#include "Korvel/Logger.h"
#include "Korvel/LoggingEvent.h"
#include "Korvel/OptionBase.h"
#include "Korvel/SecurityOption.h"
#include "Model/UserManager.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>
#include <array>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace Korvel;
using TJson = TAppOptionBase::TJson;

// Readable failure messages for texts and byte arrays.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << bytes.size() << " bytes " << bytes.left(64).toHex().constData();
}

namespace {

// ---------------------------------------------------------------- stores under test

const QString DefaultDocument = QStringLiteral(R"({"version": 1, "accounts": [], "name": "Grüße 中文"})");

// Parses the default text again on each call, so every check gets its own copy of the document the
// stores start from.
TJson DefaultJson() {
    return TJson::parse(DefaultDocument.toStdString());
}

// A plain store configured only by the path it is given and the shared default document; all
// reading and saving comes from TAppOptionBase.
class TTestPlainStore : public TAppOptionBase {
public:
    // The path may name folders that do not exist yet; several tests rely on the store creating
    // them.
    explicit TTestPlainStore(QString fileName) : FFileName(std::move(fileName)) {}
    QString GetFileName() const override { return FFileName; }
    QString GetDefaultJSON() const override { return DefaultDocument; }

private:
    QString FFileName;
};

// The encrypted store under test. The using-declarations in the public section let the tests call
// the base's value cipher and field password directly.
class TTestSecureStore : public TSecurityOptionBase {
public:
    // An empty filePassword keeps the store's own.
    explicit TTestSecureStore(QString fileName, QString filePassword = QString())
        : FFileName(std::move(fileName)), FFilePassword(std::move(filePassword)) {}
    QString GetFileName() const override { return FFileName; }
    QString GetDefaultJSON() const override { return DefaultDocument; }
    // With no password given, this returns the base's own, so OwnFilePassword and every store
    // built with one argument share a key. A non-empty value gives files that a default store
    // cannot read.
    QString GetFilePassword() const override {
        return FFilePassword.isEmpty() ? TSecurityOptionBase::GetFilePassword() : FFilePassword;
    }
    using TSecurityOptionBase::DecryptValue;
    using TSecurityOptionBase::EncryptValue;
    using TSecurityOptionBase::GetFieldPassword;

private:
    QString FFileName;
    QString FFilePassword;
};

// A store that nobody derives from may open itself in its constructor.
class TSelfOpeningStore final : public TSecurityOptionBase {
public:
    // Open runs after FFileName is initialised, and virtual calls made from here dispatch to this
    // class's GetFileName and GetDefaultJSON; final guarantees no further derived override exists
    // that those calls would bypass.
    explicit TSelfOpeningStore(QString fileName) : FFileName(std::move(fileName)) { Open(); }
    QString GetFileName() const override { return FFileName; }
    QString GetDefaultJSON() const override { return DefaultDocument; }

private:
    QString FFileName;
};

// Builds a throwaway store with an empty path only to read the default file password; neither
// Create nor Open is called on it.
QString OwnFilePassword() {
    return TTestSecureStore(QString()).GetFilePassword();
}

// ---------------------------------------------------------------- helpers

QByteArray Encrypt(const QByteArray& plainBytes, const QString& password) {
    // EXPECT rather than ASSERT because this helper returns a value; on failure it yields an empty
    // array and the test goes on to report the resulting mismatches.
    const std::optional<QByteArray> encrypted = TestUtils::EncryptAsStore(plainBytes, password);
    EXPECT_TRUE(encrypted.has_value());
    return encrypted.value_or(QByteArray());
}

// Tests below expect nullopt for a wrong password, damaged bytes or a foreign layout.
std::optional<QByteArray> Decrypt(const QByteArray& cipherBytes, const QString& password) {
    return TestUtils::DecryptAsStore(cipherBytes, password);
}

// How each kind of store writes its file.
struct TPlainKind {
    using Store = TTestPlainStore;
    // Whether a failed save must leave exactly one Error line on the root logger: plain stores are
    // expected to stay silent, secure ones to log, as checked by ExpectSaveFailureLogged.
    static constexpr bool LogsSaveFailures = false;
    // A plain store's file is the JSON text itself, so encoding and decoding are the identity and
    // Decode never fails.
    static QByteArray Encode(const QByteArray& text) { return text; }
    static std::optional<QByteArray> Decode(const QByteArray& content) { return content; }
};

struct TSecureKind {
    using Store = TTestSecureStore;
    static constexpr bool LogsSaveFailures = true;
    // Uses the default file password, matching stores created without a second argument.
    static QByteArray Encode(const QByteArray& text) { return Encrypt(text, OwnFilePassword()); }
    static std::optional<QByteArray> Decode(const QByteArray& content) { return Decrypt(content, OwnFilePassword()); }
};

// The document in the file as the store's kind reads it, or a marker text.
template <class TKind> TJson DocumentOnDisk(const QString& path) {
    // The markers are JSON strings, so a missing or undecryptable file compares unequal to any
    // expected object, and the failure message shows which case occurred.
    if (!QFileInfo(path).isFile())
        return "<no file>";
    const std::optional<QByteArray> text = TKind::Decode(TestUtils::ReadAll(path));
    if (!text)
        return "<cannot decrypt>";
    // The result is compared with parsed documents, not raw bytes, so differences in whitespace in
    // the file do not matter.
    return TJson::parse(text->toStdString(), nullptr, false);
}

// Collects the messages that reach the root logger while it lives.
class ScopedLogCapture {
public:
    // Appenders are removed by name in the destructor, so each capture gets a unique name from a
    // process-wide counter; otherwise one capture's removal could take away another's appender.
    ScopedLogCapture() : FAppender(std::make_shared<TCapture>()) {
        static std::atomic<int> counter{0};
        FAppender->SetName(QStringLiteral("capture-") + QString::number(++counter));
        TLogger::GetInstance()->AddAppender(FAppender);
    }
    // Removing the appender when the scope ends keeps errors from one test out of the next, and
    // keeps the logger from writing into a destroyed capture.
    ~ScopedLogCapture() { TLogger::GetInstance()->RemoveAppender(FAppender->GetName()); }
    // Copying would register nothing new yet remove the same appender twice.
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    // Messages logged at level Error.
    const QStringList& Errors() const { return FAppender->Errors; }

private:
    // Keeps only messages whose level equals Error; ExpectSaveFailureLogged needs exactly one, so
    // lower-level chatter must not be counted.
    class TCapture : public TAppender {
    public:
        QStringList Errors;

    protected:
        void DoAppend(const TLoggingEvent& event) override {
            if (event.GetLevel().Equal(&TLevel::Error()))
                Errors.append(event.GetMessage());
        }
    };
    // Shared because the logger holds the same appender object until RemoveAppender is called.
    std::shared_ptr<TCapture> FAppender;
};

// The log line of a failed save of `path`: the fixed start, two blanks and a
// non-empty message.
void ExpectSaveFailureLogged(const QStringList& errors, const QString& path) {
    // For example, with path /tmp/d/store.dat the line must begin "TSecurityOptionBase.Save
    // /tmp/d/store.dat" followed by two blanks. Because the helper returns void, ASSERT_EQ can
    // stop it before front() is read on an empty list.
    const QString start = QStringLiteral("TSecurityOptionBase.Save ") + path + QStringLiteral("  ");
    ASSERT_EQ(errors.size(), 1) << errors.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(errors.front().startsWith(start)) << errors.front().toStdString();
    // The line must be strictly longer than the fixed start, so an empty reason after the two
    // blanks fails.
    EXPECT_GT(errors.front().size(), start.size()) << "no error message";
}

#if defined(Q_OS_UNIX)
// Lowers the size limit for files this process writes, so that writing a file
// fails for real (SIGXFSZ ignored, writes get EFBIG), whatever the user's
// rights.
class ScopedFileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered; otherwise an over-limit write would raise
    // that signal, whose default action ends the process, instead of failing with EFBIG. Only the
    // soft limit changes and the hard limit is copied from FOld. FActive records whether setrlimit
    // succeeded, and the tests assert it.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit lowered = FOld;
        lowered.rlim_cur = bytes;
        FActive = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The limit is restored before the handler, so no write can exceed a still-lowered limit while
    // the signal is no longer ignored.
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool Active() const { return FActive; }

private:
    // Both limits as found at construction, restored as a whole.
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
    bool FActive = false;
};
#endif

// ---------------------------------------------------------------- behaviour common to both stores

template <class TKind> class OptionStore : public ::testing::Test {};

using StoreKinds = ::testing::Types<TPlainKind, TSecureKind>;
// Each TYPED_TEST below runs once per kind. TypeParam is the kind struct, and TypeParam::Store is
// the store class it builds.
TYPED_TEST_SUITE(OptionStore, StoreKinds);

// The three parent folders are missing, yet Create alone must produce the default document both in
// memory and on disk, without waiting for a Save.
TYPED_TEST(OptionStore, MissingFileGivesTheDefaultDocumentWrittenAtOnce) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/not/yet/there/store.dat");
    const auto store = TAppOptionBase::Create<typename TypeParam::Store>(path);
    EXPECT_EQ(store->Data(), DefaultJson());
    EXPECT_EQ(DocumentOnDisk<TypeParam>(path), DefaultJson());
    // The text inside is indented UTF-8.
    const QByteArray text = *TypeParam::Decode(TestUtils::ReadAll(path));
    // Two blanks before "version" at the start of a line show two-space indentation. The raw UTF-8
    // bytes of the name show that non-ASCII text is not escaped.
    EXPECT_TRUE(text.contains("\n  \"version\": 1")) << text.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("Grüße 中文").toUtf8())) << text.constData();
}

// The block scope destroys the first store before reopening, so the second store sees only what
// Save wrote. The edits cover an array push, new keys, a nested array mixing number, float, null
// and string, and a removed key.
TYPED_TEST(OptionStore, EditsRoundTripThroughSaveAndOpen) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    TJson saved;
    {
        const auto store = TAppOptionBase::Create<typename TypeParam::Store>(path);
        TJson& data = store->Data();
        data["accounts"].push_back({{"email", "jürgen@例え.jp"}, {"remember", true}});
        data["zeta"] = 26;
        data["alpha"] = {{"nested", {1, 2.5, nullptr, "x"}}};
        data.erase("version");
        store->Save();
        saved = store->Data();
    }
    const auto reopened = TAppOptionBase::Create<typename TypeParam::Store>(path);
    // Beyond equality, the dumps must match as text: after "version" is erased and two keys are
    // added, the order is accounts, name, zeta, alpha, in insertion order rather than sorted
    // order.
    EXPECT_EQ(reopened->Data(), saved);
    // Key order is kept, not sorted.
    EXPECT_EQ(reopened->Data().dump(), saved.dump());
}

TYPED_TEST(OptionStore, ContentIsReadAsAJsonObjectOrReset) {
    // nested(d) yields an object whose "a" holds d-1 nested arrays; for example nested(3) is
    // {"a":[[]]}. The cases expect depth 200 to load and depth 300 to be refused.
    const auto nested = [](int depth) {
        return QByteArray("{\"a\":") + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    // Encodes as UTF-16 little-endian with a byte-order mark, to check that such a file is decoded
    // rather than rejected.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16Text = utf16.encode(QStringLiteral(R"({"a": "ü"})"));
    struct TCase {
        const char* Name;
        QByteArray Text;
        std::optional<TJson> Expected; // none: the store resets
    };
    // Each case's text is encoded for the store's kind before writing, so the secure store sees
    // the same cases encrypted with its own password.
    const TCase cases[] = {
        {"object", R"({"a": 1, "b": [true]})", TJson::parse(R"({"a": 1, "b": [true]})")},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{\"a\": \"\xC3\xBC\"}", TJson::parse(R"({"a": "ü"})")},
        {"UTF-16 with its byte-order mark", utf16Text, TJson::parse(R"({"a": "ü"})")},
        {"nested deep but within the limit", nested(200), TJson::parse(nested(200).toStdString())},
        {"empty", "", std::nullopt},
        {"cut short", R"({"a": )", std::nullopt},
        {"an array", "[1, 2]", std::nullopt},
        {"a string", R"("text")", std::nullopt},
        {"null", "null", std::nullopt},
        {"trailing garbage", R"({"a": 1} x)", std::nullopt},
        {"single-byte text (not UTF-8)", "{\"name\": \"M\xFCller\"}", std::nullopt},
        {"nested too deep", nested(300), std::nullopt},
    };
    // A fresh folder for each case keeps one case's rewritten file from feeding the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
        const QByteArray content = TypeParam::Encode(c.Text);
        TestUtils::WriteAll(path, content);
        const auto store = TAppOptionBase::Create<typename TypeParam::Store>(path);
        if (c.Expected) {
            EXPECT_EQ(store->Data(), *c.Expected);
            // Byte equality shows that a readable file is not rewritten at open; for the secure
            // kind a resave would change the bytes, since two saves of equal data differ.
            EXPECT_EQ(TestUtils::ReadAll(path), content) << "a readable file is left as it is";
        } else {
            EXPECT_EQ(store->Data(), DefaultJson());
            // Unreadable content is dropped: the store holds the default document and the file now
            // decodes to it.
            EXPECT_EQ(DocumentOnDisk<TypeParam>(path), DefaultJson()) << "the file is not replaced";
        }
    }
}

TYPED_TEST(OptionStore, ClearAndReset) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    const auto store = TAppOptionBase::Create<typename TypeParam::Store>(path);
    store->Data()["extra"] = "value";
    store->Clear();
    EXPECT_EQ(store->Data(), TJson::object());
    EXPECT_EQ(DocumentOnDisk<TypeParam>(path), DefaultJson()) << "Clear alone does not save";
    store->Save();
    EXPECT_EQ(TAppOptionBase::Create<typename TypeParam::Store>(path)->Data(), TJson::object());

    store->Data()["extra"] = "value";
    store->Reset();
    EXPECT_EQ(store->Data(), DefaultJson());
    EXPECT_EQ(DocumentOnDisk<TypeParam>(path), DefaultJson());
}

// The would-be parent folder is a regular file, so creating the sub folder fails. Opening must
// still not throw, must fall back to the default in memory and must leave no file; only the secure
// kind logs the failure.
TYPED_TEST(OptionStore, FolderThatCannotBeMadeGivesTheDefaultWithoutFailing) {
    const QString blocker = TestUtils::NewTempDir() + QStringLiteral("/a-file");
    TestUtils::WriteAll(blocker, "not a folder");
    const QString path = blocker + QStringLiteral("/sub/store.dat");
    const ScopedLogCapture log;
    std::unique_ptr<typename TypeParam::Store> store;
    EXPECT_NO_THROW(store = TAppOptionBase::Create<typename TypeParam::Store>(path));
    EXPECT_EQ(store->Data(), DefaultJson());
    EXPECT_FALSE(QFileInfo::exists(path));
    if (TypeParam::LogsSaveFailures)
        ExpectSaveFailureLogged(log.Errors(), path);
    else
        EXPECT_TRUE(log.Errors().isEmpty());
}

// Saves a small document, then tries to save one far larger than a 32-byte soft limit. The old
// file is already more than 48 bytes, so any rewrite needs bytes past the limit.
TYPED_TEST(OptionStore, FailedSaveKeepsThePreviousFile) {
#if defined(Q_OS_UNIX)
    const QString folder = TestUtils::NewTempDir();
    const QString path = folder + QStringLiteral("/store.dat");
    const auto store = TAppOptionBase::Create<typename TypeParam::Store>(path);
    store->Data()["kept"] = "this one";
    store->Save();
    const QByteArray before = TestUtils::ReadAll(path);
    ASSERT_GT(before.size(), 48);

    // 200 characters of 'x' make the new document well over the limit.
    store->Data()["kept"] = QString(200, QLatin1Char('x')).toStdString();
    const ScopedLogCapture log;
    {
        // The limit covers only this Save; it is lifted before the checks below read files and
        // open a new store.
        const ScopedFileSizeLimit limit(32);
        ASSERT_TRUE(limit.Active());
        EXPECT_NO_THROW(store->Save());
    }
    // The old bytes stay intact, and listing the folder, hidden entries included, shows only
    // store.dat: the failed save left nothing else behind.
    EXPECT_EQ(TestUtils::ReadAll(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("store.dat")})
        << "a temporary file was left behind";
    // A fresh store reads the earlier value, not the 200 characters of 'x'.
    EXPECT_EQ(TAppOptionBase::Create<typename TypeParam::Store>(path)->Data()["kept"], "this one");
    if (TypeParam::LogsSaveFailures)
        ExpectSaveFailureLogged(log.Errors(), path);
#else
    // Reported as skipped, not passed, on systems without a file size limit.
    GTEST_SKIP() << "needs a file size limit";
#endif
}

// Built directly instead of through Create. Its constructor alone writes the default document,
// encrypted with the default file password, as decoding it with TSecureKind shows.
TEST(OptionStore, StoreMayOpenItselfInItsConstructor) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    const TSelfOpeningStore first(path);
    EXPECT_EQ(first.Data(), DefaultJson());
    EXPECT_EQ(DocumentOnDisk<TSecureKind>(path), DefaultJson());
}

// ---------------------------------------------------------------- the encrypted store

TEST(SecureStore, FileIsEncryptedAndNotReadableAsText) {
    // Expected layout: the magic, a header of HeaderSize bytes, then whole 16-byte blocks, so for
    // n blocks the size is HeaderSize + 16·n. The key names must not appear in clear.
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    const auto store = TAppOptionBase::Create<TTestSecureStore>(path);
    const QByteArray content = TestUtils::ReadAll(path);
    EXPECT_TRUE(content.startsWith(TDesUtil::Magic));
    EXPECT_FALSE(content.contains("version"));
    EXPECT_FALSE(content.contains("accounts"));
    EXPECT_EQ((content.size() - TDesUtil::HeaderSize) % 16, 0);
}

// Each case alters a valid file in one way. Every one must leave the store on the default
// document, with the file rewritten to it.
TEST(SecureStore, UnreadableFilesAreReplacedByTheDefault) {
    const QByteArray good = Encrypt(R"({"user": "a"})", OwnFilePassword());
    QByteArray otherMagic = good;
    // Changing the first byte breaks the magic.
    otherMagic[0] = 'X';
    QByteArray lastByteFlipped = good;
    // XOR with 0x5A flips several bits of the final byte, which lies inside the last data block.
    lastByteFlipped.back() = char(lastByteFlipped.back() ^ 0x5A);
    struct TCase {
        const char* Name;
        QByteArray Content;
    };
    const TCase cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("this is not an encrypted file at all, just text")},
        {"magic only", QByteArray(TDesUtil::Magic)},
        {"header without data", good.left(TDesUtil::HeaderSize)},
        {"less than a block of data", good.left(TDesUtil::HeaderSize + 15)},
        {"last byte missing", good.left(good.size() - 1)},
        {"last block missing", good.left(good.size() - 16)},
        {"other magic", otherMagic},
        {"damaged last block", lastByteFlipped},
        {"plain JSON", QByteArray(R"({"user": "a"})")},
        {"another password", Encrypt(R"({"user": "a"})", QStringLiteral("some other password"))},
        {"encrypted text that is not JSON", Encrypt("user=a", OwnFilePassword())},
    };
    // A separate folder per case, so each open starts from exactly that case's bytes.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
        TestUtils::WriteAll(path, c.Content);
        const auto store = TAppOptionBase::Create<TTestSecureStore>(path);
        EXPECT_EQ(store->Data(), DefaultJson());
        EXPECT_EQ(DocumentOnDisk<TSecureKind>(path), DefaultJson());
    }
    // The good one is read, as a check of the cases above.
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    // A control case: the unaltered file must load, proving the refusals above come from the
    // damage rather than from Encrypt.
    TestUtils::WriteAll(path, good);
    EXPECT_EQ(TAppOptionBase::Create<TTestSecureStore>(path)->Data(), TJson::parse(R"({"user": "a"})"));
}

// A store with a different file password writes first. The default store cannot read that file, so
// it replaces it with the default, and the other store's data is lost.
TEST(SecureStore, StoresWithDifferentFilePasswordsResetEachOther) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    {
        const auto other = TAppOptionBase::Create<TTestSecureStore>(path, QStringLiteral("another file password"));
        other->Data()["written by"] = "the other";
        other->Save();
    }
    const auto own = TAppOptionBase::Create<TTestSecureStore>(path);
    EXPECT_EQ(own->Data(), DefaultJson());
    EXPECT_EQ(DocumentOnDisk<TSecureKind>(path), DefaultJson());
}

// Saving the same data twice must give different bytes and a different salt field, which sits
// right after the magic (SaltSize bytes from MagicSize), while both files decrypt to the same
// text.
TEST(SecureStore, TwoSavesOfTheSameDataDiffer) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    const auto store = TAppOptionBase::Create<TTestSecureStore>(path);
    store->Save();
    const QByteArray first = TestUtils::ReadAll(path);
    store->Save();
    const QByteArray second = TestUtils::ReadAll(path);
    EXPECT_NE(first, second);
    EXPECT_NE(first.mid(TDesUtil::MagicSize, TDesUtil::SaltSize), second.mid(TDesUtil::MagicSize, TDesUtil::SaltSize));
    EXPECT_EQ(Decrypt(first, OwnFilePassword()), Decrypt(second, OwnFilePassword()));
}

#if defined(Q_OS_UNIX)
// Masking with 07777 keeps the permission and special bits and drops the file-type bits. Widening
// the file to 0666 and saving again shows that each Save sets 0600, not only the first one.
TEST(SecureStore, FileIsForItsOwnerOnly) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    const auto store = TAppOptionBase::Create<TTestSecureStore>(path);
    const auto mode = [&] {
        struct stat info {};
        EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(), 0600u);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0666), 0);
    store->Save();
    EXPECT_EQ(mode(), 0600u);
}
#endif

// Create writes the file first. Each case then breaks the target, and the later Save must log
// exactly one line naming the path instead of throwing.
TEST(SecureStore, FailedSavesAreLoggedNotThrown) {
    struct TCase {
        const char* Name;
        std::function<void(const QString& folder, const QString& path)> Break;
    };
    const TCase cases[] = {
        {"a folder where the file should be",
         [](const QString&, const QString& path) {
             // The file is removed, then mkpath turns its path into a folder holding "inside".
             QFile::remove(path);
             QDir().mkpath(path + QStringLiteral("/inside"));
         }},
        {"the folder is gone", [](const QString& folder, const QString&) { QDir(folder).removeRecursively(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = TestUtils::NewTempDir() + QStringLiteral("/options");
        const QString path = folder + QStringLiteral("/store.dat");
        const auto store = TAppOptionBase::Create<TTestSecureStore>(path);
        c.Break(folder, path);
        const ScopedLogCapture log;
        EXPECT_NO_THROW(store->Save());
        ExpectSaveFailureLogged(log.Errors(), path);
    }
}

// A folder already stands at the file's path before opening. Opening must not throw, the folder
// must remain, and the failed write must be logged with the same Save line as later saves.
TEST(SecureStore, FolderInPlaceOfTheFileIsLoggedAtOpen) {
    const QString path = TestUtils::NewTempDir() + QStringLiteral("/store.dat");
    QDir().mkpath(path);
    const ScopedLogCapture log;
    std::unique_ptr<TTestSecureStore> store;
    EXPECT_NO_THROW(store = TAppOptionBase::Create<TTestSecureStore>(path));
    EXPECT_EQ(store->Data(), DefaultJson());
    EXPECT_TRUE(QFileInfo(path).isDir());
    ExpectSaveFailureLogged(log.Errors(), path);
}

// ---------------------------------------------------------------- value encryption

TEST(SecureStoreValues, RoundTripIncludingNonAscii) {
    // A store built only to reach the value cipher; it is never opened.
    const TTestSecureStore store{QString()};
    const QString values[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("12345678"),
        QStringLiteral("pässwörd中文😀"),
        QStringLiteral("\uFEFFstarts with a BOM character"),
        QStringLiteral("tab\tinside and  blanks  "),
        QStringLiteral("\x01\x02 leading control codes"),
        QString(100, QChar(0x4E2D)),
    };
    // Lowercase hexadecimal in whole 16-digit groups, each group being one 8-byte block.
    const QRegularExpression lowerHex(QStringLiteral("^([0-9a-f]{16})+$"));
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        const QString hex = store.EncryptValue(value);
        // The UTF-8 length is padded up to the next multiple of 8, always by at least one byte.
        // For example 0 bytes gives 16 digits, "a" gives 16, and "12345678" (8 bytes) gives 32.
        EXPECT_EQ(hex.size(), 16 * (value.toUtf8().size() / 8 + 1));
        EXPECT_TRUE(lowerHex.match(hex).hasMatch()) << hex.toStdString();
        EXPECT_EQ(store.DecryptValue(hex), value);
        // Decryption also accepts uppercase digits and ignores a trailing odd digit.
        EXPECT_EQ(store.DecryptValue(hex.toUpper()), value);
        EXPECT_EQ(store.DecryptValue(hex + QStringLiteral("f")), value) << "odd last digit is ignored";
    }
}

// For ASCII text the result must equal DesEncryptHex with the field password, so values written
// with the byte-per-character function remain readable; for text beyond ASCII the two must differ.
TEST(SecureStoreValues, AsciiValuesGiveTheBytePerCharacterResult) {
    const TTestSecureStore store{QString()};
    const QString key = store.GetFieldPassword();
    for (const QString& value :
         {QString(), QStringLiteral("x"), QStringLiteral("user@example.com"), QStringLiteral("P@ssw0rd!~ 12345678")}) {
        EXPECT_EQ(store.EncryptValue(value), DesEncryptHex(value, key)) << value.toStdString();
        EXPECT_EQ(store.DecryptValue(DesEncryptHex(value, key)), value) << value.toStdString();
    }
    // Beyond ASCII the byte-per-character form would lose the text.
    const QString wide = QStringLiteral("中文");
    EXPECT_NE(store.EncryptValue(wide), DesEncryptHex(wide, key));
}

// Records the edges: "abc" followed by two control codes comes back as "abc", and text containing
// a NUL character encrypts to an empty string. Empty input still gives 16 digits, so an empty
// result always marks a refusal. Every decryption case below must give an empty string.
TEST(SecureStoreValues, WhatIsLostOrRefused) {
    const TTestSecureStore store{QString()};
    const QByteArray key = DesKeyFromText(store.GetFieldPassword());
    EXPECT_EQ(store.DecryptValue(store.EncryptValue(QStringLiteral("abc\x01\x08"))), QStringLiteral("abc"));
    EXPECT_EQ(store.EncryptValue(QString::fromLatin1("abc\0", 4)), QString());
    EXPECT_EQ(store.EncryptValue(QString(1, QChar(0))), QString());
    EXPECT_EQ(store.EncryptValue(QString()).size(), 16);
    struct TCase {
        const char* Name;
        QString Hex;
    };
    // The last four cases encrypt byte strings that are not valid UTF-8 directly with the field
    // key, so each decrypts cleanly as a block yet must still be refused as text.
    const TCase empty[] = {
        {"empty", QString()},
        {"not hexadecimal", QStringLiteral("zz")},
        {"one bad digit", store.EncryptValue(QStringLiteral("ok")).left(15) + QStringLiteral("g")},
        {"less than a block", QStringLiteral("0011223344")},
        {"lone lead byte", DesEncryptBytesToHex(QByteArray("ok\xC3"), key)},
        {"invalid byte", DesEncryptBytesToHex(QByteArray("\xFF"), key)},
        {"cut three-byte sequence", DesEncryptBytesToHex(QByteArray("ab\xE4\xB8"), key)},
        {"encoded surrogate", DesEncryptBytesToHex(QByteArray("\xED\xA0\x80"), key)},
    };
    for (const TCase& c : empty)
        EXPECT_EQ(store.DecryptValue(c.Hex), QString()) << c.Name;
}

// The password lengths are fixed at 44 and 40 and do not depend on the store's path. The file
// password does not begin with the field password. A value encrypted by one store is read by
// another, so encrypted values are not tied to a file.
TEST(SecureStoreValues, PasswordsAreConstantsOfTheirLength) {
    const TTestSecureStore store{QString()};
    EXPECT_EQ(store.GetFilePassword().size(), 44);
    EXPECT_EQ(store.GetFieldPassword().size(), 40);
    EXPECT_EQ(store.GetFilePassword(), TTestSecureStore(QStringLiteral("elsewhere")).GetFilePassword());
    EXPECT_NE(store.GetFilePassword().left(40), store.GetFieldPassword());
    // Values written by one store are read by any other.
    EXPECT_EQ(TTestSecureStore(QStringLiteral("x")).DecryptValue(store.EncryptValue(QStringLiteral("shared"))),
              QStringLiteral("shared"));
}

// ---------------------------------------------------------------- the user profile

TEST(UserProfile, WithoutALastUserNoAccountBecomesIt) {
    // Saved without a last user, with an account whose e-mail is empty: the
    // missing "lastUser" must not name that account.
    const TTestSecureStore values{QString()};
    // The account's e-mail is the encryption of an empty string, and the document carries no
    // "lastUser" key.
    TJson account = TJson::object();
    account["email"] = values.EncryptValue(QString()).toStdString();
    account["password"] = values.EncryptValue(QStringLiteral("pw")).toStdString();
    account["token"] = values.EncryptValue(QStringLiteral("t")).toStdString();
    TJson document = TJson::object();
    document["users"] = TJson::array();
    document["users"].push_back(account);
    // A temporary profile is used only to learn its path; the file is then written there by hand,
    // after its folders are made, encrypted with the default file password the profile reads with.
    const QString path = TUserProfile().GetFileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    TestUtils::WriteAll(path, Encrypt(QByteArray::fromStdString(document.dump()), OwnFilePassword()));

    // The profile must load the single account and decrypt its password, while LastUser stays
    // null.
    const auto profile = TAppOptionBase::Create<TUserProfile>();
    ASSERT_EQ(profile->UserList().size(), 1u);
    EXPECT_EQ(profile->UserList().front()->Password(), QStringLiteral("pw"));
    EXPECT_EQ(profile->LastUser(), nullptr);
}

// ---------------------------------------------------------------- stream encryption

TEST(StreamCipher, RoundTripsAnySizeAndRewinds) {
    // Sizes sit around the 16-byte block and past 64 KiB. The expected output is HeaderSize +
    // (size/16 + 1)·16 bytes: 0 and 15 give one block, while 16 and 17 give two.
    const int sizes[] = {0, 1, 15, 16, 17, 64 * 1024, 64 * 1024 + 5};
    for (const int size : sizes) {
        SCOPED_TRACE(size);
        QByteArray original(size, '\0');
        // A fixed, non-repeating byte pattern, so any misplaced block shows up in the comparison.
        for (int i = 0; i < size; ++i)
            original[i] = char((i * 131 + 7) & 0xFF);
        QByteArray plainBytes = original;
        // The output buffer starts with stale text; the exact size check fails if leftover bytes
        // remain after the ciphertext.
        QByteArray cipherBytes("previous, longer content of the output buffer that must not remain at its end......");
        QBuffer plain(&plainBytes);
        QBuffer cipher(&cipherBytes);
        plain.open(QIODevice::ReadOnly);
        cipher.open(QIODevice::ReadWrite);
        // Starting mid-way, yet the whole input must be encrypted, so the stream is read from its
        // start. Afterwards the output is left at position 0.
        plain.seek(plain.size() / 2); // rewound before reading
        ASSERT_TRUE(TDesUtil::EntryptStream(plain, cipher, QStringLiteral("pw")));
        EXPECT_EQ(cipher.pos(), 0);
        EXPECT_EQ(cipherBytes.size(), TDesUtil::HeaderSize + (size / 16 + 1) * 16);
        EXPECT_TRUE(cipherBytes.startsWith(TDesUtil::Magic));

        QByteArray decrypted("old content");
        QBuffer out(&decrypted);
        out.open(QIODevice::ReadWrite);
        // The cipher stream is moved to its end before decryption, yet all of it is still read,
        // and the plain output is left at position 0.
        cipher.seek(cipher.size());
        // DecryptStream takes the output first and the input second, the reverse of EntryptStream.
        ASSERT_TRUE(TDesUtil::DecryptStream(out, cipher, QStringLiteral("pw")));
        EXPECT_EQ(out.pos(), 0);
        EXPECT_EQ(decrypted, original);
    }
}

// The cipher file is never repositioned between the two calls, and readAll on the result needs no
// seek; both rely on the streams being rewound, as the previous test checks.
TEST(StreamCipher, WorksOnFiles) {
    const QString folder = TestUtils::NewTempDir();
    TestUtils::WriteAll(folder + QStringLiteral("/plain"), "file content");
    QFile plain(folder + QStringLiteral("/plain"));
    QFile cipher(folder + QStringLiteral("/cipher"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    ASSERT_TRUE(cipher.open(QIODevice::ReadWrite));
    ASSERT_TRUE(TDesUtil::EntryptStream(plain, cipher, QStringLiteral("pw")));
    QFile back(folder + QStringLiteral("/back"));
    ASSERT_TRUE(back.open(QIODevice::ReadWrite));
    ASSERT_TRUE(TDesUtil::DecryptStream(back, cipher, QStringLiteral("pw")));
    EXPECT_EQ(back.readAll(), QByteArray("file content"));
}

// The layout as documented, built here with OpenSSL directly: magic, salt,
// IV, then AES-256-CBC with the PBKDF2-HMAC-SHA256 key. Salt and IV are fixed,
// so the wrong password below fails the same way on every run.
QByteArray DocumentedLayout(const QByteArray& plainBytes, const QByteArray& password) {
    // The salt and IV are 16 bytes each and are written right after the magic, in that order.
    const QByteArray salt("0123456789abcdef");
    const QByteArray iv("fedcba9876543210");
    unsigned char key[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.constData()), 16, TDesUtil::KeyIterations,
                                EVP_sha256(), 32, key),
              1);
    // CBC with the cipher's default padding adds at most one 16-byte block, so 32 spare bytes are
    // enough; for example 21 plaintext bytes become 32.
    QByteArray out(plainBytes.size() + 32, '\0');
    int written = 0;
    int last = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key,
                                 reinterpret_cast<const unsigned char*>(iv.constData())),
              1);
    EXPECT_EQ(EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                                reinterpret_cast<const unsigned char*>(plainBytes.constData()), int(plainBytes.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written, &last), 1);
    EVP_CIPHER_CTX_free(context);
    // Keeps only the bytes written by the update and final calls.
    out.truncate(written + last);
    return QByteArray(TDesUtil::Magic) + salt + iv + out;
}

TEST(StreamCipher, ReadsTheDocumentedLayoutAndRefusesAWrongPassword) {
    // The password is given here as the UTF-8 bytes of the literal. Decrypting with the same text
    // as a QString succeeding shows the password is turned into UTF-8 bytes for key derivation;
    // the same word without the umlaut is refused.
    const QByteArray file = DocumentedLayout("{\"a\": \"documented\"}", "pässword");
    EXPECT_EQ(Decrypt(file, QStringLiteral("pässword")), QByteArray("{\"a\": \"documented\"}"));
    EXPECT_EQ(Decrypt(file, QStringLiteral("wrong password")), std::nullopt);
    EXPECT_EQ(Decrypt(file, QStringLiteral("password")), std::nullopt);
}

// Each input must make DecryptStream return false and leave the output empty, discarding the
// "stale" text. The inputs are truncated or extended by one byte, cut inside the header or a
// block, or have a changed fourth magic byte.
TEST(StreamCipher, RefusesShortOrDamagedInputAndEmptiesTheOutput) {
    const QByteArray good = Encrypt("some data", QStringLiteral("pw"));
    QByteArray otherMagic = good;
    otherMagic[3] = '2';
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("KV"),
        QByteArray(TDesUtil::Magic),
        good.left(TDesUtil::HeaderSize),
        good.left(TDesUtil::HeaderSize + 8),
        good.left(good.size() - 1),
        good + "x",
        otherMagic,
    };
    for (const QByteArray& c : cases) {
        SCOPED_TRACE(c.toHex().toStdString());
        QByteArray in = c;
        QByteArray out("stale");
        QBuffer cipher(&in);
        QBuffer plain(&out);
        cipher.open(QIODevice::ReadOnly);
        plain.open(QIODevice::ReadWrite);
        EXPECT_FALSE(TDesUtil::DecryptStream(plain, cipher, QStringLiteral("pw")));
        EXPECT_TRUE(out.isEmpty());
    }
}

// A closed input or a read-only output must give false rather than a partial result.
TEST(StreamCipher, StreamsThatCannotBeUsedGiveFalse) {
    QByteArray a("data");
    QByteArray b;
    QBuffer closed(&a);
    QBuffer output(&b);
    output.open(QIODevice::ReadWrite);
    EXPECT_FALSE(TDesUtil::EntryptStream(closed, output, QStringLiteral("pw")));
    EXPECT_FALSE(TDesUtil::DecryptStream(output, closed, QStringLiteral("pw")));
    QBuffer readOnly(&b);
    readOnly.open(QIODevice::ReadOnly);
    closed.open(QIODevice::ReadOnly);
    EXPECT_FALSE(TDesUtil::EntryptStream(closed, readOnly, QStringLiteral("pw")));
}

// The ciphers keep no state between calls: several threads may use them at once.
TEST(StreamCipher, CiphersRunOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and all are read after join, so no locking is
    // needed.
    std::array<bool, 4> ok{};
    for (size_t t = 0; t < ok.size(); ++t) {
        threads.emplace_back([t, &ok] {
            const QByteArray text = "thread " + QByteArray::number(qulonglong(t));
            const QString password = QStringLiteral("pw") + QString::number(t);
            bool good = true;
            QByteArray in = text;
            QByteArray cipherBytes;
            QByteArray back;
            QBuffer plain(&in);
            QBuffer cipher(&cipherBytes);
            QBuffer out(&back);
            plain.open(QIODevice::ReadOnly);
            cipher.open(QIODevice::ReadWrite);
            out.open(QIODevice::ReadWrite);
            good = good && TDesUtil::EntryptStream(plain, cipher, password);
            good = good && TDesUtil::DecryptStream(out, cipher, password) && back == text;
            // Each thread also makes 200 value round trips with its own password, and the loop
            // stops at the first failure.
            for (int i = 0; i < 200 && good; ++i) {
                const QString value = QString::fromLatin1(text) + QString::number(i);
                good = DesDecryptHex(DesEncryptHex(value, password), password) == value;
            }
            ok[t] = good;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const bool good : ok)
        EXPECT_TRUE(good);
}

} // namespace
