/*
 * Builds the preview help box: its texts, the link colours of OK, keyboard access, Escape and a
 * click filter on the mask. OK, a mask click and Escape all go through DeferClose. DeferClose
 * reports through the close proc after CallbackDelayMs rather than inside the click.
 */
#include "Views/PreviewHelp.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Views/Defer.h"
#include "Views/Guard.h"
#include "Views/SelectTeam.h"
#include "Views/Style.h"
#include "Views/Keyboard.h"
#include "ui_PreviewHelp.h"

TFrame_PreviewHelp::TFrame_PreviewHelp(QWidget* owner)
    : QWidget(owner), FUi(std::make_unique<Ui::TFrame_PreviewHelp>()) {
    FUi->setupUi(this);
    SmallDialogs::SetUpMaskLayer(this, FUi->Rect_Mask, FUi->Rect_Hint);
    FUi->Lab_Center->setText(LumiMessage(msgPreviewHint));
    FUi->Lab_OK->setText(LumiMessage(msgGood));
    Views::MakeKeyboardClickable(FUi->Lab_OK, FUi->Lab_OK->text());
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_PreviewHelp::DeferClose));
    // OK is drawn as a link: normal text colour, and the accent colour as its link colour.
    FUi->Lab_OK->SetIsLink(true);
    FUi->Lab_OK->SetFontNormalColor(Style::Text);
    FUi->Lab_OK->SetLinkColor(Style::Accent);
    connect(FUi->Lab_OK, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_PreviewHelp::Lab_OKClick));
    // The filter is made for the mask itself; its Clicked signal closes the box the same way OK
    // does.
    connect(new SmallDialogs::TMaskClickFilter(FUi->Rect_Mask), &SmallDialogs::TMaskClickFilter::Clicked, this,
            Views::Guarded(this, &TFrame_PreviewHelp::Rect_MaskClick));
}

TFrame_PreviewHelp::~TFrame_PreviewHelp() = default;

void TFrame_PreviewHelp::Lab_OKClick() {
    DeferClose();
}

void TFrame_PreviewHelp::Rect_MaskClick() {
    DeferClose();
}

// The close proc destroys this view: it must not run inside its own click.
void TFrame_PreviewHelp::DeferClose() {
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnCloseProc);
}
