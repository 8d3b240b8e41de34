/*
 * Builds the prototype picker. The constructor wires the back image, the new image and the list,
 * then FillList adds one TPrototypeItem per model prototype, each drawing its name in a renderer
 * widget that ignores the mouse. Every action reports through a callback after ActionDelayMs, tied
 * to this frame so that its destruction cancels the call. Choosing a row calls the prototype
 * callback and then the close callback from the same deferred call.
 */
#include "Views/Document.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Views/Defer.h"
#include "Views/ElidedLabel.h"
#include "Views/Guard.h"
#include "Views/Project.h"
#include "Views/VYControls.h"
#include "Views/VyImage.h"
#include "Views/Keyboard.h"
#include "ui_Document.h"

#include <QLabel>
#include <QVBoxLayout>

// ---------------------------------------------------------------- TPrototypeItem

TPrototypeItem::TPrototypeItem(TPagoraPrototype* prototype) : FPrototype(prototype) {
    setSizeHint(QSize(0, TFrame_ProjectItem::ItemHeight));
}

// The list may delete the renderer later than its row.
TPrototypeItem::~TPrototypeItem() {
    // The label's tooltip proc captures this row, so removing it keeps a renderer that outlives
    // the row from writing into a deleted item.
    if (FRender)
        FRender->findChild<TElidedLabel*>()->SetTooltipProc(nullptr);
}

QString TPrototypeItem::Text() const {
    return FPrototype->Name;
}

void TPrototypeItem::AddTo(TVyListBox* list) {
    list->addItem(this);
    auto* render = new QWidget;
    // The renderer lets clicks and hover through to the list row, which is why the label later
    // hands its tooltip to the row.
    render->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* name = Pickers::NewName(render, "Lab_PrototypeName", "normallabel");
    name->SetFullText(FPrototype->Name);
    auto* layout = new QVBoxLayout(render);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Pickers::NewRowLayout(
        render, "Lay_Prototype", {Pickers::NewIcon(render, "Img_Prototype", ":/icons/prototype.svg"), name}));
    // FRender is a QPointer, so it reads null once the list deletes the renderer; the destructor
    // and ShownName rely on that.
    FRender = render;
    list->setItemWidget(this, render);
    setData(Qt::AccessibleTextRole, FPrototype->Name); // read instead of the drawn row
    // The proc runs on every elide, so the row's tooltip holds the full name only while the label
    // cuts it, and is empty otherwise.
    name->SetTooltipProc([this](const QString& tooltip) { setToolTip(tooltip); });
}

QString TPrototypeItem::ShownName() const {
    return FRender ? FRender->findChild<TElidedLabel*>()->text() : QString();
}

// ---------------------------------------------------------------- TFrame_Document

TFrame_Document::TFrame_Document(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_Document>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Frame_Document"));
    FUi->Rect_Background->setAttribute(Qt::WA_StyledBackground);
    // The layer takes every click: nothing beneath it can be used meanwhile.
    setAttribute(Qt::WA_NoMousePropagation);
    FLab_NoDocument = Pickers::SetUpList(FUi->Lst_Document, "Lab_NoDocument");
    connect(FUi->Img_Back, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_Document::Img_BackClick));
    connect(FUi->Img_New, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_Document::Img_NewClick));
    connect(FUi->Lst_Document, &QListWidget::itemClicked, this,
            Views::Guarded([this](QListWidgetItem* item) { Lst_DocumentItemClick(item); }));
    // Enter on the current row chooses it, as a click does.
    connect(FUi->Lst_Document, &QListWidget::itemActivated, this,
            Views::Guarded([this](QListWidgetItem* item) { Lst_DocumentItemClick(item); }));
    FillList();
}

TFrame_Document::~TFrame_Document() = default;

// The title says whose prototypes these are.
void TFrame_Document::FillList() {
    FUi->Lab_Title->SetFullText(PagoraModel().CurrentProject().Name);
    FLab_NoDocument->setText(LumiMessage(msgNoDocument));
    Views::MakeKeyboardClickable(FUi->Img_Back, LumiMessage(msgBack));
    Views::MakeKeyboardClickable(FUi->Img_New, LumiMessage(msgNewPrototype));
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_Document::Img_BackClick));
    FUi->Lst_Document->clear();
    for (const auto& prototype : PagoraModel().PrototypeList())
        (new TPrototypeItem(prototype.get()))->AddTo(FUi->Lst_Document);
    // The empty-list label shows only when the model has no prototypes.
    FLab_NoDocument->setVisible(PagoraModel().PrototypeList().empty());
}

void TFrame_Document::Lst_DocumentItemClick(QListWidgetItem* item) {
    // Rows are only added through TPrototypeItem::AddTo in FillList, which makes this cast hold.
    TPagoraPrototype* prototype = static_cast<TPrototypeItem*>(item)->Prototype();
    // The prototype pointer is captured rather than the row. The close callback runs after the
    // change callback and may destroy this frame; an unset callback is skipped.
    Korvel::CallByTimeOut(
        ActionDelayMs,
        [this, prototype] {
            if (FOnChangePrototype)
                FOnChangePrototype(prototype);
            if (FOnClose)
                FOnClose();
        },
        this);
}

void TFrame_Document::Img_BackClick() {
    // Defer skips FOnClose when it is unset.
    Views::Defer(this, ActionDelayMs, FOnClose);
}

void TFrame_Document::Img_NewClick() {
    Views::Defer(this, ActionDelayMs, FOnNewPrototype);
}
