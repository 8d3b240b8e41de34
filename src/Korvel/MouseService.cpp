/*
 * Reads the cursor position after checking for a GUI application.
 */
#include "Korvel/MouseService.h"

#include "Korvel/Error.h"

#include <QCursor>
#include <QGuiApplication>

namespace Korvel {

QPointF MousePosition() {
    // Having no application object at all also raises.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        RaiseKorvelError(QStringLiteral("Can not support the MouseService."));
    return QPointF(QCursor::pos());
}

} // namespace Korvel
