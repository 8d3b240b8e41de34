#include "Views/VyImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace {

bool IsSvg(const QString& picture) {
    return picture.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
           picture.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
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
    if (FRenderer)
        return FRenderer->defaultSize();
    if (!FPixmap.isNull())
        return FPixmap.deviceIndependentSize().toSize();
    return EmptySize;
}

// SVGs are drawn straight through the painter, so they come out at the
// device's own resolution.
void TVyImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (FRenderer)
        FRenderer->render(&painter, PictureRect(FRenderer->viewBoxF().size()));
    else if (!FPixmap.isNull())
        painter.drawPixmap(PictureRect(FPixmap.deviceIndependentSize()), FPixmap, FPixmap.rect());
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
    delete FRenderer;
    FRenderer = nullptr;
    FPixmap = QPixmap();
    if (IsSvg(picture))
        FRenderer = new QSvgRenderer(picture, this);
    else if (!picture.isEmpty())
        FPixmap.load(picture);
    updateGeometry();
    update();
}

// Fits the picture into the image, keeping its proportions, centred.
QRectF TVyImage::PictureRect(const QSizeF& pictureSize) const {
    if (pictureSize.isEmpty())
        return rect();
    const QSizeF fitted = pictureSize.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}
