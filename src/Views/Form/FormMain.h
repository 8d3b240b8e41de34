#pragma once

#include <QWidget>

// The main window: a fixed 304 x 404 frameless window captioned
// "Lumivex Cloud". Closing it ends the event loop.
class TForm_Main : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Main(QWidget* parent = nullptr);

    static constexpr int ClientWidth = 304;
    static constexpr int ClientHeight = 404;
};
