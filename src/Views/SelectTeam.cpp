/*
 * Provides the choice list row shared by the small dialogs, the list-filling and mask-click
 * helpers, and the team picker built on them. FillList places each TChoiceListItem in a TVyListBox
 * row and routes Enter on the current row to that item's Selected signal, the same signal a
 * completed click emits. TTeamListItem turns Selected into a call with its team, and
 * TFrame_SelectTeam defers that team, or a mask click, to the opener's callback. TMaskClickFilter
 * keeps a pressed flag from a press to its release, so a click counts only when both land on bare
 * mask.
 */
#include "Views/SelectTeam.h"

#include "Korvel/SystemUtils.h"
#include "Model/Pagora.h"
#include "Views/Defer.h"
#include "Views/ElidedLabel.h"
#include "Views/Guard.h"
#include "Views/Keyboard.h"
#include "Views/Style.h"
#include "Views/VYControls.h"
#include "ui_SelectTeam.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

const QColor ItemColor{0xFF, 0xFF, 0xFF};
const QColor HoverColor{0xF2, 0xF2, 0xF2};
// Left inset given to every row once the list holds more than MaxVisibleRows entries.
constexpr int ScrollingRowIndent = 10;
// White space above the first and below the last row, clear of the rounded corners.
constexpr int ListPadding = 6;

// Painted by hand: the window's style sheet would override a palette colour.
class TItemBackground : public QWidget {
public:
    explicit TItemBackground(QWidget* parent) : QWidget(parent) {}
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color) {
        FColor = color;
        update();
    }

protected:
    // Fills the whole widget with FColor on each paint; SetColor calls update, so a hover change
    // repaints at once.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), FColor); }

private:
    QColor FColor = ItemColor;
};

} // namespace

// ---------------------------------------------------------------- TChoiceListItem

TChoiceListItem::TChoiceListItem(const QString& text, bool isSelected, QWidget* parent)
    : QWidget(parent), FBackground(new TItemBackground(this)), FIsSelected(isSelected) {
    Style::SetStyleName(this, "lixboxitemstyle");
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(ItemHeight);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBackground);
    auto* label = new TElidedLabel(FBackground);
    // The label ignores mouse events, set below, so it could never show a tooltip itself; it
    // reports the tooltip through this callback and the row shows it instead.
    label->SetTooltipProc([this](const QString& tooltip) { setToolTip(tooltip); });
    label->SetFullText(text);
    FLabel = label;
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLabel->setStyleSheet(QStringLiteral("color: #666666; background: transparent;"));
    auto* labelLayout = new QHBoxLayout(FBackground);
    labelLayout->setContentsMargins(10, 5, 10, 5);
    labelLayout->addWidget(FLabel);
    // A selected row starts with the hover grey and keeps it, because the enter and leave handlers
    // skip selected rows.
    SetBackgroundColor(FIsSelected ? HoverColor : ItemColor);
}

QColor TChoiceListItem::BackgroundColor() const {
    // The cast holds because the constructor always creates FBackground as a TItemBackground.
    return static_cast<TItemBackground*>(FBackground)->Color();
}

void TChoiceListItem::SetBackgroundColor(const QColor& color) {
    static_cast<TItemBackground*>(FBackground)->SetColor(color);
}

void TChoiceListItem::SetLeftMargin(int margin) {
    layout()->setContentsMargins(margin, 0, 0, 0);
}

void TChoiceListItem::enterEvent(QEnterEvent* event) {
    if (!FIsSelected)
        SetBackgroundColor(HoverColor);
    QWidget::enterEvent(event);
}

void TChoiceListItem::leaveEvent(QEvent* event) {
    if (!FIsSelected)
        SetBackgroundColor(ItemColor);
    QWidget::leaveEvent(event);
}

// Accepted, so the list box beneath neither selects nor scrolls on it.
void TChoiceListItem::mousePressEvent(QMouseEvent* event) {
    // Buttons that TClickTracker does not count get QWidget's default handling; counted ones start
    // a tracked press.
    if (!Views::TClickTracker::IsClickButton(event))
        return QWidget::mousePressEvent(event);
    FClick.Press(event);
}

void TChoiceListItem::mouseReleaseEvent(QMouseEvent* event) {
    if (!Views::TClickTracker::IsClickButton(event))
        return QWidget::mouseReleaseEvent(event);
    // Selected is emitted only when FClick accepts this release as ending its tracked press; any
    // other counted release is swallowed without a signal.
    if (FClick.Release(event, this))
        emit Selected();
}

// ---------------------------------------------------------------- TTeamListItem

TTeamListItem::TTeamListItem(const TTeam& team, bool isSelected, QWidget* parent)
    : TChoiceListItem(team.Name, isSelected, parent), FTeamInfo(team) {
    // Both a completed click and an Enter forwarded by FillList arrive here as Selected.
    connect(this, &TChoiceListItem::Selected, this, Views::Guarded(this, &TTeamListItem::BackgroundClick));
}

void TTeamListItem::BackgroundClick() {
    // Without an OnSelect callback the choice is dropped.
    if (FOnSelect)
        FOnSelect(FTeamInfo);
}

// ---------------------------------------------------------------- shared pieces

namespace SmallDialogs {

void FillList(TVyListBox* list, const QList<TChoiceListItem*>& items) {
    // clear() removes the old rows first, so a second call refills the list rather than appending
    // to it.
    list->clear();
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // One scroll step moves half a row: 18 pixels for the 36-pixel ItemHeight.
    list->verticalScrollBar()->setSingleStep(TChoiceListItem::ItemHeight / 2);
    Views::MarkCurrentRow(list);
    // The id selector matches only the widget with this object name, so the padding applies to the
    // list and not to its row widgets; the call replaces any sheet set on the list itself.
    list->setStyleSheet(QStringLiteral("#%1 { padding: %2px 0px; }").arg(list->objectName()).arg(ListPadding));
    // With 9 items and MaxVisibleRows at 8 the list scrolls and every row is indented; with 8 or
    // fewer, no row is.
    const bool scrolls = items.size() > MaxVisibleRows;
    for (TChoiceListItem* item : items) {
        if (scrolls)
            item->SetLeftMargin(ScrollingRowIndent);
        auto* row = new QListWidgetItem(list);
        // A width of 0 leaves the width to the list; only the row height is fixed.
        row->setSizeHint(QSize(0, TChoiceListItem::ItemHeight));
        // The rows draw their own state; the list's selection would only show in their margins.
        row->setFlags(Qt::ItemIsEnabled);
        // Accessibility tools read the row's label text, since the row widget sits over the item
        // rather than being it.
        row->setData(Qt::AccessibleTextRole, item->Label()->text());
        list->setItemWidget(row, item);
    }
    const int rows = int(qMin<qsizetype>(items.size(), MaxVisibleRows));
    // For 3 items the height is 3 × 36 + 2 × 6 = 120; for 20 it stops at 8 rows, 8 × 36 + 12 =
    // 300.
    list->setFixedSize(ListWidth, rows * TChoiceListItem::ItemHeight + 2 * ListPadding);
    // Enter on the current row chooses it, as a click does; once a list.
    QObject::disconnect(list, &QListWidget::itemActivated, nullptr, nullptr);
    QObject::connect(list, &QListWidget::itemActivated, list, [list](QListWidgetItem* row) {
        // qobject_cast yields null for a row whose widget is no TChoiceListItem, and then Enter
        // does nothing.
        if (auto* choice = qobject_cast<TChoiceListItem*>(list->itemWidget(row)))
            emit choice->Selected();
    });
}

TMaskClickFilter::TMaskClickFilter(QWidget* mask) : QObject(mask), FMask(mask) {
    mask->installEventFilter(this);
}

bool TMaskClickFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();
    // Only the left button counts, inside the mask's own rectangle and where childAt finds no
    // child, which is the bare mask area.
    const bool onMask = mouse->button() == Qt::LeftButton && FMask->rect().contains(pos) && !FMask->childAt(pos);
    if (event->type() == QEvent::MouseButtonPress) {
        FPressed = onMask;
        // A press on bare mask is consumed; any other press passes on unchanged.
        return onMask;
    }
    const bool click = FPressed && onMask;
    // Cleared on every release, so one press completes at most one click.
    FPressed = false;
    if (click)
        emit Clicked();
    return click;
}

void AddBoxShadow(QWidget* box) {
    auto* shadow = new QGraphicsDropShadowEffect(box);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    box->setGraphicsEffect(shadow);
}

void SetUpMaskLayer(QWidget* layer, QWidget* mask, QWidget* box) {
    // Mouse events that reach the layer are not passed to its parent, so the view beneath receives
    // no clicks.
    layer->setAttribute(Qt::WA_NoMousePropagation);
    mask->setAttribute(Qt::WA_StyledBackground);
    box->setAttribute(Qt::WA_StyledBackground);
    AddBoxShadow(box);
}

} // namespace SmallDialogs

// ---------------------------------------------------------------- TFrame_SelectTeam

TFrame_SelectTeam::TFrame_SelectTeam(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_SelectTeam>()) {
    FUi->setupUi(this);
    // The layer takes every click: nothing beneath it can be used meanwhile.
    setAttribute(Qt::WA_NoMousePropagation);
    FUi->Rect_Mask->setAttribute(Qt::WA_StyledBackground);
    SmallDialogs::AddBoxShadow(FUi->Lst_Team);
    connect(new SmallDialogs::TMaskClickFilter(FUi->Rect_Mask), &SmallDialogs::TMaskClickFilter::Clicked, this,
            Views::Guarded(this, &TFrame_SelectTeam::Rect_MaskClick));
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_SelectTeam::Rect_MaskClick));
    FillTeams();
}


// Defined here, where Ui::TFrame_SelectTeam is a complete type, so the unique_ptr can delete it.
TFrame_SelectTeam::~TFrame_SelectTeam() = default;

void TFrame_SelectTeam::FillTeams() {
    // The team with this ID starts grey; unlike the language list, no current row is set after
    // FillList.
    const QString current = PagoraModel().CurrentTeam.ID;
    QList<TChoiceListItem*> items;
    for (const TTeam& team : PagoraModel().TeamList()) {
        auto* item = new TTeamListItem(team, team.ID == current);
        item->SetOnSelect([this](const TTeam& chosen) { TeamSelect(chosen); });
        items.append(item);
    }
    SmallDialogs::FillList(FUi->Lst_Team, items);
}

// The opener destroys this list in the callback: not inside the click.
void TFrame_SelectTeam::TeamSelect(const TTeam& team) {
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnSelectTeamProc, team);
}

void TFrame_SelectTeam::Rect_MaskClick() {
    // A mask click and Escape both end here, and FOnCloseProc runs after the same delay as a
    // choice.
    Views::Defer(this, SmallDialogs::CallbackDelayMs, FOnCloseProc);
}
