/*
 * Builds a fixed 500 x 300 window: a title line, a read-only box holding the report, and one OK
 * button that accepts. The language error view opens it modally, or shows a critical message box,
 * and each call returns only once the window closes.
 */
#include "Views/FormLanguageStringError.h"

#include "Language/MessageID.h"
#include "Views/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The window also reports an English table that failed to load at start,
// when the message table is still empty.
QString OkText() {
    // An empty table entry falls back to the plain "OK".
    const QString& text = LumiMessage(msgOK);
    return text.isEmpty() ? QStringLiteral("OK") : text;
}

} // namespace

TFrmLanguageStringError::TFrmLanguageStringError(const QString& caption, const QString& title, const QString& report,
                                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FTitle(new QLabel(title, this)), FMemo(new QPlainTextEdit(this)),
      FOk(new QPushButton(OkText(), this)) {
    setObjectName(QStringLiteral("FrmLanguageStringError"));
    setWindowTitle(caption);
    setFixedSize(500, 300);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("TFrmLanguageStringError { background: white; }"));

    FTitle->setObjectName(QStringLiteral("Lab_Title"));
    // The title stays on one line; the report box takes the remaining height (stretch 1).
    FTitle->setWordWrap(false);
    FMemo->setObjectName(QStringLiteral("Memo_Error"));
    FMemo->setReadOnly(true);
    FOk->setObjectName(QStringLiteral("Btn_Ok"));
    // OK accepts, which ends exec in ShowStringError.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);

    // One line of the box per line of the report.
    FMemo->setPlainText(QString(report).remove(QLatin1Char('\r')));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTitle);
    layout->addWidget(FMemo, 1);
    layout->addLayout(buttons);

    // Centres after the size has been fixed, so rect() is 500 x 300.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TWidgetLanguageErrorView::ShowStringError(const QString& caption, const QString& title, const QString& report) {
    // The window has no parent and lives on the stack; exec blocks until it closes, and the window
    // is destroyed on return.
    TFrmLanguageStringError window(caption, title, report);
    window.exec();
}

void TWidgetLanguageErrorView::ShowMessage(const QString& text) {
    // With no parent, the box does not depend on any window existing.
    TMessageBox::Critical(nullptr, text);
}
