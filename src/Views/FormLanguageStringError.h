#pragma once

#include "Language/LanguageErrorView.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Lists the keys missing from a language table, one per line.
class TFrmLanguageStringError : public QDialog {
    Q_OBJECT
public:
    TFrmLanguageStringError(const QString& caption, const QString& title, const QString& report,
                            QWidget* parent = nullptr);

    QPlainTextEdit* Memo_Error() const { return FMemo; }

private:
    QLabel* FTitle;
    QPlainTextEdit* FMemo;
    QPushButton* FOk;
};

// The language manager's failures as modal windows.
class TWidgetLanguageErrorView : public ILanguageErrorView {
public:
    void ShowStringError(const QString& caption, const QString& title, const QString& report) override;
    void ShowMessage(const QString& text) override;
};
