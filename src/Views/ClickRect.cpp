#include "Views/ClickRect.h"

#include <QMouseEvent>

TClickRect::TClickRect(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
}

void TClickRect::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A click is a press and release of the left button inside the surface.
void TClickRect::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    const bool click = FPressed && event->button() == Qt::LeftButton && inside;
    FPressed = false;
    event->accept();
    if (click)
        emit clicked();
}
