#pragma once
// The application object of the window program. Every exception that
// escapes an event handler (a click, a key, a timer, a posted call) ends in
// its event dispatch and goes to the program's error handler instead of
// ending the process.

#include <QApplication>

class TPagoraApplication : public QApplication {
    Q_OBJECT
public:
    TPagoraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
