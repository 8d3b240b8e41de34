/*
 * Keeps layers over a host widget. AttachOverlay reparents the overlay onto the host, sizes it to
 * the host's rect, raises it and leaves a follower that resizes it whenever the host is resized.
 * TClickCatcher paints one colour and accepts every mouse and wheel event, so none passes to
 * widgets beneath it.
 */
#include "Views/Overlay.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

// Lives as a child of the overlay, so it goes away with it.
class TOverlayFollower : public QObject {
public:
    TOverlayFollower(QWidget* overlay, QWidget* host) : QObject(overlay), FOverlay(overlay) {
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only resize events matter here; returning false lets the host handle every event as
        // usual.
        if (event->type() == QEvent::Resize)
            FOverlay->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QWidget* FOverlay;
};

} // namespace

void AttachOverlay(QWidget* overlay, QWidget* host) {
    overlay->setParent(host);
    overlay->setGeometry(host->rect());
    new TOverlayFollower(overlay, host);
    overlay->show();
    // Raising after show puts the overlay above the host's children that already exist.
    overlay->raise();
}

TClickCatcher::TClickCatcher(QWidget* parent, const QColor& color) : QWidget(parent), FColor(color) {}

void TClickCatcher::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), FColor);
}

void TClickCatcher::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TClickCatcher::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TClickCatcher::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TClickCatcher::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void TClickCatcher::wheelEvent(QWheelEvent* event) {
    event->accept();
}
