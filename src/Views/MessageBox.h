#pragma once
// placeholder: modal message boxes, implemented by the feedback work
#include <QString>
class QWidget;
namespace TMessageBox {
void Information(QWidget* parent, const QString& text);
}
