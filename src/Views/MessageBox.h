#pragma once
// Every modal message box of the program goes through here, so that a test
// can answer the next boxes itself and read what they would have said,
// without a box ever being shown. UI thread only.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace TMessageBox {

// What a box would show.
struct TRequest {
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Text;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
};

// Shows a modal box (or asks the hook) and returns the button that closed it.
QMessageBox::StandardButton Information(QWidget* parent, const QString& text);
QMessageBox::StandardButton Warning(QWidget* parent, const QString& text);
QMessageBox::StandardButton Critical(QWidget* parent, const QString& text);
QMessageBox::StandardButton Question(QWidget* parent, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No);

// While a hook is set, no box is shown: the hook answers in its place.
// An empty hook brings the real boxes back. Returns the hook set before.
using THook = std::function<QMessageBox::StandardButton(const TRequest& request)>;
THook SetHook(THook hook);

// For tests: while it lives, every box is answered with `answer` and its
// text recorded; the previous hook comes back when it goes.
class TScopedAnswer {
public:
    explicit TScopedAnswer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~TScopedAnswer();
    TScopedAnswer(const TScopedAnswer&) = delete;
    TScopedAnswer& operator=(const TScopedAnswer&) = delete;

    void SetAnswer(QMessageBox::StandardButton answer) { FAnswer = answer; }
    const QList<TRequest>& Requests() const { return FRequests; }
    QStringList Texts() const;

private:
    QMessageBox::StandardButton FAnswer;
    QList<TRequest> FRequests;
    THook FPrevious;
};

} // namespace TMessageBox
