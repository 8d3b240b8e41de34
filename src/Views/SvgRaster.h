#pragma once
// SVG pictures drawn into images: the one way the window and the icon tool
// draw SVG. Qt Svg does it on Linux; the Windows build has no Qt Svg (its
// sources are not to be had) and uses nanosvg. The build links one of them
// behind Render and DefaultSize; the tests link both and compare them.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace SvgRaster {

// The picture drawn into an image of `pixels` (premultiplied ARGB32, the rest
// transparent), fitted keeping its proportions and centred. A null image when
// the bytes are no SVG picture or `pixels` is empty.
QImage Render(const QByteArray& svg, const QSize& pixels);
// The picture's own size in units (its width and height, else its view box);
// empty when the bytes are no SVG picture.
QSize DefaultSize(const QByteArray& svg);

// Where a picture of `picture` units lands in an image of `pixels`: as large as
// fits with its proportions kept, centred.
QRectF FitRect(const QSizeF& picture, const QSize& pixels);

// The two renderers by name.
namespace QtSvg {
QImage Render(const QByteArray& svg, const QSize& pixels);
QSize DefaultSize(const QByteArray& svg);
} // namespace QtSvg

namespace NanoSvg {
QImage Render(const QByteArray& svg, const QSize& pixels);
QSize DefaultSize(const QByteArray& svg);
} // namespace NanoSvg

} // namespace SvgRaster
