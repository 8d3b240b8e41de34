#pragma once
// The language list: every available language in its own name over a dim
// mask, the current one marked. A click or Enter on a row chooses it; a
// click on the mask or Escape closes the list.

#include "Language/LanguageTypes.h"

#include <QWidget>
#include <functional>

class TVyListBox;

class TFrame_SelectLanguage : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_SelectLanguage(QWidget* owner);

    // Called later with the chosen language, so the opener may destroy the list then.
    void SetOnSelectLanguageProc(std::function<void(const TLumiLanguageID&)> proc) {
        FOnSelectLanguageProc = std::move(proc);
    }
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }

private:
    void FillLanguages();
    void LanguageSelect(const TLumiLanguageID& language);
    void Rect_MaskClick();

    TVyListBox* FLst_Language;
    std::function<void(const TLumiLanguageID&)> FOnSelectLanguageProc;
    std::function<void()> FOnCloseProc;
};
