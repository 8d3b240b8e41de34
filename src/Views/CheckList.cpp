#include "Views/CheckList.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Views/Defer.h"
#include "Views/Guard.h"
#include "ui_CheckList.h"

// ---------------------------------------------------------------- TCheckListItem

TCheckListItem::TCheckListItem(const TPreviewInfo& preview, bool isSelected, QWidget* parent)
    : TChoiceListItem(preview.FilaName, isSelected, parent), FPreviewInfo(preview) {
    connect(this, &TChoiceListItem::Selected, this, Views::Guarded(this, &TCheckListItem::BackgroundClick));
}

void TCheckListItem::BackgroundClick() {
    if (FOnSelect)
        FOnSelect(FPreviewInfo);
}

// ---------------------------------------------------------------- TFrame_CheckList

TFrame_CheckList::TFrame_CheckList(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_CheckList>()) {
    FUi->setupUi(this);
    // The user has to choose before anything else.
    SmallDialogs::SetUpMaskLayer(this, FUi->Rect_Mask, FUi->Rect_Top);
    FUi->Lab_Title->setText(LumiMessage(msgCheckListTitle));
    SmallDialogs::FillList(FUi->Lst_Check, {});
}

TFrame_CheckList::~TFrame_CheckList() = default;

void TFrame_CheckList::ShowList(const QList<TPreviewInfo>& list) {
    // Only the port tells previews apart: names and process ids may repeat or change.
    const qint32 currentPort = PagoraModel().CurrentPreview.Port;
    QList<TChoiceListItem*> items;
    for (const TPreviewInfo& preview : list) {
        auto* item = new TCheckListItem(preview, preview.Port == currentPort);
        item->SetOnSelect([this](const TPreviewInfo& chosen) { PreviewSelect(chosen); });
        items.append(item);
    }
    SmallDialogs::FillList(FUi->Lst_Check, items);
}

// The choice holds at once; the opener, which destroys the list, hears of it later.
void TFrame_CheckList::PreviewSelect(const TPreviewInfo& preview) {
    PagoraModel().CurrentPreview = preview;
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnSelectPreview, preview);
}
