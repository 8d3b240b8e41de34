/*
 * Holds the one installed error view in a function-local static, created on first use as a view
 * that sends both kinds of failure to the log as errors.
 */
#include "Language/LanguageErrorView.h"

#include "Korvel/Logger.h"

namespace {

class TLoggingLanguageErrorView : public ILanguageErrorView {
public:
    void ShowStringError(const QString& caption, const QString& title, const QString& report) override {
        Korvel::TLogger::GetInstance()->Error(caption + QStringLiteral(": ") + title + QStringLiteral("\r\n") + report);
    }
    void ShowMessage(const QString& text) override { Korvel::TLogger::GetInstance()->Error(text); }
};

std::unique_ptr<ILanguageErrorView>& Installed() {
    static std::unique_ptr<ILanguageErrorView> view = std::make_unique<TLoggingLanguageErrorView>();
    return view;
}

} // namespace

ILanguageErrorView& LanguageErrorView() { return *Installed(); }

std::unique_ptr<ILanguageErrorView> InstallLanguageErrorView(std::unique_ptr<ILanguageErrorView> view) {
    // Null is replaced here, so the installed view is never null and the swap hands the previous
    // view back to the caller.
    if (!view)
        view = std::make_unique<TLoggingLanguageErrorView>();
    Installed().swap(view);
    return view;
}
