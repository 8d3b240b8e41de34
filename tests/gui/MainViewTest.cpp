// The main upload view in the real window, against the service stand-in and
// a preview server serving a synthetic export: the start button's refusals,
// whole uploads with their stages, the notices, the settings menu and the
// update check.
#include "gui/GuiTestSupport.h"
#include "gui/SmallPreview.h"

#include "AppFolders/AppFolders.h"
#include "Axure/AxureWorker.h"
#include "Korvel/Error.h"
#include "Language/MessageID.h"
#include "Model/AppOptions.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/CheckList.h"
#include "Views/Error.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Main.h"
#include "Views/SelectTeam.h"
#include "Views/Update.h"
#include "Views/UploadSuccess.h"
#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

using GuiTest::TWindowTest;

namespace {

class MainView : public TWindowTest {
protected:
    void TearDown() override {
        // The preview server exists only in tests that called ServePreview; it is stopped before
        // the base tear-down.
        if (FPreview)
            FPreview->Stop();
        TWindowTest::TearDown();
    }

    // The choices a past run left in the options.
    static void Choose(const QString& team, const QString& project, const QString& prototype) {
        AppOptions().Team()->TeamID = team;
        AppOptions().Project()->ProjectID = project;
        AppOptions().Project()->PrototypeID = prototype;
        AppOptions().Save();
        FreeAppOptions();
    }

    // Signs the demo account in and waits until the main view has loaded.
    TFrame_Main* OpenMainView(const QString& email = "demo@example.com", const QString& password = "demo-pass") {
        // The remembered account lets the window sign in by itself when it opens.
        RememberAccount(email, password);
        OpenWindow();
        // A main view alone is not enough; the loads it starts keep the indicator up until they
        // end.
        EXPECT_TRUE(TestUtils::WaitUntil([&] { return FWindow->MainView() && !ViewManager().Indicator(); }));
        return FWindow->MainView();
    }

    // A preview server with a small export on the first searched port: the
    // window finds it, the view takes its port and name.
    void ServePreview() {
        // A null server ends the test here.
        FPreview = GuiTest::ServeSmallPreview(FPreviewFirstPort);
        ASSERT_NE(FPreview, nullptr);
    }

    // The view once the preview is found and the upload area shows.
    TFrame_Main* OpenWithPreview() {
        ServePreview();
        TFrame_Main* view = OpenMainView();
        // The upload area together with a loaded workspace means both the preview and the
        // account's data are in.
        EXPECT_TRUE(TestUtils::WaitUntil([&] { return Find("Lay_Upload")->isVisible() && view->IsWorkspaceLoaded(); }));
        return view;
    }

    // Waits until the restored project and prototype (or preview name) are
    // shown.
    void WaitForChoices(const QString& project, const QString& doc) const {
        ASSERT_TRUE(TestUtils::WaitUntil([&] {
            // On timeout the message prints both labels as they stood.
            return Find<QLabel>("Lab_CurrentProject")->text() == project &&
                   Find<QLabel>("Lab_CurrentDoc")->text() == doc && !ViewManager().Indicator();
        })) << Find<QLabel>("Lab_CurrentProject")->text().toStdString() << " / "
            << Find<QLabel>("Lab_CurrentDoc")->text().toStdString();
    }

    QPushButton* Start() const { return Find<QPushButton>("Btn_Start"); }

    // The indicator is shared by every load, so its going away does not say
    // that the prototypes are in; the start does.
    void WaitForStart() const {
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return Start()->isEnabled(); }));
    }
    // Empty when no error view is shown, so a missing error compares unequal to any message.
    QString ErrorText() const { return ViewManager().ErrorView() ? ViewManager().ErrorView()->ErrorMessage() : ""; }
    // The service's data as JSON, read to see what an upload created or changed.
    nlohmann::json State() { return nlohmann::json::parse(ServiceState()); }

    // Prototypes of the app at the stand-in, by name.
    nlohmann::json PrototypeNamed(const std::string& app, const std::string& name) {
        const nlohmann::json state = State();
        for (const auto& prototype : state["prototypes"][app])
            if (prototype.value("name", "") == name)
                return prototype;
        return nullptr;
    }

    std::unique_ptr<PreviewStandIn::TPreviewServer> FPreview;
};

TEST(MainViewStages, DisplayedPercentageAndText) {
    QWidget host;
    // The view is a child of the host and is destroyed with it.
    auto* view = new TFrame_Main(&host);
    const struct {
        const char* stage;
        int percent;
        QString message;
        int shown;
        QString text;
    } cases[] = {
        {"stage_checking", 0, "", 0, LumiMessage(msgCheckingNeedUpdate)},
        {"stage_checking", 50, "", 15, LumiMessage(msgCheckingNeedUpdate)},
        {"stage_checking", 100, "", 30, LumiMessage(msgCheckingNeedUpdate)},
        {"stage_resource", 0, "", 30, LumiMessage(msgGettingFiles)},
        {"stage_resource", 50, "12/40", 49, "12/40"},
        {"stage_resource", 100, "", 69, LumiMessage(msgGettingFiles)},
        {"stage_upload", 0, "", 70, LumiMessage(msgUploading)},
        {"stage_upload", 50, "", 84, LumiMessage(msgUploading)},
        {"stage_upload", 100, "", 99, LumiMessage(msgUploading)},
        {"stage_polling", 100, "Still working", 99, "Still working"},
        {"stage_polling", 0, "", 99, LumiMessage(msgPollingHint) + "."},
        {"stage_polling", 0, "", 99, LumiMessage(msgPollingHint) + ".."},
        {"stage_polling", 0, "", 99, LumiMessage(msgPollingHint) + "..."},
        {"stage_polling", 0, "", 99, LumiMessage(msgPollingHint) + "."},
    };
    // The rows fit checking on 0–30, gathering files on 30–69 and uploading on 70–99, with
    // fractions dropped. Gathering at 50 gives 30 + 50 × 39 / 100 = 49.5, shown as 49; uploading
    // at 50 gives 70 + 14.5, shown as 84. Polling stays at 99.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + std::to_string(c.percent));
        // A message, when given, replaces the stage text, as "12/40" and "Still working" do.
        // Otherwise polling adds one, two, then three dots and starts over at one, so the view
        // keeps a count between calls.
        const TFrame_Main::TStageDisplay display = view->StageDisplay(c.stage, c.percent, c.message);
        EXPECT_EQ(display.Percent, c.shown);
        EXPECT_EQ(display.Text, c.text);
    }
    // An unknown stage name is an error, not a blank display.
    EXPECT_THROW(view->StageDisplay("stage_unknown", 1, ""), Korvel::Exception);
}

TEST(MainViewStages, TheBarNeverMovesBack) {
    QWidget host;
    auto* view = new TFrame_Main(&host);
    auto* bar = view->findChild<QProgressBar*>("Pgb_Upload");
    auto* hint = view->findChild<QLabel*>("Lab_UploadHint");
    // The hint shows the text, a CR LF and the percentage.
    view->ShowProgress(40, "Uploading...", "stage_upload");
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(hint->text(), "Uploading...\r\n40%");
    // 30 is below the 40 already shown, so neither the bar nor the hint changes, although the
    // stage and text differ.
    view->ShowProgress(30, "Detecting...", "stage_checking");
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(hint->text(), "Uploading...\r\n40%");
    view->ShowProgress(40, "Uploading...", "stage_upload");
    EXPECT_EQ(hint->text(), "Uploading...\r\n40%");
    // Gathering files shows its own counter without the bar.
    view->ShowProgress(35, "3/10", "stage_resource");
    // isHidden rather than isVisible, because the host is never shown and so nothing in it counts
    // as visible.
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(hint->text(), "3/10");
}

TEST_F(MainView, ElementsAndTheirFirstState) {
    OpenMainView();
    // No preview runs: the view says how to start one.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Rect_NoPreview")->isVisible(); }));
    EXPECT_FALSE(Find("Lay_Upload")->isVisible());
    for (const char* name : {"Lay_Controls",      "Img_Setting",        "Img_Refresh",         "Lay_Bottom",
                             "Lab_Version",       "Img_UpdateNormal",   "Img_UpdateImportant", "Lab_Project",
                             "Lay_Center",        "Rect_NoPreview",     "Lay_Upload",          "Txt_ProjectTitile",
                             "Rect_Project",      "Lab_CurrentProject", "Img_CurrentProject",  "Txt_DocTitle",
                             "Rect_Doc",          "Lab_CurrentDoc",     "Img_CurrentDoc",      "Lab_PreviewFileName",
                             "Img_ChangePreview", "Btn_Start",          "Rect_Upload",         "Pgb_Upload",
                             "Lab_UploadHint",    "Lay_Upload_Front",   "Rect_NoUpload",       "Pop_Setting",
                             "Rect_Menu",         "Rect_ChangeTeam",    "Rect_Logout",         "Rect_Tutorial",
                             "Rect_Homepage",     "Rect_Clear"})
        Find(name);
    EXPECT_EQ(Find<QLabel>("Lab_Version")->text(), "1.3.3");
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), LumiMessage(msgSelectProject));
    // Nothing is chosen yet, so the start stays off.
    EXPECT_FALSE(Start()->isEnabled());
    EXPECT_TRUE(Find("Rect_Upload")->isHidden());
    EXPECT_EQ(FWindow->MainView()->Port(), "32767");
    EXPECT_EQ(Find<QLabel>("Lab_Hint")->text(), LumiMessage(msgNoAxurePreview));
}

TEST_F(MainView, RestoredChoicesAreShownAndEnableTheStart) {
    Choose("team-1", "app-shop", "proto-checkout");
    OpenWithPreview();
    WaitForChoices("Shop", "Checkout");
    WaitForStart();
    EXPECT_TRUE(Find("Img_CurrentProject")->isVisible());
    EXPECT_TRUE(Find("Img_CurrentDoc")->isVisible());
    // The view takes the found server's port.
    EXPECT_EQ(FWindow->MainView()->Port(), QString::number(FPreviewFirstPort));
    // The label's %s is filled with the preview's name.
    EXPECT_EQ(Find<QLabel>("Lab_PreviewFileName")->text(),
              QString(LumiMessage(msgPreviewFileName)).replace("%s", "Shop preview"));
}

// The preview may be found while the chosen project's prototypes are still
// on their way; until they are in, the prototype chosen last is not known,
// and a start would create another one under the preview's name. The start
// waits for them.
TEST_F(MainView, StartWaitsForThePrototypesOfTheChosenProject) {
    Choose("team-1", "app-shop", "proto-checkout");
    // The first request for the project's prototypes is held unanswered until "release" is posted.
    ServicePost("fault?path=/v1/app/prototype/all/&hold=1&count=1");
    ServePreview();
    RememberAccount("demo@example.com", "demo-pass");
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] {
        // The workspace is loaded and the preview named while the prototypes are still held.
        return FWindow->MainView() && FWindow->MainView()->IsWorkspaceLoaded() &&
               FWindow->MainView()->FileName() == "Shop preview";
    }));
    // The preview found again, now that the project is known and its
    // prototypes are held.
    QTest::mouseClick(Find("Img_ChangePreview"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !ViewManager().Indicator(); }));
    // The start is still off while the prototypes are held.
    EXPECT_FALSE(Start()->isEnabled());
    // A click anyway must not create a prototype under the preview's name.
    QTest::mouseClick(Start(), Qt::LeftButton);
    EXPECT_TRUE(PrototypeNamed("app-shop", "Shop preview").is_null());

    ServicePost("release");
    WaitForChoices("Shop", "Checkout");
    WaitForStart();
    // Once the list arrives, the restored prototype becomes the current one, and no new one is
    // made.
    EXPECT_EQ(PagoraModel().CurrentPrototype().ID, "proto-checkout");
}

// Three accounts, one per refusal: a user in no team, a user whose only team has no projects, and
// the demo account with nothing chosen. The null seed becomes an empty string for that last case.
TEST_F(MainView, StartRefusesWithoutTeamOrProject) {
    const struct {
        const char* seed;
        const char* email;
        TLumiMessageID expected;
    } cases[] = {
        {R"({"users": [{"id": 1, "email": "a@example.com", "password": "pass-a", "token": "t-a", "teams": []}],
             "teams": [], "apps": [], "prototypes": {}})",
         "a@example.com", msgNoSelectedTeam},
        {R"({"users": [{"id": 1, "email": "a@example.com", "password": "pass-a", "token": "t-a", "teams": ["t1"]}],
             "teams": [{"id": "t1", "name": "Empty team"}], "apps": [], "prototypes": {}})",
         "a@example.com", msgNoProject},
        {nullptr, "demo@example.com", msgNoSelectedProject},
    };
    ServePreview();
    for (const auto& c : cases) {
        SCOPED_TRACE(LumiMessage(c.expected).toStdString());
        // The service restarts with each case's data, so the accounts do not mix.
        StartStandIn(c.seed ? std::string(c.seed) : std::string());
        OpenMainView(c.email, c.email == QString("a@example.com") ? "pass-a" : "demo-pass");
        ASSERT_TRUE(TestUtils::WaitUntil([&] {
            // An account without teams or projects may end in an error view rather than a loaded
            // workspace, so either one ends the wait.
            return Start()->isVisible() && (FWindow->MainView()->IsWorkspaceLoaded() || ViewManager().ErrorView());
        }));
        // An error already on screen must be replaced by the refusal, so the check below sees the
        // new text.
        ViewManager().ShowError("earlier");
        Start()->setEnabled(true); // the refusal does not rely on the disabled button
        QTest::mouseClick(Start(), Qt::LeftButton);
        EXPECT_EQ(ErrorText(), LumiMessage(c.expected));
        // Closing the window and freeing the user manager let the next case sign in from scratch.
        CloseWindow();
        FreeUserManager();
    }
}

TEST_F(MainView, StartWithoutPrototypeOrNameDoesNothing) {
    Choose("team-1", "app-loose", "");
    TFrame_Main* view = OpenWithPreview();
    WaitForChoices("Loose app", "Shop preview");
    // An empty file name leaves nothing to name a new prototype after.
    view->SetFileName("");
    EXPECT_FALSE(Start()->isEnabled());
    Start()->setEnabled(true);
    QTest::mouseClick(Start(), Qt::LeftButton);
    EXPECT_EQ(ViewManager().ErrorView(), nullptr);
    EXPECT_EQ(ViewManager().Indicator(), nullptr);
    // No error, no indicator and no progress area: the click is ignored.
    EXPECT_FALSE(Find("Rect_Upload")->isVisible());
}

// The product's main job: the preview goes up into the chosen prototype, the
// stages show on a bar that never moves back, and the success box links to
// the prototype's page. A second upload of the same preview finds nothing to
// upload and says so in a short notice.
TEST_F(MainView, WholeUploadFromTheWindow) {
    Choose("team-1", "app-shop", "proto-home");
    OpenWithPreview();
    WaitForChoices("Shop", "Home");
    WaitForStart();

    QList<int> barValues;
    // Every value the bar takes is recorded, to check afterwards that it only rises.
    QObject::connect(Find<QProgressBar>("Pgb_Upload"), &QProgressBar::valueChanged,
                     [&](int value) { barValues.append(value); });
    QTest::mouseClick(Start(), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Rect_Upload")->isVisible(); }));
    // The cover over the view is up while the upload runs.
    EXPECT_TRUE(Find("Lay_Upload_Front")->isVisible()) << "the view ignores clicks while uploading";
    EXPECT_FALSE(FWindow->PreviewListener()->Enable()) << "the listener pauses for the upload";

    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_UploadSuccess*>() != nullptr; }));
    EXPECT_TRUE(Start()->isVisible());
    EXPECT_FALSE(Find("Rect_Upload")->isVisible());
    EXPECT_FALSE(Find("Lay_Upload_Front")->isVisible());
    ASSERT_FALSE(barValues.isEmpty());
    // The bar returns to 0 at the end; that last value is left out of the order check.
    EXPECT_EQ(barValues.last(), 0) << "reset at the end";
    barValues.removeLast();
    EXPECT_TRUE(std::is_sorted(barValues.begin(), barValues.end())) << "the bar never moves back";
    // Uploading at 100 shows 99, as StageDisplay maps it, and polling stays there.
    EXPECT_EQ(barValues.last(), 99);
    EXPECT_TRUE(FWindow->PreviewListener()->Enable());
    const auto home = PrototypeNamed("app-shop", "Home");
    ASSERT_FALSE(home.is_null());
    // The prototype at the service now has files.
    EXPECT_FALSE(home["files"].empty()) << home.dump();

    QTest::mouseClick(Window()->findChild<TFrame_UploadSuccess*>()->findChild<QWidget*>("Lab_ViewProject"),
                      Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !FOpened.isEmpty(); }));
    // The link opens the prototype's page under the web site, built from the app and prototype
    // IDs.
    EXPECT_EQ(FOpened.last(), PagoraModel().WebSite() + "/app/app-shop/prototype/proto-home");
    // The success box closes after the link is used.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_UploadSuccess*>() == nullptr; }));

    // The same preview again: nothing has changed, so the view shows a notice instead of
    // uploading, and the notice then hides by itself.
    QTest::mouseClick(Start(), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Rect_NoUpload")->isVisible(); }));
    EXPECT_EQ(Find<QLabel>("Lab_NoUploadHint")->text(), LumiMessage(msgNoNeedUpload));
    EXPECT_EQ(ViewManager().ErrorView(), nullptr);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !Find("Rect_NoUpload")->isVisible(); }));
}

TEST_F(MainView, StartWithoutPrototypeCreatesOneUnderThePreviewName) {
    Choose("team-1", "app-loose", "");
    OpenWithPreview();
    WaitForChoices("Loose app", "Shop preview");
    WaitForStart();
    QTest::mouseClick(Start(), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_UploadSuccess*>() != nullptr; }));
    // With no prototype chosen, the upload creates one named after the preview.
    const auto created = PrototypeNamed("app-loose", "Shop preview");
    ASSERT_FALSE(created.is_null());
    EXPECT_EQ(PagoraModel().CurrentPrototype().ID.toStdString(), created.value("_id", ""));
    // The new prototype becomes the current one and is saved as the project's choice.
    EXPECT_EQ(AppOptions().Project()->PrototypeID, PagoraModel().CurrentPrototype().ID);
    EXPECT_EQ(Find<QLabel>("Lab_CurrentDoc")->text(), "Shop preview");
    EXPECT_TRUE(Find("Img_CurrentDoc")->isVisible());
}

TEST_F(MainView, FailedUploadShowsTheMessageAndBringsTheButtonBack) {
    Choose("team-1", "app-shop", "proto-home");
    OpenWithPreview();
    WaitForChoices("Shop", "Home");
    // The upload request now answers with status 500.
    ServicePost("fault?path=/v1/app/async/prototype/update-axure&status=500");
    QTest::mouseClick(Start(), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return ViewManager().ErrorView() != nullptr; }));
    // The failure brings back the start button and lifts the cover.
    EXPECT_EQ(ErrorText(), LumiMessage(msgUploadFailed));
    EXPECT_TRUE(Start()->isVisible());
    EXPECT_FALSE(Find("Lay_Upload_Front")->isVisible());
}

TEST_F(MainView, SettingsMenuClearsTheCacheAndOpensPages) {
    Choose("team-1", "app-shop", "proto-home");
    TFrame_Main* view = OpenWithPreview();
    WaitForChoices("Shop", "Home");
    // Cache files for the chosen prototype, written so that clearing has something to remove.
    TestUtils::WriteAll(GetUploadZipPath("proto-home"), "full");
    TestUtils::WriteAll(GetPatchZipPath("proto-home"), "patch");

    // Opens the settings menu by calling the handler directly.
    view->Img_SettingClick();
    QWidget* menu = Find("Pop_Setting");
    ASSERT_TRUE(menu->isVisible());
    const QRect image(Find("Img_Setting")->mapToGlobal(QPoint(0, 0)), Find("Img_Setting")->size());
    // QRect::right() is left + width − 1, so the menu's right edge, mapped from x = width, lands
    // one past it.
    EXPECT_EQ(Find("Rect_Menu")->mapToGlobal(QPoint(Find("Rect_Menu")->width(), 0)).x(), image.right() + 1)
        << "the menu's right edge lines up with the image";
    QTest::mouseClick(Find("Rect_Clear"), Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(QFileInfo::exists(GetUploadZipPath("proto-home")));
    EXPECT_FALSE(QFileInfo::exists(GetPatchZipPath("proto-home")));
    // The cache notice reports that clearing succeeded.
    EXPECT_TRUE(Find("Rect_NoUpload")->isVisible());
    EXPECT_EQ(Find<QLabel>("Lab_NoUploadHint")->text(), LumiMessage(msgClearCacheSucceed));

    view->Img_SettingClick();
    QTest::mouseClick(Find("Rect_Tutorial"), Qt::LeftButton);
    view->Img_SettingClick();
    QTest::mouseClick(Find("Rect_Homepage"), Qt::LeftButton);
    // The tutorial and the homepage open in the order they were clicked.
    EXPECT_EQ(FOpened, (QStringList{PagoraModel().TutorialURL(), PagoraModel().Homepage()}));
}

TEST_F(MainView, SwitchTeamLoadsItsProjects) {
    Choose("team-1", "app-shop", "proto-home");
    TFrame_Main* view = OpenWithPreview();
    WaitForChoices("Shop", "Home");
    view->Img_SettingClick();
    QTest::mouseClick(Find("Rect_ChangeTeam"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_SelectTeam*>() != nullptr; }));
    TTeamListItem* second = nullptr;
    // Picks the item for team-2 among the team items in the window.
    for (TTeamListItem* item : Window()->findChildren<TTeamListItem*>())
        if (item->TeamInfo().ID == "team-2")
            second = item;
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] {
        // The dialog gone, no load running and team-2 current together mean the switch has
        // finished.
        return Window()->findChild<TFrame_SelectTeam*>() == nullptr && !ViewManager().Indicator() &&
               PagoraModel().CurrentTeam.ID == "team-2";
    }));
    EXPECT_EQ(AppOptions().Team()->TeamID, "team-2");
    // team-2 has a single project and none is chosen yet, so the start stays off.
    EXPECT_EQ(PagoraModel().ProjectList().size(), 1u);
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), LumiMessage(msgSelectProject));
    EXPECT_FALSE(Start()->isEnabled());
}

TEST_F(MainView, SignOutFromTheMenuShowsTheLoginView) {
    OpenMainView();
    // A dialog the view opened goes with it.
    FWindow->MainView()->Img_SettingClick();
    QTest::mouseClick(Find("Rect_ChangeTeam"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_SelectTeam*>() != nullptr; }));
    FWindow->MainView()->Img_SettingClick();
    QTest::mouseClick(Find("Rect_Logout"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Login") && !FWindow->MainView(); }));
    // No user is current after signing out.
    EXPECT_EQ(UserManager().CurrentUser(), nullptr);
    EXPECT_EQ(Window()->findChild<TFrame_SelectTeam*>(), nullptr);
}

TEST_F(MainView, UpdateMarksFollowTheUpdateCheck) {
    // Worked cases from the update check: 0 stars shows no mark, 1 star the normal mark and 3
    // stars the important one.
    const struct {
        int stars;
        bool normal;
        bool important;
    } cases[] = {{0, false, false}, {1, true, false}, {3, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stars);
        StandIn::TServiceStandinOptions options;
        options.UpdateStars = c.stars;
        StartStandIn(options);
        OpenMainView();
        // With 0 stars no update type comes, so for that case the wait ends at once.
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FWindow->MainView()->UpdateType() != utNone || c.stars == 0; }));
        // Lets pending events run so the marks reflect the update type before they are read.
        QTest::qWait(0);
        EXPECT_EQ(Find("Img_UpdateNormal")->isVisible(), c.normal);
        EXPECT_EQ(Find("Img_UpdateImportant")->isVisible(), c.important);
        CloseWindow();
        FreeUserManager();
    }
}

// A forced update opens the update view at once; once the installer is
// there, the window starts it silently and ends.
TEST_F(MainView, ForcedUpdateInstallsAndEndsTheProgram) {
    StandIn::TServiceStandinOptions options;
    // 5 stars is a forced update.
    options.UpdateStars = 5;
    StartStandIn(options);
    OpenMainView();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_Update*>() != nullptr; }));
    auto* update = Window()->findChild<TFrame_Update*>();
    QTest::mouseClick(update->findChild<QPushButton*>("Btn_Update"), Qt::LeftButton);
    // The window hides once the installer has been started.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !Window()->isVisible(); }));
    ASSERT_FALSE(FOpened.isEmpty());
    EXPECT_TRUE(FOpened.last().endsWith("installer.exe /SILENT")) << FOpened.last().toStdString();
    // Removing " /SILENT" leaves the installer's path, which must exist on disk.
    EXPECT_TRUE(QFileInfo::exists(FOpened.last().chopped(QString(" /SILENT").size())));
}

TEST_F(MainView, PreviewStartedLaterIsNoticed) {
    OpenMainView();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Rect_NoPreview")->isVisible(); }));
    // The server starts after the view has said that no preview runs.
    ServePreview();
    // The listener's next probe finds it; the view switches to the upload area.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Lay_Upload")->isVisible(); }));
    EXPECT_FALSE(Find("Rect_NoPreview")->isVisible());
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FWindow->MainView()->FileName() == "Shop preview"; }));
    // A single preview is taken without offering a list.
    EXPECT_TRUE(Window()->findChildren<TFrame_CheckList*>().isEmpty());
}

TEST_F(MainView, TwoPreviewsAreOfferedAndThePickTakesPortAndName) {
    ServePreview();
    const QString root = TestUtils::NewTempDir() + "/Second";
    TestUtils::GenerateSyntheticExport(root, {});
    // A second export, served three ports above the first.
    PreviewStandIn::TPreviewServer second({root.toStdString(), "Second prototype", uint16_t(FPreviewFirstPort + 3)});
    ASSERT_TRUE(second.Start());
    TFrame_Main* view = OpenMainView();
    // Two servers are found, so the view offers a list to pick from.
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !Window()->findChildren<TCheckListItem*>().isEmpty(); }));
    TCheckListItem* pick = nullptr;
    for (TCheckListItem* item : Window()->findChildren<TCheckListItem*>())
        if (item->PreviewInfo().Port == FPreviewFirstPort + 3)
            pick = item;
    ASSERT_NE(pick, nullptr);
    QTest::mouseClick(pick, Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChildren<TFrame_CheckList*>().isEmpty(); }));
    EXPECT_EQ(view->Port(), QString::number(FPreviewFirstPort + 3));
    EXPECT_EQ(view->FileName(), "Second prototype");
    EXPECT_EQ(PagoraModel().CurrentPreview.Port, FPreviewFirstPort + 3);
    // The listener now probes the picked server's document.
    EXPECT_EQ(FWindow->PreviewListener()->URL(),
              QString("http://127.0.0.1:%1/data/document.js").arg(FPreviewFirstPort + 3));
    // This server is local to the test, not the fixture's, so it is stopped here.
    second.Stop();
}

TEST_F(MainView, ChoosingAProjectClearsThePrototype) {
    Choose("team-1", "app-shop", "proto-home");
    TFrame_Main* view = OpenWithPreview();
    WaitForChoices("Shop", "Home");
    view->SetFileName("");
    // Choosing another project clears the prototype and saves the project at once.
    view->SelectProject(PagoraModel().FindProject("app-loose"));
    EXPECT_EQ(PagoraModel().CurrentPrototype().ID, "");
    EXPECT_EQ(AppOptions().Project()->ProjectID, "app-loose");
    EXPECT_FALSE(Start()->isEnabled());
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !ViewManager().Indicator(); }));
    EXPECT_FALSE(Start()->isEnabled()) << "the loose app has no prototype and there is no name";
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), "Loose app");
    // A name is enough to start, since the upload then creates a prototype under it.
    view->SetFileName("New one");
    WaitForStart();
}

TEST_F(MainView, ClearCacheWithoutPrototypeStillReportsSuccess) {
    Choose("team-1", "app-loose", "");
    TFrame_Main* view = OpenWithPreview();
    view->Img_SettingClick();
    // With no prototype there are no cache paths to remove, yet the success notice still shows.
    QTest::mouseClick(Find("Rect_Clear"), Qt::LeftButton);
    EXPECT_TRUE(Find("Rect_NoUpload")->isVisible());
    EXPECT_EQ(Find<QLabel>("Lab_NoUploadHint")->text(), LumiMessage(msgClearCacheSucceed));
}

} // namespace
