#pragma once
// A surface that reacts to a click as a whole: the main view's project and
// prototype boxes and the settings menu's items. Its look (fill, hover fill,
// radius) comes from its named style.

#include "Views/ClickTracker.h"
#include <QWidget>

class TClickRect : public QWidget {
    Q_OBJECT
public:
    explicit TClickRect(QWidget* parent = nullptr);

    // Whether clicks reach it; when not, they go to what lies below.
    void SetHitTest(bool value) { setAttribute(Qt::WA_TransparentForMouseEvents, !value); }
    bool HitTest() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Views::TClickTracker FClick;
};
