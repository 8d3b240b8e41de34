// Renders an SVG picture into icon files at build time, so that every icon
// size the desktop looks for is made from the one drawing:
//   svg-render <picture.svg> <out.png> <size>              one square PNG
//   svg-render --ico <picture.svg> <out.ico> <size>...     a Windows icon of several sizes
// The pictures are drawn by the window's own SVG function (Views/SvgRaster.h).
#include "Views/SvgRaster.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <iostream>
#include <optional>
#include <vector>

namespace {

constexpr int MaxPngSize = 4096;
// An icon directory's width and height are one byte each; 0 stands for 256.
constexpr int MaxIcoSize = 256;

const char* const Usage = "Usage: svg-render <picture.svg> <out.png> <size 1..4096>\n"
                          "       svg-render --ico <picture.svg> <out.ico> <size 1..256>...\n";

std::optional<int> ParseSize(const QString& text, int max) {
    bool ok = false;
    const int size = text.toInt(&ok);
    if (!ok || size < 1 || size > max)
        return std::nullopt;
    return size;
}

std::optional<std::vector<int>> ParseSizes(const QStringList& texts, int max) {
    std::vector<int> sizes;
    for (const QString& text : texts) {
        const std::optional<int> size = ParseSize(text, max);
        if (!size)
            return std::nullopt;
        sizes.push_back(*size);
    }
    if (sizes.empty())
        return std::nullopt;
    return sizes;
}

// The picture's text, or nothing (with the reason on standard error).
std::optional<QByteArray> ReadPicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::cerr << "svg-render: cannot read " << path.toStdString() << ": " << file.errorString().toStdString()
                  << "\n";
        return std::nullopt;
    }
    QByteArray svg = file.readAll();
    if (SvgRaster::DefaultSize(svg).isEmpty()) {
        std::cerr << "svg-render: " << path.toStdString() << " is no SVG picture\n";
        return std::nullopt;
    }
    return svg;
}

QByteArray Png(const QByteArray& svg, int size) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    SvgRaster::Render(svg, QSize(size, size)).save(&buffer, "PNG");
    return png;
}

// An icon directory (ICONDIR), one entry (ICONDIRENTRY) per size, then the
// images as PNG, which Windows reads at every size since Vista.
QByteArray Ico(const QByteArray& svg, const std::vector<int>& sizes) {
    constexpr quint32 DirectorySize = 6;
    constexpr quint32 EntrySize = 16;
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(sizes.size()); // reserved, type icon, count
    std::vector<QByteArray> images;
    quint32 offset = DirectorySize + EntrySize * quint32(sizes.size());
    for (const int size : sizes) {
        images.push_back(Png(svg, size));
        const auto side = quint8(size == MaxIcoSize ? 0 : size);
        out << side << side << quint8(0) << quint8(0) // no palette, reserved
            << quint16(1) << quint16(32)              // planes, bits per pixel
            << quint32(images.back().size()) << offset;
        offset += quint32(images.back().size());
    }
    for (const QByteArray& image : images)
        out.writeRawData(image.constData(), int(image.size()));
    return ico;
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    std::cerr << "svg-render: cannot write " << path.toStdString() << ": " << file.errorString().toStdString() << "\n";
    return false;
}

int RenderPng(const QStringList& arguments) {
    const std::optional<int> size = ParseSize(arguments[2], MaxPngSize);
    if (!size) {
        std::cerr << Usage;
        return 2;
    }
    const std::optional<QByteArray> svg = ReadPicture(arguments[0]);
    return svg && WriteFile(arguments[1], Png(*svg, *size)) ? 0 : 1;
}

int RenderIco(const QStringList& arguments) {
    const std::optional<std::vector<int>> sizes = ParseSizes(arguments.mid(2), MaxIcoSize);
    if (!sizes) {
        std::cerr << Usage;
        return 2;
    }
    const std::optional<QByteArray> svg = ReadPicture(arguments[0]);
    return svg && WriteFile(arguments[1], Ico(*svg, *sizes)) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Painting shapes into an image needs no display (nor a platform plug-in);
    // the drawings have no text.
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() >= 4 && arguments[0] == QLatin1String("--ico"))
        return RenderIco(arguments.mid(1));
    if (arguments.size() == 3 && !arguments[0].startsWith(QLatin1String("--")))
        return RenderPng(arguments);
    std::cerr << Usage;
    return 2;
}
