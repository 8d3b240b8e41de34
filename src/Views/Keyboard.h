#pragma once
// Our own clickable controls (images, boxes, link labels) usable without a
// mouse and visible to screen readers: Tab reaches them in the order of the
// view, Enter, Return or Space click them, and assistive technology sees a
// button or a link with a name instead of an anonymous surface.

#include <QAccessible>
#include <QString>
#include <QListWidget>
#include <QWidget>
#include <functional>

namespace Views {

// AControl must have a clicked() signal. Its name is what a screen reader
// says; set it again when the language changes. Focus comes from the
// keyboard only, so a mouse click leaves no focus mark behind.
void MakeKeyboardClickable(QWidget* AControl, const QString& AName, QAccessible::Role ARole = QAccessible::Button);

// Whether the control was made so.
bool IsKeyboardClickable(const QWidget* AControl);

// Lets the accessibility layer build the interfaces of such controls and
// has the focus marks follow the input in use (shown after a key press,
// hidden after a mouse press); once, before the first view (the window and
// the tests call it).
void InstallAccessibleControls();

// Tab reaches the list (from the keyboard only), the arrow keys move its
// current row and Enter activates it; the current row carries the focus mark
// while the list has the focus.
void MarkCurrentRow(QListWidget* AList);

// A pop-up menu of keyboard-clickable items: the first item takes the focus
// when it opens, Up and Down move between the items (Escape closes a pop-up
// by itself).
void MakeMenuKeys(QWidget* AMenu);

// Escape closes ALayer (a picker, a dialog, an overlay) as AClose does, when
// it is the most recently opened layer still shown. The keyboard focus
// moves into the layer when it opens and back where it was when it goes.
void CloseOnEscape(QWidget* ALayer, std::function<void()> AClose);

// The window's Escape: closes the top layer; false when none is shown.
bool CloseTopLayer();

} // namespace Views
