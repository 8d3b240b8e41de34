/*
 * Turns a left-button press followed by a release inside the rectangle into clicked, with
 * TClickTracker holding the pressed state between the two events.
 */
#include "Views/ClickRect.h"

#include <QMouseEvent>

TClickRect::TClickRect(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
}

void TClickRect::mousePressEvent(QMouseEvent* event) {
    FClick.Press(event);
}

void TClickRect::mouseReleaseEvent(QMouseEvent* event) {
    if (FClick.Release(event, this))
        emit clicked();
}
