#include "Views/VYControls.h"

#include <QMouseEvent>

namespace {

QString ColorRule(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

// --- TVylabel ---

TVylabel::TVylabel(QWidget* parent) : QLabel(parent), FFontNormalColor(palette().color(foregroundRole())) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWordWrap(false);
    ApplyAppearance();
}

void TVylabel::SetIsLink(bool value) {
    FIsLink = value;
    ApplyAppearance();
}

void TVylabel::SetIsUnderLine(bool value) {
    FIsUnderLine = value;
    ApplyAppearance();
}

void TVylabel::SetIsUnderLineAlways(bool value) {
    FIsUnderLineAlways = value;
    ApplyAppearance();
}

void TVylabel::SetIsShowLinkColor(bool value) {
    FIsShowLinkColor = value;
    ApplyAppearance();
}

void TVylabel::SetFontNormalColor(const QColor& value) {
    FFontNormalColor = value;
    ApplyAppearance();
}

bool TVylabel::IsUnderlined() const {
    return font().underline();
}

void TVylabel::enterEvent(QEnterEvent* event) {
    FHovered = true;
    if (FIsLink)
        setCursor(Qt::PointingHandCursor);
    ApplyAppearance();
    QLabel::enterEvent(event);
}

void TVylabel::leaveEvent(QEvent* event) {
    FHovered = false;
    unsetCursor();
    ApplyAppearance();
    QLabel::leaveEvent(event);
}

// Accepted, so a press on a link never reaches the window's own dragging.
void TVylabel::mousePressEvent(QMouseEvent* event) {
    if (!Views::TClickTracker::IsClickButton(event))
        return QLabel::mousePressEvent(event);
    FClick.Press(event);
}

void TVylabel::mouseReleaseEvent(QMouseEvent* event) {
    if (!Views::TClickTracker::IsClickButton(event))
        return QLabel::mouseReleaseEvent(event);
    if (FClick.Release(event, this))
        emit clicked(); // last: a receiver may delete this label
}

// The label's own style sheet beats every rule of the window's and the
// application's sheets, whatever their selectors; the underline goes into both
// the sheet and the font so neither undoes the other.
void TVylabel::ApplyAppearance() {
    const bool linkActive = FIsLink && (FIsUnderLineAlways || FHovered);
    const bool underline = linkActive && FIsUnderLine;
    FCurrentColor = linkActive && FIsShowLinkColor && FHovered ? FLinkColor : FFontNormalColor;
    QFont styled = font();
    styled.setUnderline(underline);
    setFont(styled);
    setStyleSheet(QStringLiteral("color: %1; text-decoration: %2;")
                      .arg(ColorRule(FCurrentColor), underline ? QStringLiteral("underline") : QStringLiteral("none")));
}

// --- TVyListBox ---

TVyListBox::TVyListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
}
