#pragma once
// How the language manager shows its failures. The views install a widget
// implementation at start; until then (and in programs without views, such
// as tests) the failures only go to the log.

#include <QString>
#include <memory>

class ILanguageErrorView {
public:
    virtual ~ILanguageErrorView() = default;

    // The missing-string window, shown modally: `report` holds one line per
    // missing key (CR LF separated).
    virtual void ShowStringError(const QString& caption, const QString& title, const QString& report) = 0;

    // A modal message box with one text.
    virtual void ShowMessage(const QString& text) = 0;
};

// The installed view; never null.
ILanguageErrorView& LanguageErrorView();

// Installs a view (null restores the logging one) and returns the previous.
std::unique_ptr<ILanguageErrorView> InstallLanguageErrorView(std::unique_ptr<ILanguageErrorView> view);
