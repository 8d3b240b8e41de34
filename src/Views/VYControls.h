#pragma once
// A label that behaves like a link, and the list box of the small choice
// dialogs.

#include "Views/ClickTracker.h"
#include <QColor>
#include <QLabel>
#include <QListWidget>

// Colour and underline follow the appearance rule: a hovered link (or every
// link with IsUnderLineAlways) is underlined when IsUnderLine is on; a
// hovered link with IsShowLinkColor takes LinkColor; everything else shows
// FontNormalColor. The label sets its own colour and font: the style sheet's
// label colours do not apply to it.
class TVylabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool IsLink READ IsLink WRITE SetIsLink)
    Q_PROPERTY(bool IsUnderLine READ IsUnderLine WRITE SetIsUnderLine)
    Q_PROPERTY(bool IsUnderLineAlways READ IsUnderLineAlways WRITE SetIsUnderLineAlways)
    Q_PROPERTY(bool IsShowLinkColor READ IsShowLinkColor WRITE SetIsShowLinkColor)
    Q_PROPERTY(QColor LinkColor READ LinkColor WRITE SetLinkColor)
    Q_PROPERTY(QColor FontNormalColor READ FontNormalColor WRITE SetFontNormalColor)
public:
    explicit TVylabel(QWidget* parent = nullptr);

    bool IsLink() const { return FIsLink; }
    void SetIsLink(bool value);
    bool IsUnderLine() const { return FIsUnderLine; }
    void SetIsUnderLine(bool value);
    bool IsUnderLineAlways() const { return FIsUnderLineAlways; }
    void SetIsUnderLineAlways(bool value);
    bool IsShowLinkColor() const { return FIsShowLinkColor; }
    void SetIsShowLinkColor(bool value);
    QColor LinkColor() const { return FLinkColor; }
    // Takes effect at the next hover.
    void SetLinkColor(const QColor& value) { FLinkColor = value; }
    QColor FontNormalColor() const { return FFontNormalColor; }
    // Applied at once.
    void SetFontNormalColor(const QColor& value);

    bool IsHovered() const { return FHovered; }
    // What the rule gives now (tests read it).
    QColor CurrentColor() const { return FCurrentColor; }
    bool IsUnderlined() const;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyAppearance();

    bool FIsLink = false;
    bool FIsUnderLine = true;
    bool FIsUnderLineAlways = false;
    bool FIsShowLinkColor = true;
    QColor FLinkColor{0xEB, 0x68, 0x40};
    QColor FFontNormalColor;
    QColor FCurrentColor;
    bool FHovered = false;
    Views::TClickTracker FClick;
};

// An ordinary single-selection list whose rows are the dialogs' own items.
class TVyListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TVyListBox(QWidget* parent = nullptr);
};
