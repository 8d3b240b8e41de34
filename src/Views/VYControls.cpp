#include "Views/VYControls.h"
// placeholder, implemented by the controls work
TVylabel::TVylabel(QWidget* parent) : QLabel(parent) {}
void TVylabel::SetIsLink(bool value) { FIsLink = value; }
void TVylabel::SetIsUnderLine(bool value) { FIsUnderLine = value; }
void TVylabel::SetIsUnderLineAlways(bool value) { FIsUnderLineAlways = value; }
void TVylabel::SetIsShowLinkColor(bool value) { FIsShowLinkColor = value; }
void TVylabel::SetFontNormalColor(const QColor& value) { FFontNormalColor = value; }
bool TVylabel::IsUnderlined() const { return false; }
void TVylabel::enterEvent(QEnterEvent*) {}
void TVylabel::leaveEvent(QEvent*) {}
void TVylabel::mousePressEvent(QMouseEvent*) {}
void TVylabel::mouseReleaseEvent(QMouseEvent*) { emit clicked(); }
void TVylabel::ApplyAppearance() {}
TVyListBox::TVyListBox(QWidget* parent) : QListWidget(parent) {}
