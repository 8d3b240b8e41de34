/*
 * Each box is routed through Show. Show passes the request to the installed hook if there is one;
 * otherwise it opens a real plain-text QMessageBox titled after the parent's window. SetHook
 * exchanges the single function-local hook and hands back the old one. TScopedAnswer installs a
 * hook that records each request and returns a fixed answer, and it puts the previous hook back
 * when destroyed. Scopes therefore nest as long as they end in reverse order.
 */
#include "Views/MessageBox.h"

#include <QApplication>
#include <QWidget>

namespace TMessageBox {

namespace {

THook& Hook() {
    static THook hook;
    return hook;
}

// With no parent, or a parent whose window has an empty title, the application's display name is
// the caption.
QString Caption(QWidget* parent) {
    if (parent && !parent->window()->windowTitle().isEmpty())
        return parent->window()->windowTitle();
    return QApplication::applicationDisplayName();
}

QMessageBox::StandardButton Show(QWidget* parent, const TRequest& request) {
    // A copy: the hook may replace itself while it answers.
    if (const THook hook = Hook())
        return hook(request);
    QMessageBox box(request.Icon, Caption(parent), request.Text, request.Buttons, parent);
    // Plain text, so markup in a message is shown as typed.
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

QMessageBox::StandardButton Information(QWidget* parent, const QString& text) {
    return Show(parent, {QMessageBox::Information, text, QMessageBox::Ok});
}

QMessageBox::StandardButton Warning(QWidget* parent, const QString& text) {
    return Show(parent, {QMessageBox::Warning, text, QMessageBox::Ok});
}

QMessageBox::StandardButton Critical(QWidget* parent, const QString& text) {
    return Show(parent, {QMessageBox::Critical, text, QMessageBox::Ok});
}

QMessageBox::StandardButton Question(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
    return Show(parent, {QMessageBox::Question, text, buttons});
}

THook SetHook(THook hook) {
    // After the swap the parameter holds the old hook, which is what gets returned.
    std::swap(Hook(), hook);
    return hook;
}

TScopedAnswer::TScopedAnswer(QMessageBox::StandardButton answer) : FAnswer(answer) {
    // The hook captures this, so the object must not move; copying is deleted for that reason.
    FPrevious = SetHook([this](const TRequest& request) {
        FRequests.append(request);
        return FAnswer;
    });
}

TScopedAnswer::~TScopedAnswer() {
    SetHook(std::move(FPrevious));
}

QStringList TScopedAnswer::Texts() const {
    QStringList texts;
    for (const TRequest& request : FRequests)
        texts << request.Text;
    return texts;
}

} // namespace TMessageBox
