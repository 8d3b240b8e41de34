#pragma once
// The project picker: the team's folder tree (app sets holding projects and
// further app sets), one level at a time, with a back row at the top of a
// folder, a search over every name of the tree, and the new-project image.
// It shows what the model has loaded and loads nothing itself; it reports
// through its callbacks, after which the opener destroys it.

#include <QList>
#include <QListWidgetItem>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>

class QLabel;
class TElidedLabel;
class TPagoraLvProject;
class TVyImage;
class TVyListBox;

namespace Ui {
class TFrame_Project;
}

// Fills a row of the picker and ignores the mouse: one of three layouts, for
// a folder, a project or the back row of a folder.
class TFrame_ProjectItem : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_ProjectItem(QWidget* parent = nullptr);

    // A folder shows its icon and name, a project its name.
    void SetProject(const TPagoraLvProject& project);
    // The back row shows the folder's name on grey.
    void SetIsBackToParent(const TPagoraLvProject& folder);
    // The tooltip of the name, when it is cut, goes to the row.
    void SetTooltipProc(const std::function<void(const QString&)>& proc);
    // The name as shown (cut with an ellipsis when it does not fit).
    QString ShownName() const;

    static constexpr int ItemHeight = 40;

private:
    TElidedLabel* CurrentName() const;

    QWidget* FLay_AppSet;
    QWidget* FLay_Project;
    QWidget* FLay_Back;
    TElidedLabel* FLab_Name;
    TElidedLabel* FLab_ProjectName;
    TElidedLabel* FLab_ParentName;
};

// One row of the picker: a project, a folder, or the back row of a folder.
class TProjectItem : public QListWidgetItem {
public:
    TProjectItem(TPagoraLvProject* project, bool isBackToParent);
    ~TProjectItem() override;

    TPagoraLvProject* Project() const { return FProject; }
    bool IsBackToParent() const { return FIsBackToParent; }
    // Puts the row and its renderer into the list.
    void AddTo(TVyListBox* list);
    TFrame_ProjectItem* Render() const { return FRender.data(); }

private:
    TPagoraLvProject* FProject;
    bool FIsBackToParent;
    QPointer<TFrame_ProjectItem> FRender;
};

class TFrame_Project : public QWidget {
    Q_OBJECT
public:
    // Opens on the folder that holds the model's current project.
    explicit TFrame_Project(QWidget* owner);
    ~TFrame_Project() override;

    void SetOnClose(std::function<void()> proc) { FOnClose = std::move(proc); }
    void SetOnChangeProject(std::function<void(TPagoraLvProject*)> proc) { FOnChangeProject = std::move(proc); }
    // Parent folder ID (empty at the top level) and its path text.
    void SetOnNewProject(std::function<void(const QString&, const QString&)> proc) { FOnNewProject = std::move(proc); }

    // The folder shown, or none for the top level.
    TPagoraLvProject* CurrentParentProject() const { return FCurrentParentProject; }
    bool IsSearching() const { return FSearching; }
    const QList<TPagoraLvProject*>& AllProject() const { return FAllProject; }
    const QList<TPagoraLvProject*>& SearchList() const { return FSearchList; }
    // "../" for the top level, "../Design/Web" for a folder Web inside Design.
    static QString PathOf(const TPagoraLvProject* folder);

    // Every picker action runs this much after its click, so that the click
    // has been handled before the view may go.
    static constexpr int ActionDelayMs = 100;

private:
    void SetUpLists();
    void SetUpHandlers();
    void SetTexts();
    void BuildAllProject();
    void ShowTopLevel();
    void ShowFolder(TPagoraLvProject* folder);
    void ShowFolderIn(TVyListBox* list, TPagoraLvProject* folder);
    void FillSearchList();
    void Search();
    void SetSearchMode(bool searching);
    void CloseSearch();
    // Runs the action ActionDelayMs later, unless the picker is gone.
    void Later(std::function<void()> action);

    void Img_BackClick();
    void Img_SearchClick();
    void Img_SearchCloseClick();
    void Edt_SearchChangeTracking();
    void Img_NewClick();
    void Lst_ProjectItemClick(QListWidgetItem* item);
    void Lst_SearchItemClick(QListWidgetItem* item);
    void ChooseProject(TPagoraLvProject* project);

    std::unique_ptr<Ui::TFrame_Project> FUi;
    QLabel* FLab_NoProject;
    QLabel* FLab_SearchPrompt;
    QLabel* FLab_NoResult;
    TPagoraLvProject* FCurrentParentProject = nullptr;
    bool FSearching = false;
    QList<TPagoraLvProject*> FAllProject;
    QList<TPagoraLvProject*> FSearchList;
    std::function<void()> FOnClose;
    std::function<void(TPagoraLvProject*)> FOnChangeProject;
    std::function<void(const QString&, const QString&)> FOnNewProject;
};

namespace Pickers {

// A picker list: rows without selection that turn grey under the mouse, and
// a grey text in its middle for when it is empty.
QLabel* SetUpList(TVyListBox* list, const char* emptyTextName);
// The parts of a row: a 16-unit icon, a name cut to its room, and a row
// that lines them up with the rows' indent.
TVyImage* NewIcon(QWidget* parent, const char* name, const char* picture, int size = 16);
TElidedLabel* NewName(QWidget* parent, const char* name, const char* styleName);
QWidget* NewRowLayout(QWidget* parent, const char* name, std::initializer_list<QWidget*> parts);

} // namespace Pickers
