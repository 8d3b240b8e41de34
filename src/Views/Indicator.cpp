#include "Views/Indicator.h"
#include <QTimer>
TActivityIndicator::TActivityIndicator(QWidget* parent) : QWidget(parent), FTimer(new QTimer(this)) {}
bool TActivityIndicator::IsRunning() const { return FTimer->isActive(); }
void TActivityIndicator::paintEvent(QPaintEvent*) {}
void TActivityIndicator::showEvent(QShowEvent*) {}
void TActivityIndicator::hideEvent(QHideEvent*) {}
TFrame_Indicator::TFrame_Indicator(QWidget* parent) : QWidget(parent), FRect_Progress(new QWidget(this)), FProgress(new TActivityIndicator(this)) {}
