#include "Axure/ZipArchive.h"
#include "Korvel/Error.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One entry of the central directory, read straight from the archive bytes
// (not through the library that wrote them).
struct TCentralEntry {
    QString Name;
    quint16 Flags = 0;
    quint16 Method = 0;
    quint32 CompressedSize = 0;
    quint32 Size = 0;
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
        e.Flags = U16(zip, at + 8);
        e.Method = U16(zip, at + 10);
        const quint16 time = U16(zip, at + 12);
        const quint16 date = U16(zip, at + 14);
        e.Modified = QDateTime(QDate(1980 + (date >> 9), (date >> 5) & 15, date & 31),
                               QTime(time >> 11, (time >> 5) & 63, (time & 31) * 2));
        e.CompressedSize = U32(zip, at + 20);
        e.Size = U32(zip, at + 24);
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

} // namespace
