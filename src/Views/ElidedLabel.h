#pragma once
// A one-line label that shows as much of its text as fits, ending in an
// ellipsis; the full text goes into a tooltip while it is cut. Long and
// non-ASCII names in rows and boxes keep their layout this way.

#include <QLabel>
#include <functional>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    const QString& FullText() const { return FFullText; }
    void SetFullText(const QString& text);
    // Where the tooltip goes: the label's own by default. A row that ignores
    // the mouse hands it to whatever receives the hover.
    void SetTooltipProc(std::function<void(const QString&)> proc);
    bool IsElided() const { return text() != FFullText; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Elide();

    QString FFullText;
    std::function<void(const QString&)> FTooltipProc;
};
