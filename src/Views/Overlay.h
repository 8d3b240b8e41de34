#pragma once
// Layers that lie over a host widget (busy indicator, error overlay, dialogs
// over the whole window): they cover the host, follow its size and stay on
// top of its other children.

#include <QColor>
#include <QWidget>

// Makes `overlay` a child of `host` that covers it completely and is raised
// above its siblings; the overlay keeps covering the host when it is resized.
// The overlay is shown.
void AttachOverlay(QWidget* overlay, QWidget* host);

// A layer that swallows every click so that nothing below reacts, painted in
// one colour (by default almost transparent).
class TClickCatcher : public QWidget {
public:
    explicit TClickCatcher(QWidget* parent = nullptr, const QColor& color = QColor(0xE0, 0xE0, 0xE0, 0x01));

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QColor FColor;
};
