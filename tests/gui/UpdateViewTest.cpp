// The update view over the real window, downloading the installer that the
// in-process service stand-in serves. Held, failing and dropped downloads
// come from the stand-in's faults.
#include "gui/GuiTestSupport.h"

#include "AppFolders/AppFolders.h"
#include "Korvel/Threads.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Views/Error.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Overlay.h"
#include "Views/Update.h"
#include "Views/VyImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <httplib.h>
#include <nlohmann/json.hpp>

using GuiTest::TWindowTest;
using TestUtils::WaitUntil;

namespace {

// Every test expects the download saved under this name, the last segment of the path InstallerURL
// builds, so a finished download lands at InstallerPath.
const QString InstallerName = QStringLiteral("installer.exe");

QString InstallerPath() {
    // Joined with the platform separator so it equals, as a plain string, the path the view
    // reports through its completion callback and through SavePath.
    return GetUpdatePath() + QDir::separator() + InstallerName;
}

// Everything in the update folder, temporary files of a download included.
QStringList UpdateFolderFiles() {
    // Hidden files are listed too, so a download's temporary file still shows up even when it is
    // hidden; tests expect this list to be empty after a failure or cancel, and to hold only
    // InstallerName after a success.
    return QDir(GetUpdatePath()).entryList(QDir::Files | QDir::Hidden);
}

// Every worker thread of the program has ended. Starting a thread joins
// the finished ones; the one started here is counted until the next start.
bool AllWorkersEnded() {
    // This is polled through WaitUntil, and each call starts another empty thread. So the count
    // never drops to zero, and a count of one means only this probe's own thread is left.
    Korvel::RunOnNewThread([] {});
    return Korvel::TThreadRegistry::Default().ThreadCount() <= 1;
}

// Lays out what changed, as the event loop would before the next paint.
void Settle() {
    // Only pending layout requests are delivered, not other posted events, so geometry is current
    // for a screenshot without running any queued download callbacks early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Each test gets a freshly opened window and an update view overlaid on the alert parent. The
// view's cancel, close and completion callbacks only record into the counters below, so tests
// assert on what the window would have been told.
class UpdateView : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        // The view is added only once the login frame exists and no indicator shows, so the window
        // has finished its start-up steps first.
        ASSERT_TRUE(WaitUntil([&] { return FindOrNull("Frame_Login") && !ViewManager().Indicator(); }));
        // FView is a QPointer, so it reads null once the view is deleted, as
        // DestroyingTheViewDuringADownloadIsSafe does mid-download.
        FView = new TFrame_Update(Window());
        AttachOverlay(FView, ViewManager().AlertParent());
        FView->SetOnCancel([this] { ++FCancelled; });
        FView->SetOnClose([this] { ++FClosed; });
        // Each report appends, so a download reported twice shows as two paths in FCompleted
        // rather than one.
        FView->SetOnDownloadComplete([this](const QString& path) {
            FCompleted.append(path);
            // What the window sees when it is told.
            FProgressAtCompletion = Progress()->text();
            FBarAtCompletion = Bar()->value();
        });
    }
    void TearDown() override {
        if (FService) { // nothing stays held for the next test
            ServicePost("fault/clear");
            ServicePost("release");
        }
        TWindowTest::TearDown();
    }

    // The suffix is appended verbatim: "?version=1.4.0&channel=stable" gives BaseUrl plus
    // "/download/installer.exe?version=1.4.0&channel=stable".
    std::string InstallerURL(const std::string& suffix = {}) const {
        return FService->BaseUrl() + "/download/installer.exe" + suffix;
    }
    void UseInstallerURL(const std::string& suffix = {}) { FView->SetURL(QString::fromStdString(InstallerURL(suffix))); }
    QByteArray ServedInstaller() const {
        httplib::Client client("127.0.0.1", FService->Port());
        const auto result = client.Get("/download/installer.exe");
        EXPECT_TRUE(result && result->status == 200);
        return result ? QByteArray::fromStdString(result->body) : QByteArray();
    }
    // Reads -1 when the state lacks the key, so a missing count never equals the 0 or 1 that the
    // waits look for.
    int HeldRequests() { return nlohmann::json::parse(ServiceState()).value("heldRequests", -1); }
    // A download that has reached the stand-in and waits there.
    void WaitForHeldDownload() { ASSERT_TRUE(WaitUntil([&] { return HeldRequests() == 1; })); }

    // Looks the element up by object name among the view's descendants. A missing element, or one
    // of another type than T, records a non-fatal failure naming it and returns null.
    template <class T = QWidget> T* Part(const char* name) const {
        T* widget = FView->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no element named " << name;
        return widget;
    }
    QLabel* Progress() const { return Part<QLabel>("Txt_Progress"); }
    QProgressBar* Bar() const { return Part<QProgressBar>("Pb_Download"); }
    // The two panels must be exclusive: if both are visible, or both hidden, both this check and
    // DownloadPanelShown are false.
    bool ForcePanelShown() const { return Part("Lay_Force")->isVisible() && !Part("Lay_Download")->isVisible(); }
    bool DownloadPanelShown() const { return Part("Lay_Download")->isVisible() && !Part("Lay_Force")->isVisible(); }
    // QTest clicks the widget's centre and delivers the events directly, so tests read counters
    // and panels right after Click without waiting.
    void Click(const char* name) { QTest::mouseClick(Part(name), Qt::LeftButton); }
    QString ShownError() const {
        // ErrorView is null while no error is shown, which reads as an empty message.
        TFrame_Error* error = ViewManager().ErrorView();
        return error ? error->ErrorMessage() : QString();
    }

    QPointer<TFrame_Update> FView;
    int FCancelled = 0;
    int FClosed = 0;
    QStringList FCompleted;
    QString FProgressAtCompletion;
    // Stays -1 until a completion is seen, which no bar value from 0 to 100 can match.
    int FBarAtCompletion = -1;
};

TEST_F(UpdateView, ElementsAndTheirTexts) {
    EXPECT_EQ(FView->geometry(), ViewManager().AlertParent()->rect()) << "covers the whole window";
    EXPECT_EQ(Progress()->text(), "0%");
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_EQ(Part<QLabel>("Txt_Download")->text(), "Downloading...\r\nIt will install when done");
    EXPECT_EQ(Part<QLabel>("Txt_Update")->text(), "Please install the latest\r\nversion to continue");
    EXPECT_EQ(Part<QPushButton>("Btn_Cancel")->text(), "Cancel");
    EXPECT_EQ(Part<QPushButton>("Btn_Update")->text(), "Update now");
    EXPECT_EQ(Part<QPushButton>("Btn_Update")->property("styleName").toString(), "redbuttonstyle");
    EXPECT_EQ(Part<QPushButton>("Btn_Cancel")->property("styleName").toString(), "redbuttonstyle");
    EXPECT_EQ(Part("Img_Close")->cursor().shape(), Qt::PointingHandCursor);
    // Called only for its lookup check: Part fails the test if Img_Update is missing or is not a
    // TVyImage.
    Part<TVyImage>("Img_Update");
    Part("Rect_Background");
}

// A view made while Chinese is loaded says what the Chinese table says.
TEST_F(UpdateView, TextsComeFromTheLoadedLanguage) {
    // The view reads its texts when it is constructed. Switching back to en-US before the checks
    // therefore leaves this view's texts Chinese, and restores the language for other tests.
    ASSERT_TRUE(LanguageManager().SwitchLanguage("zh-CN"));
    TFrame_Update chinese(Window());
    ASSERT_TRUE(LanguageManager().SwitchLanguage("en-US"));
    EXPECT_EQ(chinese.findChild<QLabel*>("Txt_Download")->text(), QStringLiteral("正在下载\r\n完成后将自动安装"));
    EXPECT_EQ(chinese.findChild<QLabel*>("Txt_Update")->text(), QStringLiteral("请安装最新版本插件后\r\n再继续使用"));
    EXPECT_EQ(chinese.findChild<QPushButton*>("Btn_Cancel")->text(), QStringLiteral("取消"));
    EXPECT_EQ(chinese.findChild<QPushButton*>("Btn_Update")->text(), QStringLiteral("立即更新"));
}

TEST_F(UpdateView, UpdateTypeChoosesThePanel) {
    // utForce is the only type that shows the force panel; every other type, utNone and utError
    // included, shows the download panel.
    const struct {
        TPluginUpdateType type;
        bool force;
    } cases[] = {{utForce, true}, {utNoraml, false}, {utImportant, false}, {utNone, false}, {utError, false}};
    for (const auto& c : cases) {
        FView->SetUpdateType(c.type);
        EXPECT_EQ(ForcePanelShown(), c.force) << c.type;
        EXPECT_EQ(DownloadPanelShown(), !c.force) << c.type;
    }
}

// A query string is no part of the file name.
TEST_F(UpdateView, NormalUpdateDownloadsTheInstallerAndReportsItsPath) {
    const QByteArray served = ServedInstaller();
    for (const std::string suffix : {"", "?version=1.4.0&channel=stable"}) {
        SCOPED_TRACE(suffix);
        // The folder is cleared so the previous pass's installer is not reused: an installer
        // already present completes without any download.
        QDir(GetUpdatePath()).removeRecursively();
        FCompleted.clear();
        FView->SetUpdateType(utNoraml);
        UseInstallerURL(suffix);
        FView->StartDownload();
        EXPECT_TRUE(FView->IsDownloading());
        ASSERT_TRUE(WaitUntil([&] { return !FCompleted.isEmpty(); }));

        EXPECT_EQ(FCompleted, QStringList{InstallerPath()});
        EXPECT_EQ(FView->SavePath(), InstallerPath());
        EXPECT_EQ(TestUtils::ReadAll(InstallerPath()), served);
        EXPECT_EQ(FProgressAtCompletion, "100%");
        EXPECT_EQ(FBarAtCompletion, 100);
        EXPECT_FALSE(FView->IsDownloading());
        EXPECT_TRUE(DownloadPanelShown());
        EXPECT_EQ(FCancelled + FClosed, 0);
        EXPECT_TRUE(ShownError().isEmpty());
        // Waiting for the worker to end first means its temporary files must be gone, leaving only
        // the installer in the folder.
        ASSERT_TRUE(WaitUntil(AllWorkersEnded));
        EXPECT_EQ(UpdateFolderFiles(), QStringList{InstallerName});
    }
}

// The hold would keep any download from finishing.
TEST_F(UpdateView, InstallerAlreadyInTheUpdateFolderIsUsedWithoutDownloading) {
    ASSERT_TRUE(QDir().mkpath(GetUpdatePath()));
    TestUtils::WriteAll(InstallerPath(), "an earlier download");
    ServicePost("fault?path=/download/&hold=1");
    FView->SetUpdateType(utForce);
    UseInstallerURL();

    Click("Btn_Update");

    // Checked with no wait: an installer already in the update folder is reported during the click
    // itself.
    EXPECT_EQ(FCompleted, QStringList{InstallerPath()});
    EXPECT_FALSE(FView->IsDownloading());
    EXPECT_EQ(HeldRequests(), 0);
    EXPECT_EQ(TestUtils::ReadAll(InstallerPath()), "an earlier download");
}

TEST_F(UpdateView, CancellingAForcedUpdateReturnsToItsPanelAndUpdateStartsAfresh) {
    // count=1 holds only the first request, so the second Update click below downloads normally.
    ServicePost("fault?path=/download/&hold=1&count=1");
    FView->SetUpdateType(utForce);
    UseInstallerURL();
    ASSERT_TRUE(ForcePanelShown());

    Click("Btn_Update");
    EXPECT_TRUE(DownloadPanelShown());
    WaitForHeldDownload();

    Click("Btn_Cancel");
    EXPECT_TRUE(ForcePanelShown());
    EXPECT_FALSE(FView->IsDownloading());
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_EQ(FCancelled + FClosed, 0) << "a forced update stays";
    ServicePost("release"); // the cancelled transfer ends without a word
    // Waiting for both conditions means the cancelled transfer's thread has finished before the
    // folder is searched for leftovers.
    ASSERT_TRUE(WaitUntil([&] { return HeldRequests() == 0 && AllWorkersEnded(); }));
    EXPECT_TRUE(UpdateFolderFiles().isEmpty()) << UpdateFolderFiles().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(InstallerPath()));

    Click("Btn_Update");
    EXPECT_TRUE(DownloadPanelShown());
    // A fresh start resets the progress text, even though the cancelled transfer never reported
    // any.
    EXPECT_EQ(Progress()->text(), "0%");
    ASSERT_TRUE(WaitUntil([&] { return !FCompleted.isEmpty(); }));
    EXPECT_EQ(FCompleted, QStringList{InstallerPath()});
    EXPECT_EQ(FProgressAtCompletion, "100%");
    EXPECT_EQ(TestUtils::ReadAll(InstallerPath()), ServedInstaller());
    EXPECT_TRUE(ShownError().isEmpty());
}

TEST_F(UpdateView, CancellingANormalUpdateCancelsTheDownloadAndGivesUp) {
    // No count: every request to /download/ is held until released.
    ServicePost("fault?path=/download/&hold=1");
    FView->SetUpdateType(utImportant);
    UseInstallerURL();
    FView->StartDownload();
    WaitForHeldDownload();

    Click("Btn_Cancel");
    // Unlike a forced update, cancelling a non-forced one reports to the window exactly once.
    EXPECT_EQ(FCancelled, 1);
    EXPECT_FALSE(FView->IsDownloading());
    ServicePost("release");
    ASSERT_TRUE(WaitUntil([&] { return HeldRequests() == 0 && AllWorkersEnded(); }));
    EXPECT_TRUE(UpdateFolderFiles().isEmpty()) << UpdateFolderFiles().join(' ').toStdString();
    EXPECT_TRUE(FCompleted.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(InstallerPath()));
}

TEST_F(UpdateView, CloseImageCancelsANormalUpdateAndClosesAForcedOne) {
    const struct {
        TPluginUpdateType type;
        int cancelled;
        int closed;
    } cases[] = {{utNoraml, 1, 0}, {utImportant, 1, 0}, {utForce, 0, 1}};
    for (const auto& c : cases) {
        // The same view serves all cases, so the counters start from zero each time.
        FCancelled = FClosed = 0;
        FView->SetUpdateType(c.type);
        Click("Img_Close");
        EXPECT_EQ(FCancelled, c.cancelled) << c.type;
        EXPECT_EQ(FClosed, c.closed) << c.type;
    }
}

TEST_F(UpdateView, WithoutAnAddressTheUpdateButtonDoesNothing) {
    FView->SetUpdateType(utForce);
    FView->SetURL(QString());

    Click("Btn_Update");
    // Neither the button nor a direct StartDownload does anything without an address, not even
    // create the update folder.
    FView->StartDownload();

    EXPECT_TRUE(ForcePanelShown());
    EXPECT_FALSE(FView->IsDownloading());
    EXPECT_TRUE(FView->SavePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(GetUpdatePath()));
    EXPECT_EQ(FCancelled + FClosed + FCompleted.size(), 0);
    EXPECT_TRUE(ShownError().isEmpty());
}

// The user is told; a forced update can be tried again from its panel, any
// other is over. Nothing half-written stays under the installer's name.
TEST_F(UpdateView, FailedDownloadIsReportedAndLeavesNoInstaller) {
    const struct {
        const char* fault;
        TPluginUpdateType type;
    } cases[] = {{"status=500", utForce}, {"drop=1", utForce}, {"status=500", utNoraml}, {"drop=1", utImportant}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " type " + std::to_string(c.type));
        // The previous case's error view is removed so the wait sees this case's error; on the
        // first pass ErrorView is null and deleting it does nothing.
        delete ViewManager().ErrorView();
        FCancelled = 0;
        ServicePost(std::string("fault?path=/download/&") + c.fault);
        FView->SetUpdateType(c.type);
        UseInstallerURL();

        FView->StartDownload();
        ASSERT_TRUE(WaitUntil([&] { return !ShownError().isEmpty(); }));

        EXPECT_EQ(ShownError(), LumiMessage(msgUpdateDownloadFailed));
        // Rules out both sides being empty, which would let the check above pass without any error
        // shown.
        EXPECT_FALSE(LumiMessage(msgUpdateDownloadFailed).isEmpty());
        EXPECT_FALSE(FView->IsDownloading());
        EXPECT_EQ(Bar()->value(), 0);
        EXPECT_TRUE(FCompleted.isEmpty());
        EXPECT_EQ(ForcePanelShown(), c.type == utForce);
        // A non-forced failure also gives up the update, reporting one cancel; a forced one
        // reports none.
        EXPECT_EQ(FCancelled, c.type == utForce ? 0 : 1);
        ASSERT_TRUE(WaitUntil(AllWorkersEnded));
        EXPECT_TRUE(UpdateFolderFiles().isEmpty()) << UpdateFolderFiles().join(' ').toStdString();
    }
}

TEST_F(UpdateView, FailedForcedUpdateCanBeTriedAgain) {
    // count=1 fails only the first attempt, so the retry reaches the real installer.
    ServicePost("fault?path=/download/&status=500&count=1");
    FView->SetUpdateType(utForce);
    UseInstallerURL();
    Click("Btn_Update");
    ASSERT_TRUE(WaitUntil([&] { return !ShownError().isEmpty(); }));
    ASSERT_TRUE(ForcePanelShown());

    Click("Btn_Update");
    ASSERT_TRUE(WaitUntil([&] { return !FCompleted.isEmpty(); }));
    EXPECT_EQ(TestUtils::ReadAll(InstallerPath()), ServedInstaller());
}

// No callback into the destroyed view, and the transfer's thread ends.
TEST_F(UpdateView, DestroyingTheViewDuringADownloadIsSafe) {
    ServicePost("fault?path=/download/&hold=1");
    FView->SetUpdateType(utNoraml);
    UseInstallerURL();
    FView->StartDownload();
    WaitForHeldDownload();

    // Deleting through the QPointer leaves FView null, so nothing below or in teardown touches the
    // view.
    delete FView.data();
    ServicePost("release");

    ASSERT_TRUE(WaitUntil([&] { return HeldRequests() == 0 && AllWorkersEnded(); }));
    // Delivers anything the ended worker posted, so a callback aimed at the deleted view would
    // show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(FCompleted.isEmpty());
    EXPECT_EQ(FCancelled + FClosed, 0);
    EXPECT_TRUE(ShownError().isEmpty());
    EXPECT_TRUE(UpdateFolderFiles().isEmpty()) << UpdateFolderFiles().join(' ').toStdString();
}

TEST(UpdateInstallerName, IsTheLastSegmentOfTheAddress) {
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://download.example/pagora/Setup_1.4.0.exe", "Setup_1.4.0.exe"},
        {"https://download.example/get/setup.exe?token=a/b&v=2", "setup.exe"},
        {"https://download.example/setup.exe#latest", "setup.exe"},
        {"https://download.example/dir\\setup%20v2.exe", "setup%20v2.exe"},
        {"C:setup.exe", "setup.exe"},
        {"https://download.example/pagora/", ""},
        {"https://download.example/pagora/..", ""},
        {"https://download.example/.", ""},
    };
    // Per the table: query and fragment are dropped, a backslash separates segments, percent
    // escapes stay, a "C:" prefix is dropped, and a trailing slash, "." or ".." gives an empty
    // name.
    for (const auto& c : cases)
        EXPECT_EQ(TFrame_Update::InstallerFileName(QString::fromUtf8(c.url)), QString::fromUtf8(c.name)) << c.url;
}

TEST_F(UpdateView, AddressWithoutAFileNameIsReportedAsAFailure) {
    FView->SetUpdateType(utForce);
    FView->SetURL(QString::fromStdString(FService->BaseUrl() + "/download/"));
    // The error is checked with no wait: an address with no file name fails during the click,
    // before any request is made.
    Click("Btn_Update");
    EXPECT_EQ(ShownError(), LumiMessage(msgUpdateDownloadFailed));
    EXPECT_TRUE(ForcePanelShown());
    EXPECT_FALSE(FView->IsDownloading());
    EXPECT_TRUE(FCompleted.isEmpty());
}

TEST_F(UpdateView, Screenshots) {
    FView->SetUpdateType(utForce);
    Settle();
    GuiTest::SaveScreenshot(Window(), "update-force");

    ServicePost("fault?path=/download/&hold=1");
    UseInstallerURL();
    Click("Btn_Update");
    WaitForHeldDownload();
    // A transfer half way through, as its progress callback would show it.
    Bar()->setValue(42);
    Progress()->setText("42%");
    Settle();
    GuiTest::SaveScreenshot(Window(), "update-downloading");

    // The 500 fault is set before the held request is released, so the retry after Cancel fails
    // and the error screen can be captured.
    ServicePost("fault?path=/download/&status=500");
    Click("Btn_Cancel");
    ServicePost("release");
    Click("Btn_Update");
    ASSERT_TRUE(WaitUntil([&] { return !ShownError().isEmpty(); }));
    Settle();
    GuiTest::SaveScreenshot(Window(), "update-failed");
}

} // namespace
