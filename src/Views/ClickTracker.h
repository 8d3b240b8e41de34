#pragma once
// Tells a click from a press that is dragged away: a click is a press and a
// release of the left button, the release inside the widget. The controls
// that report clicks share it.

#include <QMouseEvent>
#include <QWidget>

namespace Views {

class TClickTracker {
public:
    // Only the left button makes clicks; other buttons go to the base class.
    static bool IsClickButton(const QMouseEvent* event) { return event->button() == Qt::LeftButton; }

    void Press(QMouseEvent* event) {
        FPressed = IsClickButton(event);
        event->accept();
    }

    // True when this release completes a click on `widget`.
    bool Release(QMouseEvent* event, const QWidget* widget) {
        const bool click = FPressed && IsClickButton(event) && widget->rect().contains(event->position().toPoint());
        FPressed = false;
        event->accept();
        return click;
    }

private:
    bool FPressed = false;
};

} // namespace Views
