#pragma once
// The team list: every team of the signed-in user over a dim mask; a click
// on a team chooses it, a click on the mask closes the list. Also the pieces
// that the small dialogs of the main view share: the choice list item, the
// list sizing, the mask click and the box shadow.

#include "Model/PagoraTypes.h"
#include "Views/ClickTracker.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class TVyListBox;

namespace Ui {
class TFrame_SelectTeam;
}

// One row of a choice list: a background rectangle with the entry's name.
// The selected row is grey and has no hover effect; the others turn grey
// while the mouse is over them.
class TChoiceListItem : public QWidget {
    Q_OBJECT
public:
    TChoiceListItem(const QString& text, bool isSelected, QWidget* parent = nullptr);

    bool IsSelected() const { return FIsSelected; }
    // The colour of the background rectangle now.
    QColor BackgroundColor() const;
    QWidget* Background() const { return FBackground; }
    QLabel* Label() const { return FLabel; }
    // Rows of a list that scrolls are indented by this.
    void SetLeftMargin(int margin);

    static constexpr int ItemHeight = 36;

signals:
    // A press and release of the left button inside the row.
    void Selected();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetBackgroundColor(const QColor& color);

    QWidget* FBackground;
    QLabel* FLabel;
    bool FIsSelected;
    Views::TClickTracker FClick;
};

class TTeamListItem : public TChoiceListItem {
    Q_OBJECT
public:
    TTeamListItem(const TTeam& team, bool isSelected, QWidget* parent = nullptr);
    const TTeam& TeamInfo() const { return FTeamInfo; }
    // Called with the team when the row is clicked.
    void SetOnSelect(std::function<void(const TTeam&)> proc) { FOnSelect = std::move(proc); }

private:
    void BackgroundClick();

    TTeam FTeamInfo;
    std::function<void(const TTeam&)> FOnSelect;
};

namespace SmallDialogs {

// More entries than this scroll, and their rows are indented.
constexpr int MaxVisibleRows = 8;
constexpr int ListWidth = 224;
// The callbacks run this much later, so that the opener may destroy the view in them.
constexpr int CallbackDelayMs = 10;

// Empties the list and adds the rows in order; sizes the list to show at
// most MaxVisibleRows of them.
void FillList(TVyListBox* list, const QList<TChoiceListItem*>& items);
// Reports a click on the mask itself, not on anything it holds (a click on
// a box's padding reaches the mask too).
class TMaskClickFilter : public QObject {
    Q_OBJECT
public:
    explicit TMaskClickFilter(QWidget* mask);

signals:
    void Clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FMask;
    bool FPressed = false;
};
// The soft shadow of the dialogs' white boxes.
void AddBoxShadow(QWidget* box);
// A dialog over the whole window: the layer takes every click, so nothing
// beneath it can be used meanwhile; the dim mask and the white box paint
// their styles, and the box has the soft shadow.
void SetUpMaskLayer(QWidget* layer, QWidget* mask, QWidget* box);

} // namespace SmallDialogs

class TFrame_SelectTeam : public QWidget {
    Q_OBJECT
public:
    // Fills the list with the model's teams and selects the current one.
    explicit TFrame_SelectTeam(QWidget* owner);
    ~TFrame_SelectTeam() override;

    void SetOnSelectTeamProc(std::function<void(const TTeam&)> proc) { FOnSelectTeamProc = std::move(proc); }
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }

private:
    void FillTeams();
    void TeamSelect(const TTeam& team);
    void Rect_MaskClick();

    std::unique_ptr<Ui::TFrame_SelectTeam> FUi;
    std::function<void(const TTeam&)> FOnSelectTeamProc;
    std::function<void()> FOnCloseProc;
};
