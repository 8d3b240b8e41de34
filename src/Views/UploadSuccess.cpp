/*
 * Builds the upload-success box over its mask, with texts from the message table and both the
 * close image and the view-project link usable by mouse and keyboard. Each click handler is
 * wrapped by Views::Guarded and only schedules the matching proc with Views::Defer after
 * SmallDialogs::CallbackDelayMs. The opener supplies both procs, and either may destroy the box
 * once the click has returned.
 */
#include "Views/UploadSuccess.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Views/Defer.h"
#include "Views/Guard.h"
#include "Views/SelectTeam.h"
#include "Views/Style.h"
#include "Views/Keyboard.h"
#include "ui_UploadSuccess.h"

TFrame_UploadSuccess::TFrame_UploadSuccess(QWidget* owner)
    : QWidget(owner), FUi(std::make_unique<Ui::TFrame_UploadSuccess>()) {
    FUi->setupUi(this);
    SmallDialogs::SetUpMaskLayer(this, FUi->Rect_Mask, FUi->Rect_UploadSucceed);
    FUi->Lab_UploadSucceed->setText(LumiMessage(msgUploadSuccess));
    FUi->Lab_ViewProject->setText(LumiMessage(msgViewProject));
    Views::MakeKeyboardClickable(FUi->Lab_ViewProject, FUi->Lab_ViewProject->text(), QAccessible::Link);
    Views::MakeKeyboardClickable(FUi->Img_UploadSucceedClose, LumiMessage(msgClose));
    // Escape takes the same handler as the close image, so every way of closing ends in the
    // deferred close proc.
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_UploadSuccess::Img_UploadSucceedCloseClick));
    FUi->Lab_ViewProject->SetIsLink(true);
    // SetFontNormalColor applies at once, while SetLinkColor only shows at the next hover.
    FUi->Lab_ViewProject->SetFontNormalColor(Style::Text);
    FUi->Lab_ViewProject->SetLinkColor(Style::Accent);
    connect(FUi->Img_UploadSucceedClose, &TVyImage::clicked, this,
            Views::Guarded(this, &TFrame_UploadSuccess::Img_UploadSucceedCloseClick));
    connect(FUi->Lab_ViewProject, &TVylabel::clicked, this,
            Views::Guarded(this, &TFrame_UploadSuccess::Lab_ViewProjectClick));
}

TFrame_UploadSuccess::~TFrame_UploadSuccess() = default;

// The opener destroys this box in either proc: not inside the click.
void TFrame_UploadSuccess::Img_UploadSucceedCloseClick() {
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnCloseProc);
}

void TFrame_UploadSuccess::Lab_ViewProjectClick() {
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnViewProjectProc);
}
