#include "Views/Form/WindowShadow.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int CornerRadius = 6;
constexpr int ShadowAlpha = 26; // of the ring nearest to the surface

} // namespace

TWindowShadow::TWindowShadow(QWidget* parent) : QWidget(parent) {}

// Concentric rounded rings whose opacity falls off towards the window's
// edge, offset a little downwards, approximate a blurred shadow cheaply and
// without an offscreen effect.
void TWindowShadow::paintEvent(QPaintEvent*) {
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins(8, 8, 8, 8);
    const int depth = std::min({margins.left(), margins.top(), margins.right(), margins.bottom()});
    if (depth <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF surface = QRectF(rect()).marginsRemoved(QMarginsF(margins)).translated(0, 1);
    for (int i = depth; i >= 1; --i) {
        const double fade = 1.0 - double(i) / double(depth + 1);
        QPainterPath ring;
        ring.addRoundedRect(surface.adjusted(-i, -i, i, i), CornerRadius + i, CornerRadius + i);
        painter.setBrush(QColor(0, 0, 0, int(ShadowAlpha * fade * fade / 2.0)));
        painter.drawPath(ring);
    }
}
