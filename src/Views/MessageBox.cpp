#include "Views/MessageBox.h"
void TMessageBox::Information(QWidget*, const QString&) {}
