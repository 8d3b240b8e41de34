/*
 * Runs the new-prototype dialog. The constructor sets up the texts, keyboard access and handlers,
 * then proposes a name. Each edit enables OK only for a non-blank name. OK passes a request to
 * FCreation, whose success callback adds the prototype to the model, hides the indicator and
 * reports "OK". The close image and Escape report "None" after a delay.
 */
#include "Views/NewPrototype.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Views/Defer.h"
#include "Views/Form/ViewManager.h"
#include "Views/Guard.h"
#include "Views/NewProject.h"
#include "Views/SelectTeam.h"
#include "Views/Style.h"
#include "Views/Keyboard.h"
#include "ui_NewPrototype.h"

#include <QPointer>

TFrame_NewPrototype::TFrame_NewPrototype(QWidget* owner)
    : QWidget(owner), FUi(std::make_unique<Ui::TFrame_NewPrototype>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Frame_NewPrototype"));
    SmallDialogs::SetUpMaskLayer(this, FUi->Rect_Mask, FUi->Rect_New);
    FUi->Lab_NewTitle->setText(LumiMessage(msgNewPrototype));
    FUi->Lab_PrototypeName->setText(LumiMessage(msgDocument));
    FUi->Edt_Prototype->setPlaceholderText(LumiMessage(msgNewDocumentPlacholder));
    FUi->Edt_Prototype->setAccessibleName(FUi->Edt_Prototype->placeholderText());
    FUi->Lab_Ok->setText(LumiMessage(msgOK));
    Views::MakeKeyboardClickable(FUi->Lab_Ok, FUi->Lab_Ok->text());
    Views::MakeKeyboardClickable(FUi->Img_NewClose, LumiMessage(msgClose));
    // Escape takes the same path as the close image.
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_NewPrototype::Img_NewCloseClick));
    // OK starts disabled; the name set further down enables it through the text-change handler.
    NewDialogs::SetOkEnabled(FUi->Lab_Ok, false);
    connect(FUi->Edt_Prototype, &QLineEdit::textChanged, this,
            Views::Guarded(this, &TFrame_NewPrototype::Edt_PrototypeChangeTracking));
    // Enter acts as OK only while OK is enabled, so a blank name never starts a request.
    connect(FUi->Edt_Prototype, &QLineEdit::returnPressed, this, Views::Guarded([this] {
                if (FUi->Lab_Ok->isEnabled())
                    Lab_OkClick();
            }));
    connect(FUi->Lab_Ok, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_NewPrototype::Lab_OkClick));
    connect(FUi->Img_NewClose, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_NewPrototype::Img_NewCloseClick));

    const TPreviewInfo& preview = PagoraModel().CurrentPreview;
    // The name is set after the handlers are connected, so textChanged enables OK for a non-blank
    // proposal. The preview's file name is used unless the preview is marked as default-named.
    FUi->Edt_Prototype->setText(preview.IsDefaultName ? DefaultPrototypeName() : preview.FilaName);
    Korvel::CallByTimeOut(
        NewDialogs::DelayMs, [this] { FUi->Edt_Prototype->setFocus(); }, this);
}

TFrame_NewPrototype::~TFrame_NewPrototype() = default;

QString TFrame_NewPrototype::DefaultPrototypeName() {
    // Every "%d" becomes the list size plus one: with 3 prototypes it becomes 4.
    return QString(LumiMessage(msgDefaultPrototypeName))
        .replace(QStringLiteral("%d"), QString::number(PagoraModel().PrototypeList().size() + 1));
}

void TFrame_NewPrototype::Edt_PrototypeChangeTracking() {
    // A name that is blank after trimming, such as "  ", keeps OK disabled.
    NewDialogs::SetOkEnabled(FUi->Lab_Ok, !NewDialogs::TrimmedText(FUi->Edt_Prototype).isEmpty());
}

void TFrame_NewPrototype::Lab_OkClick() {
    // The name is trimmed once and captured by value, so edits made while the request runs change
    // neither the created name nor the stored one.
    const QString name = NewDialogs::TrimmedText(FUi->Edt_Prototype);
    FCreation.Start(
        this,
        [name](auto onSuccess, auto onFailure) {
            PagoraModel().CreatePrototype(name, PagoraModel().CurrentProject().ID, onSuccess, onFailure);
        },
        [this, name](const QString& id) {
            // Runs only on success. The model is updated before the indicator is hidden; with no
            // close proc set, the dialog stays open.
            AddCreatedPrototype(id, name);
            ViewManager().HideIndicator();
            if (FCloseProc)
                FCloseProc(NewDialogs::ResultOK);
        });
}

void TFrame_NewPrototype::AddCreatedPrototype(const QString& id, const QString& name) {
    auto prototype = std::make_unique<TPagoraPrototype>();
    prototype->ID = id;
    prototype->Name = name;
    prototype->State = 0;
    prototype->PrototypeType = QStringLiteral("sub-axure-app");
    // The project's options remember the new ID.
    AppOptions().Project()->PrototypeID = id;
    TPagoraModel& model = PagoraModel();
    model.PrototypeList().push_back(std::move(prototype));
    // back() is the entry just pushed. The list owns it, so the current pointer stays valid while
    // the entry remains in the list.
    model.SetCurrentPrototype(model.PrototypeList().back().get());
}

void TFrame_NewPrototype::Img_NewCloseClick() {
    Views::Defer(this, NewDialogs::DelayMs, FCloseProc, NewDialogs::ResultNone);
}
