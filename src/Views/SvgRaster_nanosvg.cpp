#include "Views/SvgRaster.h"

#include <memory>

// The library's code lives in this one file. Every colour name, as Qt Svg knows them.
#define NANOSVG_ALL_COLOR_KEYWORDS
#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg/nanosvg.h>
#include <nanosvg/nanosvgrast.h>

namespace {

struct TImageDeleter {
    void operator()(NSVGimage* image) const { nsvgDelete(image); }
};
struct TRasterizerDeleter {
    void operator()(NSVGrasterizer* rasterizer) const { nsvgDeleteRasterizer(rasterizer); }
};
using TImage = std::unique_ptr<NSVGimage, TImageDeleter>;

// In pixels (the library's own: 0.25).
constexpr float FineTolerance = 0.02f;

// Lengths in pixels at 90 dots an inch, as Qt Svg reads them ("10mm" is 35
// pixels in both). The parser reads anything without complaint: bytes that
// are no SVG picture come out as a picture without a size.
TImage Parse(const QByteArray& svg) {
    QByteArray text(svg.constData(), svg.size()); // parsed in place, and NUL-terminated
    TImage image(nsvgParse(text.data(), "px", 90.0f));
    if (!image || image->width <= 0 || image->height <= 0)
        return nullptr;
    return image;
}

} // namespace

QImage SvgRaster::NanoSvg::Render(const QByteArray& svg, const QSize& pixels) {
    const TImage picture = Parse(svg);
    const std::unique_ptr<NSVGrasterizer, TRasterizerDeleter> rasterizer(nsvgCreateRasterizer());
    if (!picture || !rasterizer || pixels.isEmpty())
        return {};
    // Round caps and joins of thin strokes are drawn with a few straight
    // pieces at the library's tolerance (a cap of a 1.2-unit stroke at 1x is
    // a triangle); a finer one draws them round, as Qt Svg does.
    rasterizer->tessTol = FineTolerance;
    // nanosvg writes straight (not premultiplied) RGBA bytes.
    QImage image(pixels, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    const QRectF target = FitRect(QSizeF(picture->width, picture->height), pixels);
    const float scale = static_cast<float>(target.width() / picture->width);
    nsvgRasterize(rasterizer.get(), picture.get(), static_cast<float>(target.x()), static_cast<float>(target.y()),
                  scale, image.bits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine()));
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

QSize SvgRaster::NanoSvg::DefaultSize(const QByteArray& svg) {
    const TImage picture = Parse(svg);
    if (!picture)
        return {};
    // Whole units cut off, as Qt Svg does ("20mm" is 70.9 pixels: 70).
    return {static_cast<int>(picture->width), static_cast<int>(picture->height)};
}
