#include "Views/Form/FormMain.h"

TForm_Main::TForm_Main(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::Window) {
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(QStringLiteral("Lumivex Cloud"));
    setFixedSize(ClientWidth, ClientHeight);
}
