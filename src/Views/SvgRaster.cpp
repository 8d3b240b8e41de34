/*
 * Forwards Render and DefaultSize to the renderer the build selects, and computes the centred,
 * proportion-keeping target rectangle that both renderers draw into.
 */
#include "Views/SvgRaster.h"

// The build names its renderer (src/CMakeLists.txt).
#ifdef PAGORA_SVG_NANOSVG
namespace Renderer = SvgRaster::NanoSvg;
#else
namespace Renderer = SvgRaster::QtSvg;
#endif

QImage SvgRaster::Render(const QByteArray& svg, const QSize& pixels) {
    return Renderer::Render(svg, pixels);
}

QSize SvgRaster::DefaultSize(const QByteArray& svg) {
    return Renderer::DefaultSize(svg);
}

QRectF SvgRaster::FitRect(const QSizeF& picture, const QSize& pixels) {
    // A picture without a size fills the whole image.
    if (picture.isEmpty())
        return {QPointF(0, 0), QSizeF(pixels)};
    const QSizeF fitted = picture.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    // A 100×50 picture in 64×64 pixels scales to 64×32 and lands at (0, 16).
    return {QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2), fitted};
}
