// The project and prototype pickers and the two creation dialogs, in the
// real window against the service stand-in: browsing a nested folder tree,
// searching it, choosing, and creating projects and prototypes end to end.
#include "gui/GuiTestSupport.h"

#include "Language/LanguageManager.h"

#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Views/Document.h"
#include "Views/ElidedLabel.h"
#include "Views/Error.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Main.h"
#include "Views/NewProject.h"
#include "Views/NewPrototype.h"
#include "Views/Project.h"
#include "Views/VYControls.h"
#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <nlohmann/json.hpp>

using GuiTest::SaveScreenshot;
using GuiTest::TWindowTest;
using TestUtils::WaitUntil;

namespace {

// The long name with non-ASCII letters. It is used both in the seed and in the expected rows, so
// the two cannot disagree.
const char* const LongName =
    "Frühjahrskampagne 2027 – Übersicht aller Landingpages und Checkout-Varianten für Mobilgeräte";

// A team with folders inside folders, an empty folder, long and non-ASCII
// names, and projects whose names differ in case only.
std::string PickerSeed() {
    // Top level: Loose app, the folder Design and a CJK-named app. Design holds Mobile shop, the
    // folder Web (Shop and the long name) and the empty folder Empty. Shop has two prototypes,
    // Mobile shop three, and the rest none.
    std::string seed = R"({
  "users": [{"id": 7, "email": "demo@example.com", "password": "demo-pass", "token": "token-demo",
             "defaultTeamID": "team-1", "teams": ["team-1"]}],
  "teams": [{"id": "team-1", "name": "Design team"}],
  "apps": [
    {"_id": "app-loose", "name": "Loose app", "teamID": "team-1"},
    {"_id": "set-design", "name": "Design", "teamID": "team-1", "isAppSet": true, "children": [
      {"_id": "app-mobile", "name": "Mobile shop"},
      {"_id": "set-web", "name": "Web", "isAppSet": true, "children": [
        {"_id": "app-shop", "name": "Shop"},
        {"_id": "app-long", "name": "LONG"}
      ]},
      {"_id": "set-empty", "name": "Empty", "isAppSet": true, "children": []}
    ]},
    {"_id": "app-cn", "name": "设计系统 Shop", "teamID": "team-1"}
  ],
  "prototypes": {
    "app-shop": [
      {"_id": "proto-home", "name": "Home", "state": 0, "type": "sub-axure-app"},
      {"_id": "proto-checkout", "name": "Checkout", "state": 0, "type": "sub-axure-app"}
    ],
    "app-mobile": [
      {"_id": "proto-m1", "name": "One", "state": 0, "type": "sub-axure-app"},
      {"_id": "proto-m2", "name": "Two", "state": 0, "type": "sub-axure-app"},
      {"_id": "proto-m3", "name": "Three", "state": 0, "type": "sub-axure-app"}
    ],
    "app-loose": [], "app-long": [], "app-cn": []
  }
})";
    // The quoted placeholder is swapped for the JSON-encoded long name, so the result stays a
    // valid JSON string. It occurs once. If it were absent, find would return npos and replace
    // would throw std::out_of_range.
    const std::string placeholder = "\"LONG\"";
    seed.replace(seed.find(placeholder), placeholder.size(), nlohmann::json(LongName).dump());
    return seed;
}

class Pickers : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        // Every test in this fixture runs against the picker seed, started after the base set-up.
        StartStandIn(PickerSeed());
    }

    void TearDown() override {
        // FPreview is set only by OpenMainView, so tests that never open the main view have
        // nothing to stop.
        if (FPreview)
            FPreview->Stop();
        TWindowTest::TearDown();
    }

    // Opens the window with these choices of a past run and a running
    // preview, and waits until the main view shows them.
    TFrame_Main* OpenMainView(const QString& project, const QString& prototype = {}) {
        // The choices are saved to the options file and then freed, so the window that opens next
        // reads them back from file.
        AppOptions().Team()->TeamID = "team-1";
        AppOptions().Project()->ProjectID = project;
        AppOptions().Project()->PrototypeID = prototype;
        AppOptions().Save();
        FreeAppOptions();
        // A generated export named "Shop preview" is served on the first preview port.
        // NewPrototypeProposesAName expects that name.
        const QString root = TestUtils::NewTempDir() + "/Shop preview";
        TestUtils::GenerateSyntheticExport(root, {});
        FPreview = std::make_unique<PreviewStandIn::TPreviewServer>(
            PreviewStandIn::TPreviewServer::TOptions{root.toStdString(), "Shop preview", uint16_t(FPreviewFirstPort)});
        // ASSERT_* works only in functions that return void, so this helper, which returns a
        // pointer, uses EXPECT_TRUE and carries on.
        EXPECT_TRUE(FPreview->Start());
        RememberAccount("demo@example.com", "demo-pass");
        OpenWindow();
        // Ready means the workspace is loaded, the upload area is visible, the project is current
        // and no indicator is up. When a prototype was given, it must be current too.
        EXPECT_TRUE(WaitUntil([&] {
            TFrame_Main* view = FWindow->MainView();
            return view && view->IsWorkspaceLoaded() && Find("Lay_Upload")->isVisible() &&
                   PagoraModel().CurrentProject().ID == project && !ViewManager().Indicator() &&
                   (prototype.isEmpty() || PagoraModel().CurrentPrototype().ID == prototype);
        }));
        return FWindow->MainView();
    }

    template <class T> T* WaitForView(const char* name) {
        // After a failed wait this returns whatever is found, possibly null, and the failure names
        // the view.
        EXPECT_TRUE(WaitUntil([&] { return FindOrNull<T>(name) && FindOrNull<T>(name)->isVisible(); })) << name;
        return FindOrNull<T>(name);
    }
    // A view counts as gone whether it was deleted or only hidden.
    bool IsGone(const char* name) const { return FindOrNull(name) == nullptr || !FindOrNull(name)->isVisible(); }

    TFrame_Project* OpenProjectPicker() {
        QTest::mouseClick(Find("Rect_Project"), Qt::LeftButton);
        return WaitForView<TFrame_Project>("Frame_Project");
    }

    TFrame_Document* OpenPrototypePicker() {
        QTest::mouseClick(Find("Rect_Doc"), Qt::LeftButton);
        return WaitForView<TFrame_Document>("Frame_Document");
    }

    // "< Web" for a back row, "Web/" for a folder, "Shop" for a project.
    static QStringList Rows(const QListWidget* list) {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) {
            const auto* row = static_cast<const TProjectItem*>(list->item(i));
            const TPagoraLvProject* project = row->Project();
            rows << (row->IsBackToParent() ? "< " + project->Name : project->Name + (project->IsAppSet ? "/" : ""));
        }
        return rows;
    }

    TVyListBox* List(const char* name) const { return Find<TVyListBox>(name); }

    // Clicks the row with that text, as Rows() writes it.
    void ClickRow(const char* listName, const QString& text) {
        TVyListBox* list = List(listName);
        // indexOf gives -1 for a missing row. The assertion then fails, lists the rows shown, and
        // returns from this void helper before any click.
        const int row = Rows(list).indexOf(text);
        ASSERT_GE(row, 0) << text.toStdString() << " not in " << Rows(list).join(" | ").toStdString();
        // The click lands at the centre of the row's rectangle, given in viewport coordinates,
        // since the viewport receives mouse input for the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    // Clicks a row and waits until the list shows what the click leads to.
    void ClickRowAndExpect(const char* listName, const QString& text, const QStringList& expected) {
        ClickRow(listName, text);
        // The list is refilled after a click, so the expected rows are polled for, not read at
        // once.
        EXPECT_TRUE(WaitUntil([&] { return Rows(List(listName)) == expected; }))
            << Rows(List(listName)).join(" | ").toStdString();
    }

    // As typing would, with tabs and letters that keyboards of the test
    // platform cannot send.
    void Type(const char* editName, const QString& text) {
        // Clearing first makes the text replace what was there. Inserting allows tabs and CJK
        // characters that key clicks could not send.
        auto* edit = Find<QLineEdit>(editName);
        edit->clear();
        edit->insert(text);
    }

    // ServiceState returns the service's data as JSON text, parsed here so the tests can walk apps
    // and prototypes.
    nlohmann::json State() { return nlohmann::json::parse(ServiceState()); }
    // Returns an empty string while no error view exists, so it is safe to compare at any time.
    QString ErrorText() const { return ViewManager().ErrorView() ? ViewManager().ErrorView()->ErrorMessage() : ""; }

    // The running preview server, kept until TearDown stops it.
    std::unique_ptr<PreviewStandIn::TPreviewServer> FPreview;
};

// Rows inside Web: the back row, then its two projects.
const QStringList WebRows{"< Web", "Shop", LongName};
// Rows inside Design: the back row, the project, then the two folders.
const QStringList DesignRows{"< Design", "Mobile shop", "Web/", "Empty/"};
// Top-level rows have no back row, and the folder Design comes before the two projects.
const QStringList TopRows{"Design/", "Loose app", "设计系统 Shop"};

// The picker opens on the folder of the current project; back rows lead up
// to the top level, folders lead down, an empty folder says so.
TEST_F(Pickers, BrowsesTheFolderTreeFromTheCurrentProject) {
    // app-shop lies inside Web, so the picker opens on Web.
    OpenMainView("app-shop");
    TFrame_Project* picker = OpenProjectPicker();
    EXPECT_EQ(Find<TElidedLabel>("Lab_Title")->text(), LumiMessage(msgProject));
    EXPECT_EQ(Rows(List("Lst_Project")), WebRows);
    EXPECT_EQ(picker->CurrentParentProject()->ID, "set-web");
    EXPECT_FALSE(Find("Lab_NoProject")->isVisible());
    // No row is preselected when the picker opens.
    EXPECT_EQ(List("Lst_Project")->selectedItems().size(), 0);

    // Each back row goes one level up. From Design it reaches the top level, where the current
    // parent is null.
    ClickRowAndExpect("Lst_Project", "< Web", DesignRows);
    ClickRowAndExpect("Lst_Project", "< Design", TopRows);
    EXPECT_EQ(picker->CurrentParentProject(), nullptr);
    ClickRowAndExpect("Lst_Project", "Design/", DesignRows);
    // An empty folder lists only its back row and shows the no-project label.
    ClickRowAndExpect("Lst_Project", "Empty/", QStringList{"< Empty"});
    EXPECT_TRUE(Find("Lab_NoProject")->isVisible());
    EXPECT_EQ(Find<QLabel>("Lab_NoProject")->text(), LumiMessage(msgNoProject));
    ClickRowAndExpect("Lst_Project", "< Empty", DesignRows);
    EXPECT_FALSE(Find("Lab_NoProject")->isVisible());

    // The back image closes the picker and changes nothing.
    QTest::mouseClick(Find("Img_Back"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return IsGone("Frame_Project"); }));
    EXPECT_EQ(PagoraModel().CurrentProject().ID, "app-shop");
}

TEST_F(Pickers, TopLevelProjectOpensOnTheTopLevel) {
    // Loose app has no folder, so the picker opens directly on the top-level rows.
    OpenMainView("app-loose");
    OpenProjectPicker();
    EXPECT_EQ(Rows(List("Lst_Project")), TopRows);
}

// A chosen project becomes current without a prototype, and its prototypes
// are loaded.
TEST_F(Pickers, ChoosingAProjectClosesThePickerAndShowsIt) {
    // The test starts with a prototype chosen, to show that choosing a project clears it.
    OpenMainView("app-shop", "proto-home");
    OpenProjectPicker();
    ClickRowAndExpect("Lst_Project", "< Web", DesignRows);
    // Mobile shop is a project row, so the click chooses it rather than navigating.
    ClickRow("Lst_Project", "Mobile shop");
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_Project") && !ViewManager().Indicator(); }));
    EXPECT_EQ(PagoraModel().CurrentProject().ID, "app-mobile");
    EXPECT_EQ(AppOptions().Project()->ProjectID, "app-mobile");
    EXPECT_EQ(PagoraModel().CurrentPrototype().ID, "");
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), "Mobile shop");
    // Mobile shop has three prototypes in the seed, and all three are loaded.
    EXPECT_EQ(PagoraModel().PrototypeList().size(), 3u);
}

// Names are searched as they are written: trimmed, case-sensitive, folders
// before projects, and an empty text finds nothing and says nothing.
TEST_F(Pickers, SearchFindsPartsOfNamesFoldersFirst) {
    OpenMainView("app-shop");
    TFrame_Project* picker = OpenProjectPicker();
    QTest::mouseClick(Find("Img_Search"), Qt::LeftButton);
    EXPECT_TRUE(picker->IsSearching());
    EXPECT_TRUE(Find("Rect_Search")->isVisible());
    EXPECT_TRUE(Find("Lst_Search")->isVisible());
    EXPECT_FALSE(Find("Lst_Project")->isVisible());
    EXPECT_FALSE(Find("Lay_Contrls")->isVisible());
    EXPECT_TRUE(Find("Lab_SearchPrompt")->isVisible());
    EXPECT_TRUE(Find("Edt_Search")->hasFocus());

    // "Shop" matches Shop and the CJK app but not Mobile shop. "  We\t" trims to "We" and finds
    // only Web. "e" finds the five names with a lowercase e, skipping Shop, Empty and the CJK
    // name. "SHOP" finds nothing and shows the no-result label. Blanks show only the prompt.
    const struct {
        QString text;
        QStringList rows;
        bool noResult;
    } cases[] = {
        {"Shop", {"Shop", "设计系统 Shop"}, false},
        {"shop", {"Mobile shop"}, false},
        {"SHOP", {}, true},
        {"  We\t", {"Web/"}, false},
        {"e", {"Design/", "Web/", "Loose app", "Mobile shop", LongName}, false},
        {"设计", {"设计系统 Shop"}, false},
        {"Übersicht", {LongName}, false},
        {"nothing like it", {}, true},
        {"   ", {}, false},
        {"", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Type("Edt_Search", c.text);
        QStringList rows = Rows(List("Lst_Search"));
        // Folders first; within each group the order is not fixed.
        const auto firstProject =
            std::find_if(rows.begin(), rows.end(), [](const QString& r) { return !r.endsWith('/'); });
        EXPECT_TRUE(std::all_of(firstProject, rows.end(), [](const QString& r) { return !r.endsWith('/'); }));
        QStringList expected = c.rows;
        // Both lists are sorted, so only membership is compared and the order within each group is
        // ignored.
        rows.sort();
        expected.sort();
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(Find("Lab_NoResult")->isVisible(), c.noResult);
        EXPECT_EQ(Find("Lab_SearchPrompt")->isVisible(), c.text.trimmed().isEmpty());
    }
    EXPECT_EQ(Find<QLabel>("Lab_NoResult")->text(), LumiMessage(msgSearchNoResult));

    // Closing the search clears its text, its list and SearchList, and returns to browsing.
    QTest::mouseClick(Find("Img_SearchClose"), Qt::LeftButton);
    EXPECT_FALSE(picker->IsSearching());
    EXPECT_FALSE(Find("Rect_Search")->isVisible());
    EXPECT_FALSE(Find("Lst_Search")->isVisible());
    EXPECT_TRUE(Find("Lst_Project")->isVisible());
    EXPECT_TRUE(Find("Lay_Contrls")->isVisible());
    EXPECT_EQ(Find<QLineEdit>("Edt_Search")->text(), "");
    EXPECT_EQ(List("Lst_Search")->count(), 0);
    EXPECT_TRUE(picker->SearchList().isEmpty());
    EXPECT_EQ(Rows(List("Lst_Project")), WebRows) << "browsing goes on where it was";
}

// Every project and folder of the tree is searched, however deep.
TEST_F(Pickers, SearchCoversTheWholeTree) {
    OpenMainView("app-loose");
    TFrame_Project* picker = OpenProjectPicker();
    // Trace: Design is listed first (folders first) and visited after its children. Those are
    // Mobile shop, then Web's two projects and Web itself, then Empty. After Design come Loose app
    // and the CJK app.
    QStringList all;
    for (const TPagoraLvProject* entry : picker->AllProject())
        all << entry->Name;
    // Children come before their folder.
    EXPECT_EQ(all,
              (QStringList{"Mobile shop", "Shop", LongName, "Web", "Empty", "Design", "Loose app", "设计系统 Shop"}));
}

// In the results a folder opens in place, its back row returns to the
// matches, and a chosen project closes the search before the picker goes.
TEST_F(Pickers, SearchResultsOpenFoldersAndChooseProjects) {
    OpenMainView("app-loose");
    TFrame_Project* picker = OpenProjectPicker();
    QTest::mouseClick(Find("Img_Search"), Qt::LeftButton);
    // Matching is case-sensitive, so "W" finds only the folder Web.
    Type("Edt_Search", "W");
    EXPECT_EQ(Rows(List("Lst_Search")), QStringList{"Web/"});
    // The folder opens in place inside the results list. Its back row returns to the match list,
    // not to the browsing list.
    ClickRowAndExpect("Lst_Search", "Web/", WebRows);
    ClickRowAndExpect("Lst_Search", "< Web", QStringList{"Web/"});

    bool searchingWhenChosen = true;
    QString chosen;
    // This replaces the change callback, to record the search state and the project ID at the
    // moment of choosing. A no-op close handler replaces the picker's own.
    picker->SetOnChangeProject([&](TPagoraLvProject* project) {
        searchingWhenChosen = picker->IsSearching();
        chosen = project->ID;
    });
    picker->SetOnClose([] {});
    ClickRowAndExpect("Lst_Search", "Web/", WebRows);
    ClickRow("Lst_Search", "Shop");
    ASSERT_TRUE(WaitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, "app-shop");
    // The search has already closed by the time the chosen project is reported.
    EXPECT_FALSE(searchingWhenChosen);
    EXPECT_FALSE(Find("Rect_Search")->isVisible());
}

// The new-project image names the folder shown and its path.
TEST_F(Pickers, NewProjectGetsTheFolderAndItsPath) {
    OpenMainView("app-shop");
    TFrame_Project* picker = OpenProjectPicker();
    QStringList requests;
    // Each request is recorded as "parentID path".
    picker->SetOnNewProject([&](const QString& parentID, const QString& path) { requests << parentID + " " + path; });
    // Clicks the new image and waits until one more request has been recorded.
    const auto newAndWait = [&] {
        const qsizetype before = requests.size();
        QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] { return requests.size() > before; }));
    };
    newAndWait();
    ClickRowAndExpect("Lst_Project", "< Web", DesignRows);
    newAndWait();
    ClickRowAndExpect("Lst_Project", "< Design", TopRows);
    newAndWait();
    // The path is "../" followed by the folder names joined with "/". At the top level the parent
    // ID is empty, which leaves " ../".
    EXPECT_EQ(requests, (QStringList{"set-web ../Design/Web", "set-design ../Design", " ../"}));
}

// A project created in a folder lives in that folder, at the service and in
// the picker, and becomes the current project.
TEST_F(Pickers, NewProjectInAFolderEndToEnd) {
    // The test starts with a prototype chosen, to show that a new project clears it.
    OpenMainView("app-shop", "proto-home");
    OpenProjectPicker();
    QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
    auto* dialog = WaitForView<TFrame_NewProject>("Frame_NewProject");
    // The picker goes away while the new-project dialog is shown.
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_Project"); }));
    EXPECT_EQ(dialog->ParentID(), "set-web");
    EXPECT_EQ(Find<TElidedLabel>("Lab_Path")->FullText(), "../Design/Web");
    EXPECT_EQ(Find<QLabel>("Lab_ProjectName")->text(), LumiMessage(msgProjectName));
    EXPECT_EQ(Find<QLabel>("Lab_ProjectPath")->text(), LumiMessage(msgProjectPath));
    EXPECT_FALSE(Find("Lab_Ok")->isEnabled());
    // The name field, although named Edt_Account, takes focus once the dialog shows.
    ASSERT_TRUE(WaitUntil([&] { return Find("Edt_Account")->hasFocus(); }));

    Type("Edt_Account", "   ");
    EXPECT_FALSE(Find("Lab_Ok")->isEnabled()) << "blanks are no name";
    // Surrounding blanks are trimmed, so "  Landing page " is saved as "Landing page".
    Type("Edt_Account", "  Landing page ");
    EXPECT_TRUE(Find("Lab_Ok")->isEnabled());
    QTest::mouseClick(Find("Lab_Ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_NewProject") && !ViewManager().Indicator(); }));

    const QString id = PagoraModel().CurrentProject().ID;
    EXPECT_EQ(PagoraModel().CurrentProject().Name, "Landing page");
    ASSERT_NE(PagoraModel().CurrentProject().Parent, nullptr);
    EXPECT_EQ(PagoraModel().CurrentProject().Parent->ID, "set-web");
    EXPECT_EQ(AppOptions().Project()->ProjectID, id);
    EXPECT_EQ(PagoraModel().CurrentPrototype().ID, "");
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), "Landing page");
    // A success notice replaces the upload area for a project that has no prototype yet.
    ASSERT_TRUE(WaitUntil([&] { return Find("Rect_NoUpload")->isVisible(); }));
    EXPECT_EQ(Find<QLabel>("Lab_NoUploadHint")->text(), LumiMessage(msgCreateProjectSuccess));
    // At the service it is the folder's child.
    const nlohmann::json state = State();
    // Walks the top-level apps, their children and their grandchildren. It succeeds only when the
    // new ID is a grandchild under set-web.
    bool inWeb = false;
    for (const auto& app : state["apps"])
        for (const auto& child : app.value("children", nlohmann::json::array()))
            for (const auto& grandchild : child.value("children", nlohmann::json::array()))
                inWeb = inWeb || (child["_id"] == "set-web" && grandchild["_id"] == id.toStdString());
    EXPECT_TRUE(inWeb) << state["apps"].dump();

    // The picker lists it in the folder, not at the top level.
    OpenProjectPicker();
    // The new project appears inside Web. The two back steps then show unchanged Design and
    // top-level rows, so it appears nowhere higher up.
    EXPECT_EQ(Rows(List("Lst_Project")), (QStringList{"< Web", "Landing page", "Shop", LongName}));
    ClickRowAndExpect("Lst_Project", "< Web", DesignRows);
    ClickRowAndExpect("Lst_Project", "< Design", TopRows);
}

TEST_F(Pickers, NewProjectAtTheTopLevelIsAppended) {
    OpenMainView("app-loose");
    OpenProjectPicker();
    QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
    WaitForView<TFrame_NewProject>("Frame_NewProject");
    EXPECT_EQ(Find<TElidedLabel>("Lab_Path")->FullText(), "../");
    Type("Edt_Account", "Neues Projekt");
    // Return submits the dialog just as the OK label does.
    QTest::keyClick(Find("Edt_Account"), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_NewProject") && !ViewManager().Indicator(); }));
    // A top-level project is added at the end of the project list and has no parent.
    EXPECT_EQ(PagoraModel().ProjectList().back()->Name, "Neues Projekt");
    EXPECT_EQ(PagoraModel().CurrentProject().Parent, nullptr);
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), "Neues Projekt");
}

// A refused name sends nothing; a failed creation shows the service's
// message and keeps the dialog; closing it creates nothing.
TEST_F(Pickers, NewProjectFailuresKeepTheDialog) {
    OpenMainView("app-loose");
    OpenProjectPicker();
    QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
    WaitForView<TFrame_NewProject>("Frame_NewProject");
    // The number of top-level apps at the service, for checking afterwards that nothing was
    // created.
    const size_t appsBefore = State()["apps"].size();

    Type("Edt_Account", " \t ");
    // Force-enabling OK lets the dialog's own empty-name check run. It must show an error without
    // sending anything.
    Find("Lab_Ok")->setEnabled(true); // as if it were clickable
    QTest::mouseClick(Find("Lab_Ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ViewManager().ErrorView() != nullptr; }));
    EXPECT_EQ(ErrorText(), LumiMessage(msgEmptyProjectName));
    // Hiding the error and deleting it later dismisses it. The wait confirms that the view manager
    // no longer reports it.
    ViewManager().ErrorView()->hide();
    ViewManager().ErrorView()->deleteLater();
    ASSERT_TRUE(WaitUntil([&] { return ViewManager().ErrorView() == nullptr; }));

    // The fault on the project-creation path carries the message that must then appear in the
    // error view.
    ServicePost("fault?path=/v1/app/&code=3&message=No%20more%20projects%20in%20this%20plan&count=1");
    Type("Edt_Account", "Refused");
    QTest::mouseClick(Find("Lab_Ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ViewManager().ErrorView() != nullptr && !ViewManager().Indicator(); }));
    EXPECT_EQ(ErrorText(), "No more projects in this plan");
    EXPECT_TRUE(Find("Frame_NewProject")->isVisible());
    // A failed creation leaves the current project unchanged.
    EXPECT_EQ(PagoraModel().CurrentProject().ID, "app-loose");

    QTest::mouseClick(Find("Lab_Cancel"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_NewProject"); }));
    EXPECT_EQ(State()["apps"].size(), appsBefore);
    EXPECT_FALSE(Find("Rect_NoUpload")->isVisible()) << "no notice without a new project";
}

// The prototype picker lists the offered prototypes; a choice becomes
// current and is remembered.
TEST_F(Pickers, PrototypePickerChoosesAPrototype) {
    OpenMainView("app-shop", "proto-home");
    OpenPrototypePicker();
    QStringList names;
    for (int i = 0; i < List("Lst_Document")->count(); ++i)
        names << static_cast<TPrototypeItem*>(List("Lst_Document")->item(i))->Text();
    EXPECT_EQ(names, (QStringList{"Home", "Checkout"}));
    EXPECT_FALSE(Find("Lab_NoDocument")->isVisible());
    TVyListBox* list = List("Lst_Document");
    // The second row is Checkout.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_Document"); }));
    EXPECT_EQ(PagoraModel().CurrentPrototype().ID, "proto-checkout");
    EXPECT_EQ(AppOptions().Project()->PrototypeID, "proto-checkout");
    EXPECT_EQ(Find<QLabel>("Lab_CurrentDoc")->text(), "Checkout");
    EXPECT_TRUE(Find("Img_CurrentDoc")->isVisible());
}

TEST_F(Pickers, PrototypePickerAsksForAProjectFirst) {
    // An empty project ID leaves no project chosen.
    OpenMainView("");
    QTest::mouseClick(Find("Rect_Doc"), Qt::LeftButton);
    EXPECT_EQ(ErrorText(), LumiMessage(msgSelectProjectFirst));
    // The message ID also resolves to this English sentence in the language the tests run in.
    EXPECT_EQ(ErrorText(), "Please select a project first.");
    EXPECT_TRUE(IsGone("Frame_Document"));
}

TEST_F(Pickers, PrototypePickerOfAnEmptyProjectSaysSo) {
    OpenMainView("app-loose");
    OpenPrototypePicker();
    EXPECT_EQ(List("Lst_Document")->count(), 0);
    EXPECT_TRUE(Find("Lab_NoDocument")->isVisible());
    EXPECT_EQ(Find<QLabel>("Lab_NoDocument")->text(), LumiMessage(msgNoDocument));
    QTest::mouseClick(Find("Img_Back"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_Document"); }));
}

// The proposed name is the preview's, or the numbered default name for an
// Axure file that was never saved.
TEST_F(Pickers, NewPrototypeProposesAName) {
    OpenMainView("app-mobile");
    const struct {
        bool isDefaultName;
        QString expected;
    } cases[] = {{true, "Prototype4"}, {false, "Shop preview"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The flag is set on the model's current preview directly, without a new export.
        PagoraModel().CurrentPreview.IsDefaultName = c.isDefaultName;
        OpenPrototypePicker();
        QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
        WaitForView<TFrame_NewPrototype>("Frame_NewPrototype");
        EXPECT_TRUE(WaitUntil([&] { return IsGone("Frame_Document"); }));
        EXPECT_EQ(Find<QLineEdit>("Edt_Prototype")->text(), c.expected);
        EXPECT_TRUE(Find("Lab_Ok")->isEnabled());
        EXPECT_TRUE(WaitUntil([&] { return Find("Edt_Prototype")->hasFocus(); }));
        QTest::mouseClick(Find("Img_NewClose"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_NewPrototype"); }));
    }
    // Closing the dialog creates nothing, so Mobile shop keeps three prototypes.
    EXPECT_EQ(PagoraModel().PrototypeList().size(), 3u);
}

TEST_F(Pickers, NewPrototypeEndToEnd) {
    OpenMainView("app-shop", "proto-home");
    OpenPrototypePicker();
    QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
    WaitForView<TFrame_NewPrototype>("Frame_NewPrototype");
    Type("Edt_Prototype", " \t");
    EXPECT_FALSE(Find("Lab_Ok")->isEnabled());
    // Surrounding blanks are trimmed. The symbol and the CJK characters in the middle are kept.
    Type("Edt_Prototype", " Größe & 尺寸 ");
    EXPECT_TRUE(Find("Lab_Ok")->isEnabled());

    // The fault is posted with count=1, and the second OK below succeeds. So it fails only the
    // first creation request, with status 500.
    ServicePost("fault?path=/v1/app/prototype/new-empty-axure&status=500&count=1");
    QTest::mouseClick(Find("Lab_Ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ViewManager().ErrorView() != nullptr && !ViewManager().Indicator(); }));
    EXPECT_FALSE(ErrorText().isEmpty());
    EXPECT_TRUE(Find("Frame_NewPrototype")->isVisible());
    ViewManager().ErrorView()->hide();
    ViewManager().ErrorView()->deleteLater();
    ASSERT_TRUE(WaitUntil([&] { return ViewManager().ErrorView() == nullptr; }));

    // Sending the same name again now creates the prototype.
    QTest::mouseClick(Find("Lab_Ok"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_NewPrototype") && !ViewManager().Indicator(); }));
    const TPagoraPrototype& created = PagoraModel().CurrentPrototype();
    EXPECT_EQ(created.Name, "Größe & 尺寸");
    // The new prototype has the same type and state as the seeded ones.
    EXPECT_EQ(created.PrototypeType, "sub-axure-app");
    EXPECT_EQ(created.State, 0);
    EXPECT_EQ(AppOptions().Project()->PrototypeID, created.ID);
    EXPECT_EQ(PagoraModel().PrototypeList().back()->ID, created.ID);
    EXPECT_EQ(Find<QLabel>("Lab_CurrentDoc")->text(), "Größe & 尺寸");
    ASSERT_TRUE(WaitUntil([&] { return Find("Rect_NoUpload")->isVisible(); }));
    EXPECT_EQ(Find<QLabel>("Lab_NoUploadHint")->text(), LumiMessage(msgCreatePrototypeSuccess));
    bool atService = false;
    const nlohmann::json state = State();
    // The new ID must be listed under app-shop at the service.
    for (const auto& prototype : state["prototypes"]["app-shop"])
        atService = atService || prototype.value("_id", "") == created.ID.toStdString();
    EXPECT_TRUE(atService) << state["prototypes"].dump();
}

// A long name is cut with an ellipsis in its row and in the boxes, and the
// full name is the tooltip.
TEST_F(Pickers, LongNamesAreCutWithTheFullNameAsTooltip) {
    OpenMainView("app-shop");
    OpenProjectPicker();
    TVyListBox* list = List("Lst_Project");
    // The long name's row is found through Rows, which prints it unchanged.
    auto* row = static_cast<TProjectItem*>(list->item(Rows(list).indexOf(LongName)));
    ASSERT_NE(row, nullptr);
    // The shown name ends in U+2026, the horizontal ellipsis.
    EXPECT_TRUE(row->Render()->ShownName().endsWith(QChar(0x2026))) << row->Render()->ShownName().toStdString();
    EXPECT_EQ(row->toolTip(), LongName);
    // Item 1 is Shop, whose short name needs no tooltip.
    EXPECT_TRUE(static_cast<TProjectItem*>(list->item(1))->toolTip().isEmpty()) << "short names have none";
    ClickRow("Lst_Project", LongName);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_Project") && !ViewManager().Indicator(); }));
    auto* box = Find<QLabel>("Lab_CurrentProject");
    EXPECT_TRUE(box->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(box->toolTip(), LongName);
}

using PickersInLanguage = GuiTest::TInEachLanguage<Pickers>;

// Runs once for each language and saves a screenshot of each picker state and dialog.
TEST_P(PickersInLanguage, Screenshots) {
    OpenMainView("app-shop", "proto-home");
    QWidget* window = Window();
    OpenProjectPicker();
    SaveScreenshot(window, GuiTest::Named("picker-project-folder"));
    ClickRowAndExpect("Lst_Project", "< Web", DesignRows);
    SaveScreenshot(window, GuiTest::Named("picker-project-parent-folder"));
    ClickRowAndExpect("Lst_Project", "Empty/", QStringList{"< Empty"});
    SaveScreenshot(window, GuiTest::Named("picker-project-empty-folder"));
    ClickRowAndExpect("Lst_Project", "< Empty", DesignRows);
    ClickRowAndExpect("Lst_Project", "< Design", TopRows);
    SaveScreenshot(window, GuiTest::Named("picker-project-top-level"));
    QTest::mouseClick(Find("Img_Search"), Qt::LeftButton);
    SaveScreenshot(window, GuiTest::Named("picker-search-empty"));
    Type("Edt_Search", "S");
    SaveScreenshot(window, GuiTest::Named("picker-search-results"));
    Type("Edt_Search", "Nothing");
    SaveScreenshot(window, GuiTest::Named("picker-search-no-result"));
    QTest::mouseClick(Find("Img_SearchClose"), Qt::LeftButton);
    QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
    WaitForView<TFrame_NewProject>("Frame_NewProject");
    SaveScreenshot(window, GuiTest::Named("dialog-new-project"));
    Type("Edt_Account", "Landing page");
    SaveScreenshot(window, GuiTest::Named("dialog-new-project-named"));
    QTest::mouseClick(Find("Lab_Cancel"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_NewProject"); }));

    OpenPrototypePicker();
    SaveScreenshot(window, GuiTest::Named("picker-prototype"));
    QTest::mouseClick(Find("Img_New"), Qt::LeftButton);
    WaitForView<TFrame_NewPrototype>("Frame_NewPrototype");
    SaveScreenshot(window, GuiTest::Named("dialog-new-prototype"));
    QTest::mouseClick(Find("Img_NewClose"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_NewPrototype"); }));

    // The deepest folder with its long name, in the project box too.
    OpenProjectPicker();
    // The long-named project has no prototypes, so the prototype picker that follows is empty.
    ClickRow("Lst_Project", LongName);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_Project") && !ViewManager().Indicator(); }));
    OpenPrototypePicker();
    SaveScreenshot(window, GuiTest::Named("picker-prototype-empty"));
    QTest::mouseClick(Find("Img_Back"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return IsGone("Frame_Document"); }));
    SaveScreenshot(window, GuiTest::Named("main-long-project-name"));
}

// Creates one Screenshots instance for each language.
INSTANTIATE_IN_EACH_LANGUAGE(PickersInLanguage);

} // namespace
