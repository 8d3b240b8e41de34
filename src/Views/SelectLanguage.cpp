/*
 * Builds the language list: a dim mask widget holding a list box with one TChoiceListItem per
 * language the manager offers, the current one marked and made the list's current row. Choosing a
 * row, clicking the bare mask or pressing Escape all go through Views::Defer, which passes the
 * language or the close to the opener's callback SmallDialogs::CallbackDelayMs later, outside the
 * event that caused it.
 */
#include "Views/SelectLanguage.h"

#include "Language/LanguageManager.h"
#include "Views/Defer.h"
#include "Views/Guard.h"
#include "Views/Keyboard.h"
#include "Views/SelectTeam.h"
#include "Views/Style.h"
#include "Views/VYControls.h"

#include <QGridLayout>

TFrame_SelectLanguage::TFrame_SelectLanguage(QWidget* owner) : QWidget(owner), FLst_Language(nullptr) {
    setObjectName(QStringLiteral("Frame_SelectLanguage"));
    auto* mask = new QWidget(this);
    mask->setObjectName(QStringLiteral("Rect_Mask"));
    Style::SetStyleName(mask, "mask");
    FLst_Language = new TVyListBox(mask);
    FLst_Language->setObjectName(QStringLiteral("Lst_Language"));
    Style::SetStyleName(FLst_Language, "listboxstyle");
    auto* layer = new QGridLayout(this);
    layer->setContentsMargins(0, 0, 0, 0);
    layer->addWidget(mask, 0, 0);
    auto* box = new QGridLayout(mask);
    box->setContentsMargins(16, 16, 16, 16);
    box->addWidget(FLst_Language, 0, 0, Qt::AlignCenter);
    // The layer takes every click, and the filter connected next reports only clicks on bare mask,
    // so a click on a row never closes the list.
    SmallDialogs::SetUpMaskLayer(this, mask, FLst_Language);
    connect(new SmallDialogs::TMaskClickFilter(mask), &SmallDialogs::TMaskClickFilter::Clicked, this,
            Views::Guarded(this, &TFrame_SelectLanguage::Rect_MaskClick));
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_SelectLanguage::Rect_MaskClick));
    FillLanguages();
}

void TFrame_SelectLanguage::FillLanguages() {
    // Read once for the loop; a row whose key equals it starts selected, and if no key matches, no
    // row does.
    const QString current = LanguageManager().CurrentLanguage().LangKey;
    QList<TChoiceListItem*> items;
    for (const TLumiLanguageID& language : LanguageManager().LanguageListLoader().GetApplyLanguages()) {
        auto* item = new TChoiceListItem(language.LangDisplay, language.LangKey == current);
        item->setObjectName(QStringLiteral("Item_") + language.LangKey);
        connect(item, &TChoiceListItem::Selected, this, Views::Guarded([this, language] { LanguageSelect(language); }));
        items.append(item);
    }
    SmallDialogs::FillList(FLst_Language, items);
    // FillList clears and rebuilds the list, so the current row can only be set after it; with the
    // current language fourth, row 3 becomes current and Enter there chooses it again.
    for (int row = 0; row < items.size(); ++row)
        if (items[row]->IsSelected())
            FLst_Language->setCurrentRow(row);
}

void TFrame_SelectLanguage::LanguageSelect(const TLumiLanguageID& language) {
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnSelectLanguageProc, language);
}

void TFrame_SelectLanguage::Rect_MaskClick() {
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnCloseProc);
}
