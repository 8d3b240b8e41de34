/*
 * Renders and sizes SVG bytes with QSvgRenderer, the Qt Svg side of SvgRaster.
 */
#include "Views/SvgRaster.h"

#include <QPainter>
#include <QSvgRenderer>

QImage SvgRaster::QtSvg::Render(const QByteArray& svg, const QSize& pixels) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // The image starts fully transparent, so the area outside the fitted rectangle stays clear.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fitting uses the view box size, while DefaultSize reports the renderer's default size.
    renderer.render(&painter, FitRect(renderer.viewBoxF().size(), pixels));
    return image;
}

QSize SvgRaster::QtSvg::DefaultSize(const QByteArray& svg) {
    const QSvgRenderer renderer(svg);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}
