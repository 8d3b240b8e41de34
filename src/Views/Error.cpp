#include "Views/Error.h"
#include "ui_Error.h"
// placeholder
TFrame_Error::TFrame_Error(QWidget* parent) : QWidget(parent), FUi(std::make_unique<Ui::TFrame_Error>()) { FUi->setupUi(this); }
TFrame_Error::~TFrame_Error() = default;
void TFrame_Error::SetErrorMessage(const QString& message) { FErrorMessage = message; }
void TFrame_Error::Lab_ErrorOKClick() {}
void TFrame_Error::Img_ErrorCloseClick() {}
