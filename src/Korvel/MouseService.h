#pragma once
// The foundation library's one service that needs Qt Gui, kept apart so that
// the rest (and every program without a window) links Qt Core only.

#include <QPointF>

namespace Korvel {

// The mouse position in screen coordinates. Raises EKorvelError "Can not
// support the MouseService." without a GUI application.
QPointF MousePosition();

} // namespace Korvel
