#pragma once
// The look shared by every view: the named styles (one style sheet, chosen
// per widget by its "styleName" property), the type scale and the colours.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace Style {

// Registers the views' pictures and style sheet (idempotent; the window does
// it when it is created).
void LoadResources();
// The style sheet of the window; every view below it picks its named styles from it.
QString StyleSheet();
// The window's font: one sans-serif family with a CJK fallback, body size.
QFont WindowFont();
// Selects a named style ("redbuttonstyle", "hintlabel", ...) and re-polishes
// the widget so that a change after start shows at once.
void SetStyleName(QWidget* widget, const char* name);
// A grey text lying over an empty edit, where the typed text would start:
// `indent` is how far from the edit's left edge its text starts.
// The edit's owner shows and hides it.
QLabel* AddPrompt(QWidget* edit, const char* name, int indent = 11);

// The palette of the views.
inline const QColor Accent{0xFE, 0x40, 0x66};
inline const QColor Text{0x33, 0x33, 0x33};
inline const QColor SecondaryText{0x66, 0x66, 0x66};
inline const QColor Prompt{0xAA, 0xAA, 0xAA};
inline const QColor Box{0xF2, 0xF2, 0xF2};
inline const QColor Mask{0, 0, 0, 0x22};

} // namespace Style
