#pragma once
// The transparent frame around the window's visible surface: it paints a
// soft drop shadow into its margins, below the surface's rounded box.

#include <QWidget>

class TWindowShadow : public QWidget {
    Q_OBJECT
public:
    explicit TWindowShadow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
