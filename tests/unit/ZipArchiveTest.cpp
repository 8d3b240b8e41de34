#include "Axure/ZipArchive.h"
#include "Axure/ZipStreamWriter.h"
#include "Korvel/Error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#if defined(__linux__)
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// One entry of the central directory, read straight from the archive bytes
// (not through the library that wrote them).
struct TCentralEntry {
    QString Name;
    quint16 MadeBy = 0;
    quint16 Needed = 0;
    quint16 Flags = 0;
    quint16 Method = 0;
    quint32 CompressedSize = 0;
    quint32 Size = 0;
    quint32 Attributes = 0;
    quint32 Crc = 0;
    quint32 LocalHeader = 0;
    QDateTime Modified;
};

quint16 U16(const QByteArray& b, qsizetype at) {
    return quint16(quint8(b.at(at)) | quint8(b.at(at + 1)) << 8);
}
quint32 U32(const QByteArray& b, qsizetype at) {
    return quint32(U16(b, at)) | quint32(U16(b, at + 2)) << 16;
}

std::vector<TCentralEntry> CentralDirectory(const QByteArray& zip) {
    std::vector<TCentralEntry> entries;
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return entries;
    const quint16 count = U16(zip, end + 10);
    qsizetype at = qsizetype(U32(zip, end + 16));
    for (int i = 0; i < count && at + 46 <= zip.size() && U32(zip, at) == 0x02014b50; ++i) {
        TCentralEntry e;
        e.MadeBy = U16(zip, at + 4);
        e.Needed = U16(zip, at + 6);
        e.Flags = U16(zip, at + 8);
        e.Method = U16(zip, at + 10);
        const quint16 time = U16(zip, at + 12);
        const quint16 date = U16(zip, at + 14);
        e.Modified = QDateTime(QDate(1980 + (date >> 9), (date >> 5) & 15, date & 31),
                               QTime(time >> 11, (time >> 5) & 63, (time & 31) * 2));
        e.CompressedSize = U32(zip, at + 20);
        e.Size = U32(zip, at + 24);
        e.Attributes = U32(zip, at + 38);
        e.Crc = U32(zip, at + 16);
        e.LocalHeader = U32(zip, at + 42);
        const quint16 nameLength = U16(zip, at + 28);
        e.Name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        entries.push_back(e);
        at += 46 + nameLength + U16(zip, at + 30) + U16(zip, at + 32);
    }
    return entries;
}

QByteArray RandomBytes(int size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(7);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

TEST(ZipArchive, RoundTrip) {
    QByteArray binary;
    for (int i = 0; i < 100; ++i)
        for (int c = 0; c < 256; ++c)
            binary.append(char(c));
    TZipArchive archive;
    archive.AddFile("a.txt", "hello");
    archive.AddFile("dir/b.bin", binary);
    archive.AddFile("empty.txt", QByteArray());
    EXPECT_EQ(archive.ReadFile("a.txt"), "hello"); // readable before it is written
    EXPECT_EQ(archive.EntryNames(), QStringList({"a.txt", "dir/b.bin", "empty.txt"}));
    const QByteArray bytes = archive.Finish();

    TZipArchive reopened(bytes);
    EXPECT_EQ(reopened.EntryNames(), QStringList({"a.txt", "dir/b.bin", "empty.txt"}));
    EXPECT_EQ(reopened.ReadFile("a.txt"), "hello");
    EXPECT_EQ(reopened.ReadFile("DIR/B.BIN"), binary);
    EXPECT_EQ(reopened.ReadFile("empty.txt"), QByteArray());
    EXPECT_EQ(reopened.FindEntry("A.TXT"), 0);
    EXPECT_EQ(reopened.FindEntry("missing"), -1);
    // Unchanged: the same bytes come back.
    EXPECT_EQ(reopened.Finish(), bytes);
}

TEST(ZipArchive, ReplaceIgnoresCaseAndMovesTheEntryToTheEnd) {
    TZipArchive archive;
    archive.AddFile("Data/Document.js", "old");
    archive.AddFile("x.html", "x");
    archive.AddFile("y.html", "y");
    archive.ReplaceFile("data/document.JS", "new");
    EXPECT_EQ(archive.EntryNames(), QStringList({"x.html", "y.html", "data/document.JS"}));
    EXPECT_EQ(archive.ReadFile("DATA/DOCUMENT.JS"), "new");
    EXPECT_TRUE(archive.DeleteEntry("X.HTML"));
    EXPECT_FALSE(archive.DeleteEntry("x.html"));
    archive.ReplaceFile("z.html", "z"); // nothing to delete: just added

    TZipArchive reopened(archive.Finish());
    EXPECT_EQ(reopened.EntryNames(), QStringList({"y.html", "data/document.JS", "z.html"}));
    EXPECT_EQ(reopened.ReadFile("data/document.js"), "new");
}

TEST(ZipArchive, ReplaceInAnExistingArchiveKeepsTheOtherEntries) {
    TZipArchive first;
    first.AddFile("info.xml", "<old/>");
    first.AddFile("a.html", "a");
    first.AddFile("files/a/data.js", "data");
    TZipArchive second(first.Finish());
    second.ReplaceFile("INFO.xml", "<new/>");
    EXPECT_EQ(second.ReadFile("a.html"), "a");

    TZipArchive third(second.Finish());
    EXPECT_EQ(third.EntryNames(), QStringList({"a.html", "files/a/data.js", "INFO.xml"}));
    EXPECT_EQ(third.ReadFile("info.xml"), "<new/>");
    EXPECT_EQ(third.ReadFile("files/a/data.js"), "data");
}

// A large archive read from bytes that are gone once it is open, its page
// list replaced the way the upload cache does it, written and read again.
TEST(ZipArchive, ReplaceInALargeReopenedArchive) {
    TZipArchive first;
    for (int i = 0; i < 60; ++i)
        first.AddFile(QStringLiteral("images/p%1/u.png").arg(i), RandomBytes(64 * 1024));
    first.AddFile("info.xml", "<old/>");
    std::unique_ptr<TZipArchive> second;
    {
        const QByteArray bytes = first.Finish();
        second = std::make_unique<TZipArchive>(QByteArray(bytes.constData(), bytes.size()));
    }
    second->ReplaceFile("info.xml", "<new/>");
    TZipArchive third(second->Finish());
    EXPECT_EQ(third.EntryNames().size(), 61);
    EXPECT_EQ(third.ReadFile("info.xml"), "<new/>");
    EXPECT_EQ(third.ReadFile("images/p59/u.png").size(), 64 * 1024);
}

// Names that differ in case only: a lookup finds the first one, then the next.
TEST(ZipArchive, NamesDifferingInCaseOnly) {
    TZipArchive archive(TZipArchive().Finish());
    archive.AddFile("A.txt", "upper");
    archive.AddFile("a.txt", "lower");
    EXPECT_EQ(archive.ReadFile("A.TXT"), "upper");
    ASSERT_TRUE(archive.DeleteEntry("a.TXT"));
    EXPECT_EQ(archive.ReadFile("A.TXT"), "lower");
    TZipArchive reopened(archive.Finish());
    EXPECT_EQ(reopened.EntryNames(), QStringList({"a.txt"}));
}

TEST(ZipArchive, DeflateUtf8NamesAndTimeOfAdding) {
    const QString nonAscii = QStringLiteral("files/页面 1/data.js");
    const QString image = QStringLiteral("images/页面 1/u1.png");
    const QByteArray text = QByteArray("var a = 1;\n").repeated(2000);
    const QByteArray noise = RandomBytes(65536);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    TZipArchive archive;
    archive.AddFile(nonAscii, text);
    archive.AddFile("ascii.js", text);
    archive.AddFile(image, noise);
    archive.AddFile("empty.txt", QByteArray());
    const QByteArray bytes = archive.Finish();
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);

    const auto entries = CentralDirectory(bytes);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Name, nonAscii);
    EXPECT_EQ(entries[1].Name, "ascii.js");
    EXPECT_EQ(entries[2].Name, image);
    for (const auto& e : entries) {
        EXPECT_EQ(e.Method, 8) << e.Name.toStdString(); // Deflate, even where it does not shrink
        EXPECT_GE(e.Modified, before) << e.Name.toStdString();
        EXPECT_LE(e.Modified, after) << e.Name.toStdString();
    }
    EXPECT_TRUE(entries[0].Flags & 0x800); // the name is UTF-8
    EXPECT_TRUE(entries[2].Flags & 0x800);
    EXPECT_LT(entries[0].CompressedSize, entries[0].Size / 10);
    EXPECT_EQ(entries[2].Size, quint32(noise.size()));

    TZipArchive reopened(bytes);
    EXPECT_EQ(reopened.ReadFile(nonAscii), text);
    EXPECT_EQ(reopened.ReadFile(image), noise);
}

TEST(ZipArchive, EmptyArchiveIsAValidArchive) {
    TZipArchive archive;
    const QByteArray bytes = archive.Finish();
    EXPECT_EQ(bytes.size(), 22);
    TZipArchive reopened(bytes);
    EXPECT_TRUE(reopened.EntryNames().isEmpty());

    TZipArchive emptied;
    emptied.AddFile("a", "a");
    emptied.DeleteEntry("a");
    EXPECT_TRUE(TZipArchive(emptied.Finish()).EntryNames().isEmpty());
}

TEST(ZipArchive, ErrorsRaise) {
    EXPECT_THROW(TZipArchive{QByteArray("this is not a zip archive at all")}, Korvel::EKorvelError);

    TZipArchive archive;
    archive.AddFile("a.txt", "a");
    EXPECT_THROW(archive.AddFile("a.txt", "again"), Korvel::EKorvelError);
    EXPECT_THROW(archive.AddFile(QString(), "x"), Korvel::EKorvelError);
    EXPECT_THROW(archive.ReadFile("b.txt"), Korvel::EKorvelError);
    EXPECT_EQ(archive.EntryNames(), QStringList({"a.txt"}));

    archive.Finish();
    EXPECT_THROW(archive.Finish(), Korvel::EKorvelError);
    EXPECT_THROW(archive.AddFile("b.txt", "b"), Korvel::EKorvelError);
    EXPECT_THROW(archive.EntryNames(), Korvel::EKorvelError);
}

TEST(ZipArchive, DamagedArchiveRaises) {
    TZipArchive archive;
    archive.AddFile("a.txt", QByteArray("some text ").repeated(100));
    QByteArray bytes = archive.Finish();
    bytes.truncate(bytes.size() / 2);
    EXPECT_THROW(TZipArchive{bytes}, Korvel::EKorvelError);
}

// ---------------------------------------------------------------- in a file

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FilesIn(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
}

// The same additions, replacements and deletions as the tests above make.
void BuildSample(TZipArchive& archive) {
    archive.AddFile("Data/Document.js", "old");
    archive.AddFile(QStringLiteral("files/页面 1/data.js"), QByteArray("var a = 1;\n").repeated(2000));
    archive.AddFile("images/noise.png", RandomBytes(200 * 1024));
    archive.AddFile("empty.txt", QByteArray());
    archive.AddFile("A.txt", "upper");
    archive.AddFile("a.txt", "lower");
    archive.ReplaceFile("data/document.JS", "new");
    archive.DeleteEntry("A.TXT");
    archive.ReplaceCompressedFile("info.xml", TCompressedData::Compress("<pages/>"));
}

// A file-backed archive holds what the same steps give in memory, in the
// same order, stored the same way.
TEST(ZipArchiveFile, HoldsWhatTheSameStepsGiveInMemory) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.zip");
    TZipArchive memory;
    BuildSample(memory);
    TZipArchive file(path, TZipArchive::fmCreate);
    BuildSample(file);
    EXPECT_EQ(file.EntryNames(), memory.EntryNames());
    EXPECT_EQ(file.ReadFile("files/页面 1/data.js"), memory.ReadFile("files/页面 1/data.js"))
        << "readable before it is written";
    const QStringList names = memory.EntryNames();
    const QByteArray expected = memory.Finish();
    EXPECT_TRUE(file.Finish().isEmpty());

    const QByteArray written = FileBytes(path);
    EXPECT_EQ(file.FileMD5(), QCryptographicHash::hash(written, QCryptographicHash::Md5).toHex().toUpper());
    TZipArchive fromMemory(expected), fromFile(written);
    EXPECT_EQ(fromFile.EntryNames(), names);
    for (const QString& name : names)
        EXPECT_EQ(fromFile.ReadFile(name), fromMemory.ReadFile(name)) << name.toStdString();
    const auto entries = CentralDirectory(written);
    const auto expectedEntries = CentralDirectory(expected);
    ASSERT_EQ(entries.size(), expectedEntries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Method, 8) << entries[i].Name.toStdString();
        EXPECT_EQ(entries[i].Flags & 0x800, expectedEntries[i].Flags & 0x800) << entries[i].Name.toStdString();
        EXPECT_EQ(entries[i].Size, expectedEntries[i].Size) << entries[i].Name.toStdString();
        EXPECT_EQ(entries[i].MadeBy, expectedEntries[i].MadeBy) << entries[i].Name.toStdString();
        EXPECT_EQ(entries[i].Needed, expectedEntries[i].Needed) << entries[i].Name.toStdString();
        EXPECT_EQ(entries[i].Attributes, expectedEntries[i].Attributes) << entries[i].Name.toStdString();
    }
    EXPECT_TRUE(entries[0].Flags & 0x800) << "a non-ASCII name is marked UTF-8";
    EXPECT_EQ(FilesIn(dir), QStringList{"full.zip"}) << "no spool or temporary file is left";
}

// Entries written one after the other carry in their local headers what the
// directory says of them, and look like the entries libzip writes; entries
// replaced or deleted after they were written are left out.
TEST(ZipArchiveFile, WrittenEntriesMatchTheirDirectoryAndLibzipsOwn) {
    const std::vector<std::pair<const char*, std::function<void(TZipArchive&)>>> cases{
        {"written once",
         [](TZipArchive& archive) {
             archive.AddFile("start.html", QByteArray("<html></html>\n").repeated(300));
             archive.AddFile(QStringLiteral("files/页面 1/p.html"), "<p>页面</p>");
             archive.AddFile("images/noise.png", RandomBytes(100 * 1024));
             archive.AddFile("empty.txt", QByteArray());
         }},
        {"replaced",
         [](TZipArchive& archive) {
             archive.AddFile("data/styles.css", "old");
             archive.AddFile("start.html", "<html/>");
             archive.ReplaceFile("data/styles.css", "new");
             archive.ReplaceFile("DATA/STYLES.CSS", "newer");
             archive.ReplaceCompressedFile("info.xml", TCompressedData::Compress("<pages/>"));
         }},
        {"all deleted",
         [](TZipArchive& archive) {
             archive.AddFile("a.html", "a");
             archive.DeleteEntry("A.HTML");
         }},
    };
    for (const auto& [label, build] : cases) {
        SCOPED_TRACE(label);
        QTemporaryDir dir;
        const QString path = dir.filePath("full.zip");
        TZipArchive memory;
        build(memory);
        TZipArchive file(path, TZipArchive::fmCreate);
        build(file);
        const QStringList names = memory.EntryNames();
        EXPECT_EQ(file.EntryNames(), names);
        const QByteArray expected = memory.Finish();
        file.Finish();

        const QByteArray written = FileBytes(path);
        const auto entries = CentralDirectory(written);
        const auto expectedEntries = CentralDirectory(expected);
        ASSERT_EQ(entries.size(), expectedEntries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const TCentralEntry& e = entries[i];
            const TCentralEntry& x = expectedEntries[i];
            SCOPED_TRACE(e.Name.toStdString());
            EXPECT_EQ(e.Name, x.Name);
            EXPECT_EQ(e.MadeBy, x.MadeBy);
            EXPECT_EQ(e.Needed, x.Needed);
            // Bits 1 and 2 tell the Deflate level: in memory libzip compresses at its own.
            EXPECT_EQ(e.Flags & ~0x6, x.Flags & ~0x6);
            EXPECT_EQ(e.Method, x.Method);
            EXPECT_EQ(e.Attributes, x.Attributes);
            EXPECT_EQ(e.Crc, x.Crc);
            EXPECT_EQ(e.Size, x.Size);
            const qsizetype local = e.LocalHeader;
            ASSERT_LE(local + 30, written.size());
            EXPECT_EQ(U32(written, local), 0x04034b50u);
            EXPECT_EQ(U16(written, local + 4), e.Needed);
            EXPECT_EQ(U16(written, local + 6), e.Flags);
            EXPECT_EQ(U32(written, local + 14), e.Crc);
            EXPECT_EQ(U32(written, local + 18), e.CompressedSize);
            EXPECT_EQ(U32(written, local + 22), e.Size);
            EXPECT_EQ(QString::fromUtf8(written.mid(local + 30, U16(written, local + 26))), e.Name);
        }
        if (names.isEmpty()) {
            EXPECT_EQ(written, expected);
        }
        TZipArchive back(path, TZipArchive::fmOpen);
        EXPECT_EQ(back.EntryNames(), names);
        TZipArchive fromMemory(expected);
        for (const QString& name : names)
            EXPECT_EQ(back.ReadFile(name), fromMemory.ReadFile(name)) << name.toStdString();
        EXPECT_EQ(FilesIn(dir), QStringList{"full.zip"});
    }
}

// How many entries an archive's end records say it holds: the classic
// record's count, or the 64-bit record's where the classic one defers to it.
quint64 EndRecordCount(const QByteArray& zip) {
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 20 || end + 22 > zip.size())
        return 0;
    const quint16 count = U16(zip, end + 10);
    if (count != 0xffff || U32(zip, end - 20) != 0x07064b50) // the 64-bit record's locator
        return count;
    const qsizetype record = qsizetype(U32(zip, end - 12));
    if (record + 56 > zip.size() || U32(zip, record) != 0x06064b50)
        return 0;
    return quint64(U32(zip, record + 32)) | quint64(U32(zip, record + 36)) << 32;
}

// As many entries as the classic end record can count, and more: the
// archive says how many (in its 64-bit end record from 65,535 on, where the
// classic count reads "see the 64-bit record") and reads back whole.
TEST(ZipArchiveFile, MoreEntriesThanASixteenBitCount) {
    const TCompressedData one = TCompressedData::Compress("x");
    for (const int count : {0xfffe, 0xffff, 0x10000}) {
        SCOPED_TRACE(count);
        QTemporaryDir dir;
        const QString path = dir.filePath("full.zip");
        TZipArchive archive(path, TZipArchive::fmCreate);
        for (int i = 0; i < count; ++i)
            archive.ReplaceCompressedFile(QStringLiteral("files/%1.txt").arg(i), one);
        archive.Finish();
        const QByteArray written = FileBytes(path);
        EXPECT_EQ(EndRecordCount(written), quint64(count));
        EXPECT_EQ(archive.FileMD5(), QCryptographicHash::hash(written, QCryptographicHash::Md5).toHex().toUpper());

        TZipArchive back(path, TZipArchive::fmOpen);
        const QStringList names = back.EntryNames();
        ASSERT_EQ(names.size(), count);
        EXPECT_EQ(names.last(), QStringLiteral("files/%1.txt").arg(count - 1));
        EXPECT_EQ(back.ReadFile(names.last()), "x");
        EXPECT_EQ(FilesIn(dir), QStringList{"full.zip"});
    }
}

#if defined(__linux__)
// The system refuses the data, as a full disk would (here: a limit on the
// size of files): adding or finishing raises with the archive's name, and
// nothing is left behind.
TEST(ZipArchiveFile, RefusedWriteRaisesAndLeavesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.zip");
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = unlimited;
    limited.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString message;
    try {
        TZipArchive archive(path, TZipArchive::fmCreate);
        for (int i = 0; i < 8; ++i)
            archive.AddFile(QStringLiteral("images/%1.png").arg(i), RandomBytes(512 * 1024));
        archive.Finish();
    } catch (const Korvel::EKorvelError& e) {
        message = e.Message();
    }
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(FilesIn(dir).isEmpty());
}
#endif

// Nothing is written before Finish: an archive given up leaves the folder as it was.
TEST(ZipArchiveFile, UnfinishedArchiveLeavesNothingBehind) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.zip");
    {
        TZipArchive archive(path, TZipArchive::fmCreate);
        for (int i = 0; i < 16; ++i)
            archive.AddFile(QStringLiteral("%1.html").arg(i), RandomBytes(256 * 1024));
    }
    EXPECT_TRUE(FilesIn(dir).isEmpty());

    TZipArchive first(path, TZipArchive::fmCreate);
    first.AddFile("a.html", "a");
    first.Finish();
    const QByteArray before = FileBytes(path);
    {
        TZipArchive again(path, TZipArchive::fmCreate);
        again.AddFile("b.html", "b");
    }
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(FilesIn(dir), QStringList{"full.zip"});
}

// The page list of a cached archive is replaced without touching the rest:
// the other entries keep their compressed bytes and their order.
TEST(ZipArchiveFile, ReplacingOneEntryKeepsTheOthersAsTheyAre) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.zip");
    TZipArchive first(path, TZipArchive::fmCreate);
    for (int i = 0; i < 20; ++i)
        first.AddFile(QStringLiteral("images/p%1/u.png").arg(i), RandomBytes(32 * 1024));
    first.AddFile("info.xml", "<old/>");
    first.AddFile("start.html", "<html/>");
    first.Finish();
    const auto before = CentralDirectory(FileBytes(path));

    TZipArchive second(path, TZipArchive::fmOpen);
    EXPECT_EQ(second.ReadFile("INFO.XML"), "<old/>");
    second.ReplaceFile("info.xml", "<new/>");
    second.Finish();
    const QByteArray bytes = FileBytes(path);
    TZipArchive third(bytes);
    EXPECT_EQ(third.EntryNames().last(), "info.xml");
    EXPECT_EQ(third.EntryNames().size(), 22);
    EXPECT_EQ(third.ReadFile("info.xml"), "<new/>");
    const auto after = CentralDirectory(bytes);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(after[i].Name, before[i].Name);
        EXPECT_EQ(after[i].CompressedSize, before[i].CompressedSize);
        EXPECT_EQ(after[i].Modified, before[i].Modified);
    }
    EXPECT_EQ(FilesIn(dir), QStringList{"full.zip"});
}

TEST(ZipArchiveFile, EmptyAndMissingAndDamagedFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.zip");
    TZipArchive empty(path, TZipArchive::fmCreate);
    empty.Finish();
    EXPECT_EQ(FileBytes(path).size(), 22);
    EXPECT_EQ(empty.FileMD5(), QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Md5).toHex().toUpper());
    EXPECT_TRUE(TZipArchive(path, TZipArchive::fmOpen).EntryNames().isEmpty());

    EXPECT_THROW(TZipArchive(dir.filePath("missing.zip"), TZipArchive::fmOpen), Korvel::EKorvelError);
    QFile damaged(dir.filePath("damaged.zip"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("this is not a zip archive at all");
    damaged.close();
    EXPECT_THROW(TZipArchive(damaged.fileName(), TZipArchive::fmOpen), Korvel::EKorvelError);
}

// Compressed on any thread, stored as it is, read back unchanged; damage is found.
TEST(ZipArchiveFile, CompressedDataRoundTrip) {
    for (const QByteArray& data :
         {QByteArray(), QByteArray("x"), RandomBytes(70000), QByteArray("abc").repeated(100000)}) {
        const TCompressedData compressed = TCompressedData::Compress(data);
        EXPECT_EQ(compressed.Size, quint64(data.size()));
        EXPECT_EQ(compressed.Inflate(), data);
    }
    TCompressedData damaged = TCompressedData::Compress(QByteArray("abc").repeated(1000));
    damaged.Crc ^= 1;
    EXPECT_THROW(damaged.Inflate(), Korvel::EKorvelError);
}

// Data that Deflate cannot shrink (compressed images, video) goes into
// uncompressed blocks, five bytes a block of up to 65535 bytes, and reads
// back the same; anything that compresses is compressed as before.
TEST(ZipArchiveFile, IncompressibleDataIsStoredInUncompressedBlocks) {
    const QByteArray text = QByteArray("<div class=\"ax_default\">page text</div>\n").repeated(3000);
    const QByteArray halfZeros = QByteArray(300000, '\0') + RandomBytes(300000);
    const struct {
        const char* Name;
        QByteArray Data;
        bool Incompressible;
    } cases[] = {
        {"random, a few kilobytes", RandomBytes(4096), true},
        {"random, several blocks", RandomBytes(200000), true},
        {"random, judged by samples", RandomBytes(3 * 1024 * 1024), true},
        {"random, too small to judge", RandomBytes(1000), false},
        {"page text", text, false},
        {"half zeros, half random", halfZeros, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(LooksIncompressible(c.Data.constData(), c.Data.size()), c.Incompressible);
        const TCompressedData compressed = TCompressedData::Compress(c.Data);
        EXPECT_EQ(compressed.Inflate(), c.Data);
        if (c.Incompressible) {
            EXPECT_EQ(compressed.Deflated.size(), c.Data.size() + 5 * ((c.Data.size() + 65534) / 65535));
        } else if (c.Data.size() > 4096) {
            EXPECT_LT(compressed.Deflated.size(), c.Data.size() * 3 / 4);
        }
    }
}

// ---------------------------------------------------------------- large entries

// Letters and digits in no order, repeated every 16 KiB: it compresses well
// only where a block may refer back into the bytes before it.
QByteArray RepeatedText(qint64 size) {
    static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QRandomGenerator generator(11);
    QByteArray period(16 * 1024, Qt::Uninitialized);
    for (char& c : period)
        c = Alphabet[generator.bounded(36)];
    QByteArray text;
    while (text.size() < size)
        text += period;
    text.truncate(qsizetype(size));
    return text;
}

QByteArray Noise(qint64 size) {
    return RandomBytes(int(size));
}

// Text, then noise from 40 % to 70 % of the way: the content changes within blocks.
QByteArray TextAndNoise(qint64 size) {
    const qint64 noiseFrom = size * 4 / 10, noiseTo = size * 7 / 10;
    return RepeatedText(noiseFrom) + Noise(noiseTo - noiseFrom) + RepeatedText(size - noiseTo);
}

// A large file's body as the crawl hands it over: an open file on disk.
std::shared_ptr<QFile> BodyFile(const QString& path, const QByteArray& data) {
    auto file = std::make_shared<QFile>(path);
    EXPECT_TRUE(file->open(QIODevice::ReadWrite | QIODevice::Truncate) && file->write(data) == data.size() &&
                file->flush())
        << path.toStdString();
    return file;
}

// Large entries are compressed in blocks, a few at once, and joined into one
// Deflate stream: whatever their size against the blocks' and whether the
// data compresses, does not, or changes midway, each reads back exactly with
// its CRC, in its place among the other entries, and takes about the room it
// would take compressed in one piece.
TEST(ZipArchiveFile, LargeEntriesCompressedInBlocksReadBackWhole) {
    constexpr qint64 block = 64 * 1024;
    const struct {
        const char* Name;
        QByteArray (*Make)(qint64);
    } kinds[] = {{"text", RepeatedText}, {"noise", Noise}, {"mixed", TextAndNoise}};
    const qint64 sizes[] = {0, 1, block - 1, block, block + 1, 5 * block, 5 * block + 1, 40 * block + 12345};

    QTemporaryDir dir;
    const QString path = dir.filePath("large.zip");
    struct TExpected {
        QString Name;
        QByteArray Data;
        qint64 Size;
        const char* Kind;
    };
    std::vector<TExpected> expected;
    QString md5;
    {
        TZipStreamWriter writer(path, block);
        for (const auto& kind : kinds) {
            for (const qint64 size : sizes) {
                const QString name = QStringLiteral("%1/%2.bin").arg(kind.Name).arg(size);
                const QByteArray data = kind.Make(size);
                writer.AddLarge(name, BodyFile(dir.filePath(QStringLiteral("body-%1").arg(expected.size())), data));
                expected.push_back({name, data, size, kind.Name});
            }
            const QString small = QStringLiteral("after %1.txt").arg(kind.Name);
            writer.Add(small, TCompressedData::Compress(small.toUtf8()));
            expected.push_back({small, small.toUtf8(), -1, nullptr});
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            const TExpected& e = expected[i];
            SCOPED_TRACE(e.Name.toStdString());
            const TCompressedData written = writer.Data(i);
            EXPECT_EQ(written.Inflate(), e.Data) << "raises when the CRC or the end of the stream is wrong";
            if (e.Size < 0)
                continue;
            const qint64 blocks = std::max<qint64>(1, (e.Size + block - 1) / block);
            const qint64 whole = TCompressedData::Compress(e.Data).Deflated.size();
            // In one piece by libdeflate, a few per cent better than zlib at
            // the same level. Each block ends on a byte boundary and starts
            // its own Huffman codes; a block not primed with the bytes before
            // it would take more than 10 KB here.
            EXPECT_LE(written.Deflated.size(), whole + whole / 20 + 160 * blocks) << "in one piece: " << whole;
            if (QByteArray(e.Kind) == "noise" && e.Size >= 4096) {
                EXPECT_LE(written.Deflated.size(), e.Size + 5 * (e.Size / 65535 + 1) + 16 * blocks);
            }
        }
        md5 = writer.Finish();
    }
    EXPECT_EQ(md5, QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Md5).toHex().toUpper());

    TZipArchive back(path, TZipArchive::fmOpen);
    QStringList names;
    for (const TExpected& e : expected)
        names.append(e.Name);
    EXPECT_EQ(back.EntryNames(), names);
    const auto directory = CentralDirectory(FileBytes(path));
    ASSERT_EQ(directory.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].Name.toStdString());
        EXPECT_EQ(back.ReadFile(expected[i].Name), expected[i].Data); // libzip checks the CRC too
        EXPECT_EQ(directory[i].Crc, TCompressedData::Compress(expected[i].Data).Crc);
        EXPECT_EQ(directory[i].Size, quint32(expected[i].Data.size()));
    }
}

// A writer destroyed while it compresses a large entry stops it midway (here
// a gigabyte of zeros, in blocks of 64 KiB), its threads end with it, and it
// leaves nothing behind.
TEST(ZipArchiveFile, DestroyedWriterStopsALargeEntryMidway) {
    QTemporaryDir dir;
    constexpr qint64 size = qint64(1) << 30;
    auto body = std::make_shared<QFile>(dir.filePath("body"));
    ASSERT_TRUE(body->open(QIODevice::ReadWrite) && body->resize(size)); // sparse: nothing on the disk
    {
        TZipStreamWriter writer(dir.filePath("large.zip"), 64 * 1024);
        writer.AddLarge("large.bin", body);
    }
    EXPECT_LT(body->pos(), size);
    EXPECT_EQ(FilesIn(dir), QStringList{"body"});
}

} // namespace
