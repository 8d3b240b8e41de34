/*
 * Places, paints and times hover callouts for registered controls. THintManager keeps one entry
 * per registered control and watches it with an event filter that never consumes anything. On
 * Enter it prepares the single shared THintCallout: created on first use, reparented to the
 * control's window and placed by PlaceHint. It then starts the single-shot timer with the
 * control's delay. The first timeout shows the callout and restarts the timer with the show time,
 * and the second hides it; Leave, a press or a double-click hide it at once.
 */
#include "Views/LumiHints.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace {

constexpr int TextSideMargin = 6;
constexpr int GapBelowControl = 2;
constexpr int GapToWindowEdge = 5;
constexpr int MinArrowOffset = 12;
// Moving above the control takes the callout's height plus this.
constexpr int LiftAboveControl = 25;
constexpr int ShadowDistance = 6;
constexpr int ShadowBlur = 10;
constexpr double ShadowOpacity = 0.15;
constexpr int ShowTimeAfterSetHint = 5000;
constexpr int DynamicTimePerChar = 45;

// Room around the box for the shadow (the box moved down and blurred), so the
// widget never clips it.
const QMargins ShadowRoom(ShadowBlur, std::max(0, ShadowBlur - ShadowDistance), ShadowBlur,
                          ShadowDistance + ShadowBlur);

// Text margins inside the box: 6 on each side, 8 (arrow length 6 plus 2) on the arrow's side and 2
// on the other, so with the arrow on top they are (6, 8, 6, 2).
QMargins TextMarginsFor(bool arrowAtBottom) {
    const int nearArrow = HintArrowLength + 2;
    return arrowAtBottom ? QMargins(TextSideMargin, 2, TextSideMargin, nearArrow)
                         : QMargins(TextSideMargin, nearArrow, TextSideMargin, 2);
}

// Both placements take the same room: the arrow only moves.
QSize CalloutSize(const QSize& textSize) {
    // Example: a text of 100 x 16 gives a callout of 112 x 26 (6 + 6 across, 8 + 2 down); a text
    // wider than 600 counts as 600, matching where ShownText cuts.
    const QMargins margins = TextMarginsFor(false);
    return {std::min(textSize.width(), HintMaxTextWidth) + margins.left() + margins.right(),
            textSize.height() + margins.top() + margins.bottom()};
}

struct THorizontalPlace {
    int X;
    int ArrowOffset;
};

// Left-aligned to the control, pulled left to stay in the window; a control
// too narrow for the arrow there gets the arrow's tip at its centre.
THorizontalPlace PlaceAcross(const QRect& control, int width, int clientWidth) {
    const int controlRight = control.x() + control.width();
    int x = control.x();
    // Pulled left so the right edge sits 5 inside the window.
    if (x + width > clientWidth)
        x = clientWidth - width - GapToWindowEdge;
    // The arrow sits 12 from the callout's edge when the callout starts at the control, and
    // further in by as much as the callout was pulled left, so it stays at the control's left
    // edge.
    const int arrowOffset = std::max(control.x() - x, MinArrowOffset);
    // Example: a control at x 100, 10 wide, gives an offset of 12, and 100 + 12 + 6 = 118 passes
    // its right edge at 110, so x becomes round(100 + 5 - 6 - 12) = 87 and the tip lands at 87 +
    // 12 + 6 = 105, the control's centre.
    if (x + arrowOffset + HintArrowWidth / 2 > controlRight)
        x = qRound(control.x() + control.width() / 2.0 - HintArrowWidth / 2.0 - arrowOffset);
    return {x, arrowOffset};
}

// Box and arrow as one outline with square corners, on half units so that
// the one-unit border falls on whole pixels.
QPolygonF OutlineArrowUp(const QSize& size, int arrowLeft) {
    // The tip lies on the top edge; the box body starts HintArrowLength lower.
    const double left = 0.5, right = size.width() - 0.5, bottom = size.height() - 0.5;
    const double bodyTop = HintArrowLength + 0.5;
    const double arrowStart = arrowLeft + 0.5;
    return QPolygonF({{left, bodyTop},
                      {arrowStart, bodyTop},
                      {arrowStart + HintArrowWidth / 2.0, 0.5},
                      {arrowStart + HintArrowWidth, bodyTop},
                      {right, bodyTop},
                      {right, bottom},
                      {left, bottom}});
}

QPolygonF OutlineArrowDown(const QSize& size, int arrowLeft) {
    const double left = 0.5, right = size.width() - 0.5, top = 0.5;
    // Mirror of OutlineArrowUp: the body ends HintArrowLength above the bottom, and the tip lies
    // on the bottom edge.
    const double bodyBottom = size.height() - HintArrowLength - 0.5;
    const double arrowStart = arrowLeft + 0.5;
    return QPolygonF({{left, top},
                      {right, top},
                      {right, bodyBottom},
                      {arrowStart + HintArrowWidth, bodyBottom},
                      {arrowStart + HintArrowWidth / 2.0, size.height() - 0.5},
                      {arrowStart, bodyBottom},
                      {left, bodyBottom}});
}

} // namespace

THintPlacement PlaceHint(const QRect& controlInWindow, const QSize& textSize, const QSize& clientSize) {
    const QSize size = CalloutSize(textSize);
    const THorizontalPlace across = PlaceAcross(controlInWindow, size.width(), clientSize.width());
    int y = controlInWindow.y() + controlInWindow.height() + GapBelowControl;
    THintPlacement placement;
    // Flipped when the box would run past the window's bottom. Example: a control at y 400, 30
    // high, a callout 26 high and a window 420 high give y = 432, and 432 + 26 > 420, so y becomes
    // 432 - 26 - 25 = 381 and the box ends 23 above the control's lower edge.
    placement.ArrowAtBottom = y + size.height() > clientSize.height();
    if (placement.ArrowAtBottom)
        y -= size.height() + LiftAboveControl;
    placement.Callout = QRect(QPoint(across.X, y), size);
    placement.ArrowOffset = across.ArrowOffset;
    // The margins follow the flip, so the 8-unit side is always the arrow's side.
    placement.TextMargins = TextMarginsFor(placement.ArrowAtBottom);
    return placement;
}

// --- THintCallout ---

THintCallout::THintCallout(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through to the widget beneath, and the callout takes no focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void THintCallout::SetColors(const QColor& fill, const QColor& stroke, const QColor& font) {
    FFillColor = fill;
    FStrokeColor = stroke;
    FFontColor = font;
    update();
}

void THintCallout::SetText(const QString& text) {
    FText = text;
    update();
}

// Only a text beyond the widest callout is cut: fractional advances must not
// cost a short text its last letters.
QString THintCallout::ShownText() const {
    // Compared in fractional units: a text 599.6 wide stays whole, even though TextSize reports
    // 600 for it.
    const QFontMetricsF metrics(font());
    if (metrics.horizontalAdvance(FText) <= HintMaxTextWidth)
        return FText;
    return metrics.elidedText(FText, Qt::ElideRight, HintMaxTextWidth);
}

QSize THintCallout::TextSize() const {
    const QFontMetricsF metrics(font());
    // Rounded up so the box is never narrower than the text; the height is one line.
    return {qCeil(metrics.horizontalAdvance(FText)), qCeil(metrics.height())};
}

void THintCallout::SetPlacement(const THintPlacement& placement) {
    FPlacement = placement;
    // The widget grows by ShadowRoom (10 left and right, 4 above, 16 below) while Callout keeps
    // the box itself; paintEvent shifts back by the left and top room.
    setGeometry(placement.Callout.marginsAdded(ShadowRoom));
    update();
}

// In the box's own coordinates.
QRect THintCallout::TextRect() const {
    return QRect(QPoint(0, 0), FPlacement.Callout.size()).marginsRemoved(FPlacement.TextMargins);
}

// The arrow stays on the box even when the placement asks for more.
QPainterPath THintCallout::OutlinePath() const {
    const QSize size = FPlacement.Callout.size();
    // Example: a box 112 wide with ArrowOffset 120 gives 100, the last position where the 12-wide
    // arrow still fits.
    const int arrowLeft = std::clamp(FPlacement.ArrowOffset, 0, std::max(0, size.width() - HintArrowWidth));
    QPainterPath path;
    path.addPolygon(FPlacement.ArrowAtBottom ? OutlineArrowDown(size, arrowLeft) : OutlineArrowUp(size, arrowLeft));
    path.closeSubpath();
    return path;
}

void THintCallout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the origin on the box, so the outline and TextRect work in the box's own coordinates.
    painter.translate(ShadowRoom.left(), ShadowRoom.top());
    painter.setPen(QPen(FStrokeColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(FFillColor);
    painter.drawPath(OutlinePath());
    painter.setPen(FFontColor);
    painter.drawText(TextRect(), Qt::AlignCenter | Qt::TextSingleLine, ShownText());
}

// --- THintManager ---

THintManager::THintManager() {
    // One timer drives both phases: the wait before showing and the time shown.
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &THintManager::TimerFired);
}

THintManager::~THintManager() {
    // ClearHint first drops every filter and connection; the callout's destroyed signal is then
    // cut, so deleting the callout does not call CalloutDestroyed on a manager being destroyed.
    ClearHint();
    if (FCallHint) {
        FCallHint->disconnect(this);
        delete FCallHint;
    }
}

void THintManager::Init(int timeBefore, int timeShow, bool dynamicTime, const QColor& fill, const QColor& stroke,
                        const QColor& font) {
    if (timeBefore > 0)
        FCommonTimeBefore = timeBefore;
    if (timeShow > 0)
        FTimeShow = timeShow;
    FDynamicTime = dynamicTime;
    FFillColor = fill;
    FStrokeColor = stroke;
    FFontColor = font;
}

void THintManager::SetHint(QWidget* control, const QString& text, int helpContext, int delay) {
    if (!control)
        return;
    // Registering a control again replaces its entry instead of adding a second entry and a second
    // filter.
    CancelHint(control);
    TOldEvents entry;
    entry.Key = control;
    entry.Control = control;
    entry.Text = text;
    // Any negative delay, not only -1, takes the common delay as it is now; later Init calls do
    // not change an entry already made.
    entry.Delay = delay < 0 ? FCommonTimeBefore : delay;
    entry.HelpContext = helpContext;
    // Kept so that CancelHint and ClearHint can drop exactly this connection.
    entry.Destroyed = connect(control, &QObject::destroyed, this, &THintManager::ControlDestroyed);
    FOldEventsList.push_back(std::move(entry));
    // Each registration sets the show time back to 5000 ms for every hint, over whatever Init
    // gave.
    FTimeShow = ShowTimeAfterSetHint;
    // A filter that never consumes: the control's own handlers keep running.
    control->installEventFilter(this);
}

// A forgotten control must not keep a callout that points at it.
void THintManager::CancelHint(QWidget* control) {
    const auto it = std::find_if(FOldEventsList.begin(), FOldEventsList.end(),
                                 [control](const TOldEvents& entry) { return entry.Control == control; });
    if (it == FOldEventsList.end())
        return;
    disconnect(it->Destroyed);
    control->removeEventFilter(this);
    FOldEventsList.erase(it);
    if (FSubject == control)
        HideCallout();
}

void THintManager::ClearHint() {
    for (const TOldEvents& entry : FOldEventsList) {
        disconnect(entry.Destroyed);
        entry.Control->removeEventFilter(this);
    }
    FOldEventsList.clear();
    HideCallout();
}

QString THintManager::HintText(QWidget* control) const {
    const TOldEvents* entry = Find(control);
    return entry ? entry->Text : QString();
}

int THintManager::HintDelay(QWidget* control) const {
    const TOldEvents* entry = Find(control);
    return entry ? entry->Delay : -1;
}

int THintManager::ShowTimeFor(const QString& text) const {
    // Example: with the dynamic time on, a show time of 5000 and a 20-character text, the hint
    // stays 5000 + 45 x 20 = 5900 ms.
    return FDynamicTime ? FTimeShow + DynamicTimePerChar * static_cast<int>(text.length()) : FTimeShow;
}

bool THintManager::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
        MouseEnter(static_cast<QWidget*>(watched)); // only registered controls are watched
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        HideCallout();
        break;
    default:
        break;
    }
    return false;
}

const THintManager::TOldEvents* THintManager::Find(const QWidget* control) const {
    const auto it = std::find_if(FOldEventsList.begin(), FOldEventsList.end(),
                                 [control](const TOldEvents& entry) { return entry.Control == control; });
    return it == FOldEventsList.end() ? nullptr : &*it;
}

void THintManager::ControlDestroyed(QObject* key) {
    // Matched by Key, since only the QObject part is left when destroyed arrives; the filter goes
    // with the object, so none is removed here.
    std::erase_if(FOldEventsList, [key](const TOldEvents& entry) { return entry.Key == key; });
    if (FSubjectKey == key)
        HideCallout();
}

void THintManager::CalloutDestroyed() {
    // Runs when the callout dies with the window it was attached to; FCallHint, a QPointer, is
    // already null, and the next hover creates a new callout.
    FTimer.stop();
    FSubject = nullptr;
    FSubjectKey = nullptr;
}

void THintManager::MouseEnter(QWidget* control) {
    // A callout still up for another control goes at once; the new one waits for its own delay.
    if (!FCallHint)
        CreateCallout();
    else if (!FCallHint->isHidden())
        FCallHint->hide();
    QWidget* window = control->window();
    // From here on the callout lives in the window's coordinates, which is the space PlaceHint
    // works in.
    if (FCallHint->parentWidget() != window)
        FCallHint->setParent(window); // the font is the window's from here on
    FSubject = control;
    FSubjectKey = control;
    FCallHint->SetColors(FFillColor, FStrokeColor, FFontColor);
    FCallHint->SetText(HintText(control));
    // The control's rectangle mapped into its window, the same space as the window size passed to
    // PlaceHint.
    const QRect controlInWindow(control->mapTo(window, QPoint(0, 0)), control->size());
    FCallHint->SetPlacement(PlaceHint(controlInWindow, FCallHint->TextSize(), window->size()));
    // Only registered controls are filtered, so this is the entry's delay.
    FTimer.start(HintDelay(control));
}

void THintManager::HideCallout() {
    FTimer.stop();
    FSubject = nullptr;
    FSubjectKey = nullptr;
    if (!FCallHint)
        return;
    FCallHint->hide();
    // Detached while hidden, the callout does not go with a window that closes later; while
    // attached it can go with its window, and CalloutDestroyed handles that case.
    FCallHint->setParent(nullptr);
}

void THintManager::CreateCallout() {
    FCallHint = new THintCallout;
    FCallHint->hide();
    // Owned by the callout. The offset of 6 and blur of 10 are what ShadowRoom leaves room for,
    // and the colour is black with alpha round(255 x 0.15) = 38.
    FShadowEffect = new QGraphicsDropShadowEffect(FCallHint);
    FShadowEffect->setOffset(0, ShadowDistance);
    FShadowEffect->setBlurRadius(ShadowBlur);
    FShadowEffect->setColor(QColor(0, 0, 0, qRound(255 * ShadowOpacity)));
    FCallHint->setGraphicsEffect(FShadowEffect);
    connect(FCallHint, &QObject::destroyed, this, &THintManager::CalloutDestroyed);
}

// Alternates: the first run shows the prepared callout, the next hides it.
void THintManager::TimerFired() {
    FTimer.stop();
    // A timeout after the subject has gone has nothing to show.
    if (!FCallHint || !FSubject)
        return;
    if (!FCallHint->isHidden()) {
        HideCallout();
        return;
    }
    FCallHint->show();
    FCallHint->raise();
    // Restarted with the show time for the subject's text; the next timeout takes the hide branch
    // above.
    FTimer.start(ShowTimeFor(HintText(FSubject)));
}

namespace {
THintManager* Instance = nullptr;
}

THintManager& HintManager() {
    // Built on the first call and kept until FreeHintManager.
    if (!Instance)
        Instance = new THintManager;
    return *Instance;
}

void FreeHintManager() {
    // The pointer is reset first, so a later HintManager() call builds a fresh manager.
    delete std::exchange(Instance, nullptr);
}
