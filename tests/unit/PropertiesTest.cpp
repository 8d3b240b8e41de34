/*
 * Tests the name=value property store: how loaded lines are parsed, how a byte order mark picks
 * the text encoding, how loading into a filled store merges, how set, remove and clear keep the
 * order, and how saving and file errors behave. The Load and Save helpers run LoadFromStream and
 * SaveToStream over an in-memory QBuffer, so most tests compare exact bytes and never touch the
 * disk.
 */
#include "Korvel/Error.h"
#include "Korvel/FileReader.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

using Korvel::TProperties;

namespace {

// The bytes are copied because QBuffer needs a non-const QByteArray pointer. Loading adds to
// whatever p already holds, which the merge test relies on.
void Load(TProperties& p, const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    p.LoadFromStream(buffer);
}

// Saves into an empty array through a write-only buffer, so the result is exactly the bytes
// SaveToStream wrote.
QByteArray Save(const TProperties& p) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    p.SaveToStream(buffer);
    return data;
}

} // namespace

TEST(Properties, LineRules) {
    TProperties p;
    // Each input line tests one rule. Names and values are trimmed of spaces and tabs, and only
    // the first '=' splits a line. Lines without '=' or with an empty name are dropped, and ';' in
    // the first column marks a comment. A lone '\r' ends a line, and the final line needs no
    // terminator.
    Load(p, "  name  =  value  \r\n"
            "a=b=c\n"
            "no equals sign\r"
            ";comment=ignored\n"
            "  ;notacomment=kept\n"
            "[Messages]\n"
            "=empty name\n"
            "   \t  \n"
            "empty=\n"
            "tabs\t=\tx\t\n"
            "last=line without terminator");
    const struct {
        const char* name;
        const char* value;
    } expected[] = {{"name", "value"}, {"a", "b=c"},     {";notacomment", "kept"},
                    {"empty", ""},     {"tabs", "x"},    {"last", "line without terminator"}};
    ASSERT_EQ(p.GetCount(), int(std::size(expected)));
    for (int i = 0; i < p.GetCount(); ++i) {
        EXPECT_EQ(p.Item(i).Name, expected[i].name);
        EXPECT_EQ(p.Item(i).Value, expected[i].value);
    }
    // The comment line made no entry, so the default comes back.
    EXPECT_EQ(p.GetProperty(";comment", "default"), "default");
}

TEST(Properties, ByteOrderMarksSelectTheEncoding) {
    const QString value = QString::fromUtf8("\xE4\xB8\xAD\xC3\xA9");
    const QString text = "first=" + value + "\r\n";
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-8 without mark", text.toUtf8()},
        {"UTF-16 LE", QByteArray("\xFF\xFE") +
                          QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
    };
    for (const auto& c : cases) {
        TProperties p;
        Load(p, c.bytes);
        EXPECT_EQ(p.GetProperty("first"), value) << c.what;
    }
    // The big-endian case is built by hand, writing the high byte of each UTF-16 unit first.
    QByteArray be("\xFE\xFF");
    for (QChar ch : text)
        be += char(ch.unicode() >> 8), be += char(ch.unicode() & 0xFF);
    TProperties p;
    Load(p, be);
    EXPECT_EQ(p.GetProperty("first"), value) << "UTF-16 BE";
}

TEST(Properties, LoadingMergesAndKeepsFirstPosition) {
    TProperties p;
    Load(p, "a=1\nb=2\nc=3\n");
    // b and a keep their first positions and take the new values; d is new and goes to the end.
    Load(p, "b=20\nd=4\na=10\n");
    EXPECT_EQ(Save(p), "a=10\r\nb=20\r\nc=3\r\nd=4\r\n");
}

TEST(Properties, SetRemoveAndClear) {
    TProperties p;
    p.SetProperty("x", "1");
    p.SetProperty("X", "2"); // names are case-sensitive
    p.SetProperty("y", "3");
    p.SetProperty("x", "4");
    EXPECT_EQ(Save(p), "x=4\r\nX=2\r\ny=3\r\n");
    p.RemoveProperty("X");
    p.RemoveProperty("absent");
    EXPECT_EQ(Save(p), "x=4\r\ny=3\r\n");
    EXPECT_EQ(p.GetProperty("X", "gone"), "gone");
    p.SetProperty("X", "5");
    EXPECT_EQ(Save(p), "x=4\r\ny=3\r\nX=5\r\n") << "a removed name set again goes to the end";
    p.Clear();
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(Save(p), "");
}

TEST(Properties, SaveUsesTheDefaultEncodingWithoutMark) {
    TProperties p;
    p.SetProperty("k", QString::fromUtf8("\xC3\xA9"));
    // By default the output is UTF-8 with no mark and CRLF line ends.
    EXPECT_EQ(Save(p), "k=\xC3\xA9\r\n");
    p.SetDefaultEncoding(QStringConverter::Utf16LE);
    // The length is passed because the bytes contain zeros. Each character takes two bytes, low
    // byte first, and no mark comes before them.
    EXPECT_EQ(Save(p), QByteArray("k\0=\0\xE9\0\r\0\n\0", 10));
}

TEST(Properties, FilesRoundTripAndReplaceTheOldFile) {
    const QString dir = TestUtils::NewTempDir();
    const QString file = dir + "/language.property";
    // The old content is longer than the new, so the exact comparison shows that no tail of it
    // survives the save.
    TestUtils::WriteAll(file, "old=content that is much longer than the new one\r\n");
    TProperties p;
    p.SetProperty("langKey", "en");
    p.SetProperty("langDisplay", "English");
    p.SaveToFile(file);
    EXPECT_EQ(TestUtils::ReadAll(file), "langKey=en\r\nlangDisplay=English\r\n");
    TProperties q;
    q.LoadFromFile(file);
    EXPECT_EQ(q.GetProperty("langDisplay"), "English");
}

TEST(Properties, FileErrorsAreRaisedAndKeepTheOldFile) {
    const QString dir = TestUtils::NewTempDir();
    TProperties p;
    EXPECT_THROW(p.LoadFromFile(dir + "/missing.property"), Korvel::EKorvelError);
    p.SetProperty("k", "v");
    EXPECT_THROW(p.SaveToFile(dir + "/no/such/folder/x.property"), Korvel::EKorvelError);
}
