/*
 * Builds the project picker over the model's folder tree. The constructor flattens the tree into
 * FAllProject for search and fills Lst_Project with one level: the top, or the folder holding the
 * current project. Each row is a TProjectItem whose TFrame_ProjectItem renderer switches among
 * three stacked layouts. Row clicks and Enter are deferred through Later, then open a folder, go
 * back, or report the chosen project and close. Search mode swaps the folder list for Lst_Search,
 * refilled from FAllProject on every edit.
 */
#include "Views/Project.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Views/Defer.h"
#include "Views/ElidedLabel.h"
#include "Views/Guard.h"
#include "Views/Style.h"
#include "Views/VYControls.h"
#include "Views/VyImage.h"
#include "Views/Keyboard.h"
#include "ui_Project.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// This is the left and right margin of every row layout.
constexpr int RowIndent = 16;

} // namespace

TVyImage* Pickers::NewIcon(QWidget* parent, const char* name, const char* picture, int size) {
    auto* icon = new TVyImage(parent);
    icon->setObjectName(QString::fromLatin1(name));
    icon->setFixedSize(size, size);
    icon->SetDefaultMultiResBitmap(QString::fromLatin1(picture));
    return icon;
}

TElidedLabel* Pickers::NewName(QWidget* parent, const char* name, const char* styleName) {
    auto* label = new TElidedLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    Style::SetStyleName(label, styleName);
    return label;
}

QWidget* Pickers::NewRowLayout(QWidget* parent, const char* name, std::initializer_list<QWidget*> parts) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(RowIndent, 0, RowIndent, 0);
    layout->setSpacing(8);
    for (QWidget* part : parts) {
        part->setParent(row);
        // Only the elided name gets stretch 1, so it takes the room left between the fixed icons
        // and is cut when short of room.
        layout->addWidget(part, qobject_cast<TElidedLabel*>(part) ? 1 : 0);
    }
    return row;
}

// ---------------------------------------------------------------- TFrame_ProjectItem

TFrame_ProjectItem::TFrame_ProjectItem(QWidget* parent)
    : QWidget(parent), FLab_Name(Pickers::NewName(this, "Lab_Name", "normallabel")),
      FLab_ProjectName(Pickers::NewName(this, "Lab_ProjectName", "normallabel")),
      FLab_ParentName(Pickers::NewName(this, "Lab_ParentName", "parentlabel")) {
    // The renderer passes the mouse to the list row, so clicks, hover and tooltips belong to the
    // row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(ItemHeight);
    // The three rows are built once and stacked; SetProject or SetIsBackToParent chooses which one
    // shows. The folder row ends in a 12-unit arrow.
    FLay_AppSet = Pickers::NewRowLayout(this, "Lay_AppSet",
                                        {Pickers::NewIcon(this, "Img_Folder", ":/icons/folder.svg"), FLab_Name,
                                         Pickers::NewIcon(this, "Img_Open", ":/icons/arrow-right.svg", 12)});
    FLay_Project = Pickers::NewRowLayout(
        this, "Lay_Project", {Pickers::NewIcon(this, "Img_Project", ":/icons/project.svg"), FLab_ProjectName});
    FLay_Back = Pickers::NewRowLayout(this, "Lay_Back",
                                      {Pickers::NewIcon(this, "Img_Back", ":/icons/back.svg"), FLab_ParentName});
    // WA_StyledBackground lets the style sheet paint this plain widget's background, which gives
    // the back row its own colour under "backitem".
    FLay_Back->setAttribute(Qt::WA_StyledBackground);
    Style::SetStyleName(FLay_Back, "backitem");
    // The stack order is folder, project, back; the folder row shows until a setter chooses
    // another.
    auto* layout = new QStackedLayout(this);
    layout->addWidget(FLay_AppSet);
    layout->addWidget(FLay_Project);
    layout->addWidget(FLay_Back);
}

void TFrame_ProjectItem::SetProject(const TPagoraLvProject& project) {
    // The cast holds because the constructor installs a QStackedLayout as this widget's layout.
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    // Only the label of the chosen layout is written; the other labels keep whatever they had.
    if (project.IsAppSet) {
        FLab_Name->SetFullText(project.Name);
        layout->setCurrentWidget(FLay_AppSet);
    } else {
        FLab_ProjectName->SetFullText(project.Name);
        layout->setCurrentWidget(FLay_Project);
    }
}

void TFrame_ProjectItem::SetIsBackToParent(const TPagoraLvProject& folder) {
    FLab_ParentName->SetFullText(folder.Name);
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(FLay_Back);
}

void TFrame_ProjectItem::SetTooltipProc(const std::function<void(const QString&)>& proc) {
    // The proc goes to the label of the layout showing now, so this must follow SetProject or
    // SetIsBackToParent.
    CurrentName()->SetTooltipProc(proc);
}

TElidedLabel* TFrame_ProjectItem::CurrentName() const {
    // Each stacked row has a single TElidedLabel among its parts, so this is its name label.
    return static_cast<QStackedLayout*>(layout())->currentWidget()->findChild<TElidedLabel*>();
}

QString TFrame_ProjectItem::ShownName() const {
    return CurrentName()->text();
}

// ---------------------------------------------------------------- TProjectItem

TProjectItem::TProjectItem(TPagoraLvProject* project, bool isBackToParent)
    : FProject(project), FIsBackToParent(isBackToParent) {
    setSizeHint(QSize(0, TFrame_ProjectItem::ItemHeight));
}

// The list may delete the renderer later than its row.
TProjectItem::~TProjectItem() {
    // The renderer is watched through a QPointer, so one already deleted is skipped. One still
    // alive drops the proc that captures this row.
    if (FRender)
        FRender->SetTooltipProc(nullptr);
}

void TProjectItem::AddTo(TVyListBox* list) {
    // The row is added first because setItemWidget needs the item to be in the list.
    list->addItem(this);
    // The renderer is created without a parent; setItemWidget hands it to the list.
    FRender = new TFrame_ProjectItem;
    // A back row shows the folder itself, so Project() of a back row is the folder being left.
    if (FIsBackToParent)
        FRender->SetIsBackToParent(*FProject);
    else
        FRender->SetProject(*FProject);
    list->setItemWidget(this, FRender);
    // A screen reader reads the row, not the widget drawn in it.
    setData(Qt::AccessibleTextRole, FIsBackToParent ? LumiMessage(msgBack) + QStringLiteral(": ") + FProject->Name
                                                    : FProject->Name);
    // The row takes the hover: the name's tooltip goes to the row.
    FRender->SetTooltipProc([this](const QString& tooltip) { setToolTip(tooltip); });
}

// ---------------------------------------------------------------- lists

QLabel* Pickers::SetUpList(TVyListBox* list, const char* emptyTextName) {
    // Rows are never selected; choosing goes through itemClicked and itemActivated.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    Views::MarkCurrentRow(list);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows span the list's width whenever it changes.
    list->setResizeMode(QListView::Adjust);
    // One scroll step is half a row: 40 / 2 = 20 pixels.
    list->verticalScrollBar()->setSingleStep(TFrame_ProjectItem::ItemHeight / 2);
    list->setMouseTracking(true);
    list->setCursor(Qt::PointingHandCursor);
    // The empty text lies on the viewport inside a centring layout. It lets the mouse through and
    // stays hidden until a caller shows it.
    auto* empty = new QLabel(list->viewport());
    empty->setObjectName(QString::fromLatin1(emptyTextName));
    Style::SetStyleName(empty, "lightlabel");
    empty->setWordWrap(true);
    empty->setAlignment(Qt::AlignCenter);
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(list->viewport());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(empty, 0, Qt::AlignCenter);
    empty->hide();
    return empty;
}

// ---------------------------------------------------------------- TFrame_Project

TFrame_Project::TFrame_Project(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_Project>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Frame_Project"));
    FUi->Rect_Background->setAttribute(Qt::WA_StyledBackground);
    FUi->Rect_Search->setAttribute(Qt::WA_StyledBackground);
    // The layer takes every click: nothing beneath it can be used meanwhile.
    setAttribute(Qt::WA_NoMousePropagation);
    // Order matters: SetUpLists creates the empty-text labels that SetSearchMode, ShowTopLevel,
    // ShowFolder and SetTexts use.
    SetUpLists();
    SetUpHandlers();
    SetSearchMode(false);

    // FAllProject is filled only here, so search covers the tree as it was when the picker opened.
    BuildAllProject();
    TPagoraLvProject* parent = PagoraModel().CurrentProject().Parent;
    // A current project without a parent opens the top level.
    if (parent)
        ShowFolder(parent);
    else
        ShowTopLevel();
    SetTexts();
}

TFrame_Project::~TFrame_Project() = default;

void TFrame_Project::SetUpLists() {
    FLab_NoProject = Pickers::SetUpList(FUi->Lst_Project, "Lab_NoProject");
    FLab_NoResult = Pickers::SetUpList(FUi->Lst_Search, "Lab_NoResult");
    FLab_SearchPrompt = Style::AddPrompt(FUi->Edt_Search, "Lab_SearchPrompt", 2);
}

void TFrame_Project::SetUpHandlers() {
    connect(FUi->Img_Back, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_Project::Img_BackClick));
    connect(FUi->Img_Search, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_Project::Img_SearchClick));
    connect(FUi->Img_SearchClose, &TVyImage::clicked, this,
            Views::Guarded(this, &TFrame_Project::Img_SearchCloseClick));
    connect(FUi->Img_New, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_Project::Img_NewClick));
    connect(FUi->Edt_Search, &QLineEdit::textChanged, this,
            Views::Guarded(this, &TFrame_Project::Edt_SearchChangeTracking));
    connect(FUi->Lst_Project, &QListWidget::itemClicked, this,
            Views::Guarded([this](QListWidgetItem* item) { Lst_ProjectItemClick(item); }));
    connect(FUi->Lst_Search, &QListWidget::itemClicked, this,
            Views::Guarded([this](QListWidgetItem* item) { Lst_SearchItemClick(item); }));
    // Enter on the current row chooses it, as a click does.
    connect(FUi->Lst_Project, &QListWidget::itemActivated, this,
            Views::Guarded([this](QListWidgetItem* item) { Lst_ProjectItemClick(item); }));
    connect(FUi->Lst_Search, &QListWidget::itemActivated, this,
            Views::Guarded([this](QListWidgetItem* item) { Lst_SearchItemClick(item); }));
}

void TFrame_Project::SetTexts() {
    FUi->Lab_Title->SetFullText(LumiMessage(msgProject));
    FLab_NoProject->setText(LumiMessage(msgNoProject));
    FLab_SearchPrompt->setText(LumiMessage(msgSearchPlaceholder));
    FUi->Edt_Search->setAccessibleName(FLab_SearchPrompt->text());
    FLab_NoResult->setText(LumiMessage(msgSearchNoResult));
    Views::MakeKeyboardClickable(FUi->Img_Back, LumiMessage(msgBack));
    // Escape first leaves search mode; outside search it closes the picker like the back image.
    Views::CloseOnEscape(this, Views::Guarded([this] { IsSearching() ? Img_SearchCloseClick() : Img_BackClick(); }));
    Views::MakeKeyboardClickable(FUi->Img_Search, LumiMessage(msgSearchPlaceholder));
    Views::MakeKeyboardClickable(FUi->Img_EditSearch, LumiMessage(msgSearchPlaceholder));
    Views::MakeKeyboardClickable(FUi->Img_SearchClose, LumiMessage(msgClearSearch));
    Views::MakeKeyboardClickable(FUi->Img_New, LumiMessage(msgNewProject));
}

// A folder's children come before the folder itself, at every depth.
void TFrame_Project::BuildAllProject() {
    // Cleared first so that a rebuild does not duplicate entries.
    FAllProject.clear();
    // A named std::function lets the lambda call itself. For a folder Design holding Web, which
    // holds project P, the order comes out as P, Web, Design.
    const std::function<void(TPagoraLvProject*)> add = [&](TPagoraLvProject* entry) {
        if (entry->IsAppSet)
            for (const auto& child : entry->AppSets)
                add(child.get());
        FAllProject.append(entry);
    };
    for (const auto& entry : PagoraModel().ProjectList())
        add(entry.get());
}

void TFrame_Project::ShowTopLevel() {
    // Null marks the top level; Img_NewClick turns it into an empty parent ID.
    FCurrentParentProject = nullptr;
    // clear() deletes the old rows, whose destructors detach their renderers' tooltip procs.
    FUi->Lst_Project->clear();
    for (const auto& entry : PagoraModel().ProjectList())
        (new TProjectItem(entry.get(), false))->AddTo(FUi->Lst_Project);
    FLab_NoProject->setVisible(PagoraModel().ProjectList().empty());
}

void TFrame_Project::ShowFolder(TPagoraLvProject* folder) {
    FCurrentParentProject = folder;
    ShowFolderIn(FUi->Lst_Project, folder);
    // An empty folder still shows its back row, with the empty text beneath it.
    FLab_NoProject->setVisible(folder->AppSets.empty());
}

// The back row for the folder, then its children.
void TFrame_Project::ShowFolderIn(TVyListBox* list, TPagoraLvProject* folder) {
    list->clear();
    (new TProjectItem(folder, true))->AddTo(list);
    for (const auto& child : folder->AppSets)
        (new TProjectItem(child.get(), false))->AddTo(list);
}

void TFrame_Project::Later(std::function<void()> action) {
    Korvel::CallByTimeOut(ActionDelayMs, std::move(action), this);
}

void TFrame_Project::Lst_ProjectItemClick(QListWidgetItem* item) {
    auto* row = static_cast<TProjectItem*>(item);
    // The project and the row kind are copied now because the deferred action clears the list,
    // which deletes this row.
    TPagoraLvProject* project = row->Project();
    const bool back = row->IsBackToParent();
    Later([this, project, back] {
        // A back row on a top-level folder returns to the top level.
        if (back) {
            if (project->Parent)
                ShowFolder(project->Parent);
            else
                ShowTopLevel();
        } else if (project->IsAppSet) {
            ShowFolder(project);
        } else {
            ChooseProject(project);
        }
    });
}

void TFrame_Project::ChooseProject(TPagoraLvProject* project) {
    // The change is reported before the close; either callback may be unset.
    if (FOnChangeProject)
        FOnChangeProject(project);
    if (FOnClose)
        FOnClose();
}

// ---------------------------------------------------------------- search

void TFrame_Project::Img_SearchClick() {
    SetSearchMode(true);
    FUi->Edt_Search->setFocus();
}

// The search box and its results take the place of the title, the images
// and the folder shown.
void TFrame_Project::SetSearchMode(bool searching) {
    // FSearching decides what Escape does.
    FSearching = searching;
    FUi->Lab_Title->setVisible(!searching);
    FUi->Lay_Contrls->setVisible(!searching);
    FUi->Lst_Project->setVisible(!searching);
    FUi->Lst_Search->setVisible(searching);
    FUi->Rect_Search->setVisible(searching);
}

void TFrame_Project::Edt_SearchChangeTracking() {
    // The prompt shows only while the edit is blank after trimming.
    FLab_SearchPrompt->setVisible(Korvel::TrimControls(FUi->Edt_Search->text()).isEmpty());
    Search();
}

// Case-sensitive parts of names; folders before projects.
void TFrame_Project::Search() {
    // Blank text gives no results and no "no result" text. Matching is case-sensitive: "web" does
    // not find "Web".
    const QString text = Korvel::TrimControls(FUi->Edt_Search->text());
    FSearchList.clear();
    if (!text.isEmpty())
        for (TPagoraLvProject* entry : FAllProject)
            if (entry->Name.contains(text, Qt::CaseSensitive))
                FSearchList.append(entry);
    // The comparison "a is a folder and b is not" puts folders first. stable_sort keeps
    // FAllProject's order inside each group.
    std::stable_sort(FSearchList.begin(), FSearchList.end(),
                     [](const TPagoraLvProject* a, const TPagoraLvProject* b) { return a->IsAppSet && !b->IsAppSet; });
    // The no-result text shows only when a non-blank search finds nothing.
    FLab_NoResult->setVisible(FSearchList.isEmpty() && !text.isEmpty());
    FillSearchList();
}

void TFrame_Project::FillSearchList() {
    // Clearing also removes any folder view that a search click put into this list.
    FUi->Lst_Search->clear();
    for (TPagoraLvProject* entry : FSearchList)
        (new TProjectItem(entry, false))->AddTo(FUi->Lst_Search);
}

void TFrame_Project::Lst_SearchItemClick(QListWidgetItem* item) {
    auto* row = static_cast<TProjectItem*>(item);
    TPagoraLvProject* project = row->Project();
    const bool back = row->IsBackToParent();
    Later([this, project, back] {
        // In search, the back row returns to the results, which are still in FSearchList, not to
        // the folder's parent.
        if (back) {
            FillSearchList();
        } else if (project->IsAppSet) {
            // A folder opens inside the search list with its back row, leaving FSearchList intact.
            ShowFolderIn(FUi->Lst_Search, project);
        } else {
            // Search is closed before the project is reported, so the picker is back in folder
            // mode if it stays open.
            CloseSearch();
            ChooseProject(project);
        }
    });
}

void TFrame_Project::Img_SearchCloseClick() {
    CloseSearch();
}

void TFrame_Project::CloseSearch() {
    SetSearchMode(false);
    // Clearing the edit emits textChanged; the clears after it leave both search lists empty
    // either way.
    FUi->Edt_Search->clear();
    FUi->Lst_Search->clear();
    FSearchList.clear();
}

// ---------------------------------------------------------------- top bar

void TFrame_Project::Img_BackClick() {
    // The title bar's back closes the picker; stepping up a folder is the back row's job.
    Views::Defer(this, ActionDelayMs, FOnClose);
}

void TFrame_Project::Img_NewClick() {
    // At the top level the parent ID is empty and the path is "../".
    const QString parentID = FCurrentParentProject ? FCurrentParentProject->ID : QString();
    const QString path = PathOf(FCurrentParentProject);
    Views::Defer(this, ActionDelayMs, FOnNewProject, parentID, path);
}

// For Mobile inside Web inside Design, the recursion builds "../Design", then "../Design/Web",
// then "../Design/Web/Mobile".
QString TFrame_Project::PathOf(const TPagoraLvProject* folder) {
    if (!folder)
        return QStringLiteral("../");
    if (!folder->Parent)
        return QStringLiteral("../") + folder->Name;
    return PathOf(folder->Parent) + QLatin1Char('/') + folder->Name;
}
