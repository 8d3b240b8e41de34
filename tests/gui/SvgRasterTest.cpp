// The window draws its SVG pictures with Qt Svg on Linux and with nanosvg on
// Windows: both must draw every icon alike, fit pictures the same way and
// read the same sizes.
#include "Views/SvgRaster.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

using TRender = QImage (*)(const QByteArray&, const QSize&);
using TDefaultSize = QSize (*)(const QByteArray&);

struct TRenderer {
    const char* Name;
    TRender Render;
    TDefaultSize DefaultSize;
};

const TRenderer Renderers[] = {
    {"Qt Svg", SvgRaster::QtSvg::Render, SvgRaster::QtSvg::DefaultSize},
    {"nanosvg", SvgRaster::NanoSvg::Render, SvgRaster::NanoSvg::DefaultSize},
};

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList IconFiles() {
    return QDir(PAGORA_ICON_DIR).entryList({"*.svg"}, QDir::Files, QDir::Name);
}

// How far nanosvg's drawing of an icon lies from Qt Svg's, channel by channel
// on the premultiplied pixels. Anti-aliasing differs along every edge; a
// missing or misplaced shape shows as many far-off pixels or as a different
// amount of ink.
struct TDifference {
    QString Icon;
    int Scale = 0;
    int MaxDelta = 0;
    int FarPixels = 0;   // pixels with some channel off by more than FarDelta
    int InkPixels = 0;   // pixels either drawing touches
    double InkRatio = 1; // nanosvg's total alpha over Qt Svg's

    double FarShare() const { return InkPixels ? double(FarPixels) / InkPixels : 0; }
};

// Measured on the icons at 1x and 2x: edge pixels differ by up to 96 levels
// (most by less than 40), at most 1.7 % of an icon's ink pixels by more than
// 48, and the ink agrees within 3.3 %. A shape that one of them leaves out or
// moves breaks all three bounds.
constexpr int MaxDelta = 128;
constexpr int FarDelta = 48;
constexpr double MaxFarShare = 0.03;
constexpr double MaxInkDeviation = 0.05;

int ChannelDelta(QRgb a, QRgb b) {
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

TDifference Compare(const QImage& qt, const QImage& nano) {
    TDifference difference;
    double qtInk = 0;
    double nanoInk = 0;
    for (int y = 0; y < qt.height(); ++y) {
        for (int x = 0; x < qt.width(); ++x) {
            const QRgb a = qt.pixel(x, y);
            const QRgb b = nano.pixel(x, y);
            const int delta = ChannelDelta(a, b);
            difference.MaxDelta = std::max(difference.MaxDelta, delta);
            difference.FarPixels += delta > FarDelta;
            difference.InkPixels += qAlpha(a) > 0 || qAlpha(b) > 0;
            qtInk += qAlpha(a);
            nanoInk += qAlpha(b);
        }
    }
    difference.InkRatio = qtInk > 0 ? nanoInk / qtInk : 0;
    return difference;
}

// Qt Svg's drawing, nanosvg's and where they differ (darker: further),
// enlarged on white, for people to look at.
void SaveSideBySide(const QString& name, const QImage& qt, const QImage& nano) {
    constexpr int Zoom = 8;
    const QSize cell = qt.size() * Zoom;
    QImage sheet(cell.width() * 3 + 2 * Zoom, cell.height(), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QImage diff(qt.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x)
            diff.setPixel(
                x, y, qPremultiply(qRgba(0, 0, 0, std::min(255, 2 * ChannelDelta(qt.pixel(x, y), nano.pixel(x, y))))));
    QPainter painter(&sheet);
    int left = 0;
    for (const QImage& image : {qt, nano, diff}) {
        painter.drawImage(QRect(QPoint(left, 0), cell), image);
        left += cell.width() + Zoom;
    }
    painter.end();
    const QString folder = QStringLiteral(PAGORA_SCREENSHOT_DIR "/svg-raster");
    QDir().mkpath(folder);
    sheet.save(folder + "/" + name + ".png");
}

std::ostream& operator<<(std::ostream& out, const TDifference& d) {
    return out << d.Icon.toStdString() << " at " << d.Scale << "x: max delta " << d.MaxDelta << ", " << d.FarPixels
               << " of " << d.InkPixels << " ink pixels off by more than " << FarDelta << " (" << 100 * d.FarShare()
               << " %), ink ratio " << d.InkRatio;
}

TEST(SvgRaster, BothRenderersDrawEveryIconAlike) {
    const QStringList icons = IconFiles();
    ASSERT_GE(icons.size(), 10) << "icons expected in " << PAGORA_ICON_DIR;
    std::vector<TDifference> differences;
    for (const QString& icon : icons) {
        const QByteArray svg = ReadFile(QStringLiteral(PAGORA_ICON_DIR "/") + icon);
        const QSize size = SvgRaster::QtSvg::DefaultSize(svg);
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(icon.toStdString() + " at " + std::to_string(scale) + "x");
            const QImage qt = SvgRaster::QtSvg::Render(svg, size * scale);
            const QImage nano = SvgRaster::NanoSvg::Render(svg, size * scale);
            ASSERT_FALSE(qt.isNull());
            ASSERT_EQ(nano.size(), qt.size());
            ASSERT_EQ(nano.format(), QImage::Format_ARGB32_Premultiplied);
            SaveSideBySide(QStringLiteral("%1@%2x").arg(QFileInfo(icon).baseName()).arg(scale), qt, nano);
            TDifference difference = Compare(qt, nano);
            difference.Icon = icon;
            difference.Scale = scale;
            differences.push_back(difference);
        }
    }
    for (const TDifference& d : differences) {
        EXPECT_LE(d.MaxDelta, MaxDelta) << d;
        EXPECT_LE(d.FarShare(), MaxFarShare) << d;
        EXPECT_NEAR(d.InkRatio, 1.0, MaxInkDeviation) << d;
    }
    const auto worst = [&](auto measure) {
        return *std::max_element(differences.begin(), differences.end(),
                                 [&](const TDifference& a, const TDifference& b) { return measure(a) < measure(b); });
    };
    std::cout << "Largest delta:   " << worst([](const TDifference& d) { return d.MaxDelta; })
              << "\nMost pixels off: " << worst([](const TDifference& d) { return d.FarShare(); })
              << "\nMost ink off:    " << worst([](const TDifference& d) { return std::abs(d.InkRatio - 1); }) << "\n";
}

TEST(SvgRaster, BothRenderersReadTheSameDefaultSizes) {
    struct TCase {
        const char* Name;
        QByteArray Svg;
        QSize Size;
    };
    const TCase cases[] = {
        {"width and height",
         "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='12' viewBox='0 0 10 6'/>",
         {20, 12}},
        {"view box only", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 16'/>", {24, 16}},
        {"millimetres at 90 dots an inch, cut to whole pixels",
         "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='20mm'/>",
         {35, 70}},
        {"no SVG", "not a picture", {}},
        {"nothing", "", {}},
    };
    for (const TCase& c : cases)
        for (const TRenderer& r : Renderers)
            EXPECT_EQ(r.DefaultSize(c.Svg), c.Size) << c.Name << ", " << r.Name;
    for (const QString& icon : IconFiles()) {
        const QByteArray svg = ReadFile(QStringLiteral(PAGORA_ICON_DIR "/") + icon);
        EXPECT_EQ(SvgRaster::NanoSvg::DefaultSize(svg), SvgRaster::QtSvg::DefaultSize(svg)) << icon.toStdString();
    }
}

// A picture filled edge to edge lands as large as it fits, centred, the rest
// of the image transparent.
TEST(SvgRaster, BothRenderersFitThePictureKeepingItsProportions) {
    struct TCase {
        const char* Name;
        QSize Picture;
        QSize Pixels;
        QRect Covered;
    };
    const TCase cases[] = {
        {"same size", {16, 16}, {16, 16}, {0, 0, 16, 16}},
        {"twice", {16, 16}, {32, 32}, {0, 0, 32, 32}},
        {"wide into square", {20, 10}, {40, 40}, {0, 10, 40, 20}},
        {"tall into square", {10, 20}, {40, 40}, {10, 0, 20, 40}},
        {"square into wide", {8, 8}, {32, 16}, {8, 0, 16, 16}},
    };
    const QRgb red = qRgb(0xFF, 0, 0);
    for (const TCase& c : cases) {
        const QByteArray svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                                              "<rect width='%1' height='%2' fill='#FF0000'/></svg>")
                                   .arg(c.Picture.width())
                                   .arg(c.Picture.height())
                                   .toUtf8();
        for (const TRenderer& r : Renderers) {
            SCOPED_TRACE(std::string(c.Name) + ", " + r.Name);
            const QImage image = r.Render(svg, c.Pixels);
            ASSERT_EQ(image.size(), c.Pixels);
            int wrong = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    wrong += image.pixel(x, y) != (c.Covered.contains(x, y) ? red : qRgba(0, 0, 0, 0));
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(SvgRaster, NoImageForWhatCannotBeDrawn) {
    const QByteArray svg = ReadFile(QStringLiteral(PAGORA_ICON_DIR "/logo.svg"));
    for (const TRenderer& r : Renderers) {
        EXPECT_TRUE(r.Render("not a picture", {16, 16}).isNull()) << r.Name;
        EXPECT_TRUE(r.Render(svg, {0, 16}).isNull()) << r.Name;
        EXPECT_FALSE(r.Render(svg, {16, 16}).isNull()) << r.Name;
    }
}

} // namespace
