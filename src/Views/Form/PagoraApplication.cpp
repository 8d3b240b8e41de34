/*
 * Wraps every event dispatch, so an exception escaping a handler goes to the UI exception handler.
 */
#include "Views/Form/PagoraApplication.h"

#include "Korvel/Threads.h"

#include <exception>

TPagoraApplication::TPagoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TPagoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Korvel::HandleUIException(std::current_exception(), "event dispatch");
        // The event counts as unhandled.
        return false;
    }
}
