#include "Views/FreedBack.h"
TFrame_Feedback::TFrame_Feedback(QWidget* owner) : QWidget(owner) { setObjectName("Frame_Feedback"); }
void TFrame_Feedback::SetErrorInfo(const QString&) {}
