#include "Views/VyImage.h"

#include "Views/SvgRaster.h"

#include <QFile>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

namespace {

// Plain SVG text only: nanosvg reads no compressed ".svgz".
bool IsSvg(const QString& picture) {
    return picture.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

constexpr QSize EmptySize(16, 16);

} // namespace

TVyImage::TVyImage(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void TVyImage::SetDefaultMultiResBitmap(const QString& picture) {
    FDefault = picture;
    ShowBitmap(picture);
}

void TVyImage::SetHoverMultiResBitmap(const QString& picture) {
    FHover = picture;
}

QSize TVyImage::sizeHint() const {
    if (!FSvgSize.isEmpty())
        return FSvgSize;
    if (!FPixmap.isNull())
        return FPixmap.deviceIndependentSize().toSize();
    return EmptySize;
}

// SVGs are drawn for the device being painted, so they come out at its own
// resolution. That is the paint engine's: when the widget is rendered into a
// picture of another scale, the painter's device is still the widget.
void TVyImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!FSvg.isEmpty())
        painter.drawImage(QRectF(rect()), SvgImage(painter.paintEngine()->paintDevice()->devicePixelRatio()));
    else if (!FPixmap.isNull())
        painter.drawPixmap(SvgRaster::FitRect(FPixmap.deviceIndependentSize(), size()), FPixmap, FPixmap.rect());
}

// An image without a hover picture keeps its normal one rather than vanish.
void TVyImage::enterEvent(QEnterEvent* event) {
    ShowBitmap(FHover.isEmpty() ? FDefault : FHover);
    QWidget::enterEvent(event);
}

void TVyImage::leaveEvent(QEvent* event) {
    ShowBitmap(FDefault);
    QWidget::leaveEvent(event);
}

// Accepted, so a press on an icon never reaches the window's own dragging.
void TVyImage::mousePressEvent(QMouseEvent* event) {
    if (!Views::TClickTracker::IsClickButton(event))
        return QWidget::mousePressEvent(event);
    FClick.Press(event);
}

void TVyImage::mouseReleaseEvent(QMouseEvent* event) {
    if (!Views::TClickTracker::IsClickButton(event))
        return QWidget::mouseReleaseEvent(event);
    if (FClick.Release(event, this))
        emit clicked(); // last: a receiver may delete this image
}

void TVyImage::ShowBitmap(const QString& picture) {
    if (picture == FCurrent)
        return;
    FCurrent = picture;
    FSvg.clear();
    FSvgSize = QSize();
    FSvgImage = QImage();
    FPixmap = QPixmap();
    if (IsSvg(picture)) {
        QFile file(picture);
        if (file.open(QIODevice::ReadOnly))
            FSvg = file.readAll();
        FSvgSize = SvgRaster::DefaultSize(FSvg);
    } else if (!picture.isEmpty()) {
        FPixmap.load(picture);
    }
    updateGeometry();
    update();
}

// The SVG drawn to fill the image at this pixel ratio; drawn again only when
// the image's size or the ratio changes.
const QImage& TVyImage::SvgImage(qreal pixelRatio) {
    const QSize pixels = (QSizeF(size()) * pixelRatio).toSize();
    if (FSvgImage.size() != pixels || FSvgImage.devicePixelRatio() != pixelRatio) {
        FSvgImage = SvgRaster::Render(FSvg, pixels);
        FSvgImage.setDevicePixelRatio(pixelRatio);
    }
    return FSvgImage;
}
