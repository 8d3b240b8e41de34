/*
 * Keeps the shown text a right-elided copy of the full text that fits the contents width. It
 * redoes this on each text, size, font or style change, and reports the full text as a tooltip
 * only while it is cut.
 */
#include "Views/ElidedLabel.h"

#include <QEvent>

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The layout gives the width; the text never asks for more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
}

void TElidedLabel::SetFullText(const QString& text) {
    FFullText = text;
    Elide();
}

void TElidedLabel::SetTooltipProc(std::function<void(const QString&)> proc) {
    setToolTip(QString());
    FTooltipProc = std::move(proc);
    Elide();
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Elide();
}

void TElidedLabel::Elide() {
    // qMax keeps a negative contents width from reaching elidedText.
    const QString shown = fontMetrics().elidedText(FFullText, Qt::ElideRight, qMax(0, contentsRect().width()));
    if (shown != text())
        setText(shown);
    // An empty tooltip clears any earlier one once the text fits again.
    const QString tooltip = shown == FFullText ? QString() : FFullText;
    if (FTooltipProc)
        FTooltipProc(tooltip);
    else
        setToolTip(tooltip);
}
