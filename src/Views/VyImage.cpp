#include "Views/VyImage.h"
// placeholder, implemented by the controls work
TVyImage::TVyImage(QWidget* parent) : QWidget(parent) {}
void TVyImage::SetDefaultMultiResBitmap(const QString& picture) { FDefault = picture; FCurrent = picture; update(); }
void TVyImage::SetHoverMultiResBitmap(const QString& picture) { FHover = picture; }
QSize TVyImage::sizeHint() const { return {16, 16}; }
void TVyImage::paintEvent(QPaintEvent*) {}
void TVyImage::enterEvent(QEnterEvent*) {}
void TVyImage::leaveEvent(QEvent*) {}
void TVyImage::mousePressEvent(QMouseEvent*) {}
void TVyImage::mouseReleaseEvent(QMouseEvent*) { emit clicked(); }
void TVyImage::ShowBitmap(const QString& picture) { FCurrent = picture; }
