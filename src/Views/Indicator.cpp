/*
 * Builds the busy indicator: TFrame_Indicator fills its parent with a TClickCatcher layer that
 * holds a TActivityIndicator in its centre. The indicator's timer adds StepDegrees to FAngle every
 * StepMs and repaints, and it runs only from showEvent to hideEvent, so IsRunning is true just
 * while the ring is shown.
 */
#include "Views/Indicator.h"

#include "Views/Overlay.h"
#include "Views/Style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int StepMs = 16;     // about 60 frames a second
// 360 / 6 = 60 steps of 16 ms, which is 960 ms for a full turn.
constexpr int StepDegrees = 6; // one turn a second
constexpr int CardSize = 56;

} // namespace

TActivityIndicator::TActivityIndicator(QWidget* parent) : QWidget(parent), FTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("AI_Progress"));
    setFixedSize(CardSize, CardSize);
    // Clicks pass through the ring to the layer beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FTimer->setInterval(StepMs);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // The modulo keeps FAngle in 0..354.
        FAngle = (FAngle + StepDegrees) % 360;
        update();
    });
}

bool TActivityIndicator::IsRunning() const {
    return FTimer->isActive();
}

// A white card with a light track and an accent arc that turns.
void TActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so antialiasing keeps it
    // sharp.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(0, 0, 0, 0x14), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, 8, 8);

    // A 16-pixel inset on the 56-pixel card leaves a 24 by 24 ring.
    const QRectF ring = QRectF(rect()).adjusted(16, 16, -16, -16);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Style::Box, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Style::Accent, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree, counter-clockwise from three o'clock. 90 - FAngle
    // starts the arc at twelve o'clock and moves it clockwise as FAngle grows, and the negative
    // span draws 100 degrees clockwise from there. For example, at FAngle 90 the arc starts at
    // three o'clock.
    painter.drawArc(ring, (90 - FAngle) * 16, -100 * 16);
}

void TActivityIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FTimer->start();
}

void TActivityIndicator::hideEvent(QHideEvent* event) {
    FTimer->stop();
    QWidget::hideEvent(event);
}

TFrame_Indicator::TFrame_Indicator(QWidget* parent)
    : QWidget(parent), FRect_Progress(new TClickCatcher(this)), FProgress(new TActivityIndicator(FRect_Progress)) {
    setObjectName(QStringLiteral("Frame_Indicator"));
    FRect_Progress->setObjectName(QStringLiteral("Rect_Progress"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FRect_Progress);
    auto* center = new QVBoxLayout(FRect_Progress);
    center->addWidget(FProgress, 0, Qt::AlignCenter);
}
