// The build tool that makes the program's icon files from its logo drawing:
// the desktop's PNG sizes and the Windows icon with several sizes in one file.
#include "Views/SvgRaster.h"

#include "support/TestUtils.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The build supplies the macro, and the adjacent string literals join into one path.
const QString Logo = QStringLiteral(PAGORA_ICON_DIR "/logo.svg");

// Returns -1 when the tool does not finish within 120 seconds or does not exit normally, a value
// that never equals the expected exit codes 0, 1 or 2.
int RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(PAGORA_SVG_RENDER_EXE), arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

// What the window would draw at that size, to hold the files against.
QImage Expected(int size) {
    // Renders the same drawing through the same SvgRaster code, so the images the tool writes must
    // match pixel for pixel.
    return SvgRaster::Render(TestUtils::ReadAll(Logo), QSize(size, size));
}

QImage DecodePng(const QByteArray& png) {
    // The decoded file is converted to premultiplied ARGB32 before it is compared with Expected.
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Reads a little-endian 16-bit value at a byte offset without checking bounds, so callers assert
// the size first.
quint16 Word(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 DoubleWord(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

TEST(SvgRenderTool, WritesAPngOfTheGivenSize) {
    const QString png = TestUtils::NewTempDir() + "/logo.png";
    ASSERT_EQ(RunTool({Logo, png, "48"}), 0);
    const QImage image = DecodePng(TestUtils::ReadAll(png));
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_EQ(image, Expected(48));
}

// ICONDIR (reserved, type 1, count), one 16-byte ICONDIRENTRY per size, then
// the images back to back, each a PNG of its entry's size.
TEST(SvgRenderTool, WritesAWindowsIconWithEverySize) {
    const std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256};
    const QString path = TestUtils::NewTempDir() + "/pagora.ico";
    QStringList arguments{"--ico", Logo, path};
    for (const int size : sizes)
        arguments << QString::number(size);
    ASSERT_EQ(RunTool(arguments), 0);

    const QByteArray ico = TestUtils::ReadAll(path);
    ASSERT_GE(ico.size(), 6);
    EXPECT_EQ(Word(ico, 0), 0);
    EXPECT_EQ(Word(ico, 2), 1);
    ASSERT_EQ(Word(ico, 4), sizes.size());
    // The whole directory must fit before any entry is read: 6 + 16 * 7 = 118 bytes for seven
    // sizes.
    ASSERT_GE(ico.size(), qsizetype(6 + 16 * sizes.size()));
    // The first image must start right after the directory, at byte 118 here.
    quint32 next = quint32(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("size " + std::to_string(sizes[i]));
        const qsizetype entry = qsizetype(6 + 16 * i);
        // The width and height fields are single bytes, so 256 is stored as 0.
        const int side = sizes[i] == 256 ? 0 : sizes[i];
        EXPECT_EQ(quint8(ico[entry]), side);
        EXPECT_EQ(quint8(ico[entry + 1]), side);
        EXPECT_EQ(Word(ico, entry + 4), 1) << "planes";
        EXPECT_EQ(Word(ico, entry + 6), 32) << "bits per pixel";
        // Bytes 8 to 11 of an entry hold the image length and bytes 12 to 15 its offset.
        const quint32 length = DoubleWord(ico, entry + 8);
        const quint32 offset = DoubleWord(ico, entry + 12);
        ASSERT_EQ(offset, next) << "images follow the directory back to back";
        // The image must lie inside the file before mid() slices it out.
        ASSERT_LE(qsizetype(offset + length), ico.size());
        const QByteArray png = ico.mid(offset, length);
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(DecodePng(png), Expected(sizes[i]));
        next = offset + length;
    }
    EXPECT_EQ(next, quint32(ico.size())) << "nothing after the last image";
}

// Usage errors exit with 2: no size, a size of zero, a PNG above 4096, an icon size above 256, a
// size that is not a number, or an unknown option. An unreadable or non-SVG picture exits with 1.
// No case may leave an output file.
TEST(SvgRenderTool, RefusesBadArgumentsAndWritesNothing) {
    const QString folder = TestUtils::NewTempDir();
    const QString out = folder + "/out";
    const QString text = folder + "/text.svg";
    TestUtils::WriteAll(text, "not a picture");
    struct TCase {
        const char* Name;
        QStringList Arguments;
        int ExitCode;
    };
    const TCase cases[] = {
        {"no arguments", {}, 2},
        {"no size", {Logo, out}, 2},
        {"size zero", {Logo, out, "0"}, 2},
        {"PNG larger than 4096", {Logo, out, "4097"}, 2},
        {"size not a number", {Logo, out, "big"}, 2},
        {"icon without sizes", {"--ico", Logo, out}, 2},
        {"icon larger than 256", {"--ico", Logo, out, "16", "257"}, 2},
        {"unknown option", {"--bmp", Logo, out, "16"}, 2},
        {"missing picture", {folder + "/missing.svg", out, "16"}, 1},
        {"no SVG picture", {"--ico", text, out, "16"}, 1},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RunTool(c.Arguments), c.ExitCode) << c.Name;
        // Every case shares one output path, so this check holds only while no earlier case has
        // written there either.
        EXPECT_FALSE(QFile::exists(out)) << c.Name;
    }
}

} // namespace
