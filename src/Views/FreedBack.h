#pragma once
// The feedback view: shown when an unhandled error reaches the window. It
// apologises, lets the user extend the error text and posts the report, with
// a few details of the system, to the service's feedback address.

#include "Language/LanguageTypes.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace Korvel {
class THttpRequest;
}
namespace Ui {
class TFrame_Feedback;
}

class TFrame_Feedback : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Feedback(QWidget* owner);
    ~TFrame_Feedback() override;

    // Replaces the text of the report.
    void SetErrorInfo(const QString& text);
    // Called after a report was accepted (the main window hides the view).
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }

    // The report request for the text as it is now, not started: whoever
    // does not start it deletes it.
    Korvel::THttpRequest* NewReportRequest() const;
    // The report's "language" value for a locale.
    static QString ReportLanguage(TLumiLanguageLocale locale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Btn_SubmitClick();
    void Lab_SupportClick();
    void Memo_InfoChangeTracking();
    void PlaceMemoPrompt();
    void ReportAnswered(const QString& body);
    void ReportFailed();

    std::unique_ptr<Ui::TFrame_Feedback> FUi;
    std::function<void()> FOnCloseProc;
    bool FSubmitting = false;
};
