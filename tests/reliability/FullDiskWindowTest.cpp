// The window when the upload's archive cannot be written, as on a full disk:
// the error overlay says why, the start button comes back, and the cache of
// the last upload stays as it was.
#include "gui/GuiTestSupport.h"

#include "AppFolders/AppFolders.h"
#include "Model/AppOptions.h"
#include "Views/Error.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Main.h"
#include "Views/UploadSuccess.h"
#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"

#include <QPushButton>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// Lowers this process's file-size limit for its lifetime: a write past it
// fails with EFBIG, as a write to a full disk fails with ENOSPC.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FBefore);
        FSignal = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{bytes, FBefore.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FBefore);
        ::signal(SIGXFSZ, FSignal);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FBefore{};
    sighandler_t FSignal = SIG_DFL;
};

class FullDiskWindow : public GuiTest::TWindowTest {
protected:
    void TearDown() override {
        if (FPreview)
            FPreview->Stop();
        TWindowTest::TearDown();
    }

    // The demo account with its last choices and a preview of large images.
    void OpenWithPreview() {
        AppOptions().Team()->TeamID = "team-1";
        AppOptions().Project()->ProjectID = "app-shop";
        AppOptions().Project()->PrototypeID = "proto-home";
        AppOptions().Save();
        FreeAppOptions();
        TestUtils::TSyntheticOptions options;
        options.ImageBytes = 48 * 1024;
        FExport = TestUtils::GenerateSyntheticExport(TestUtils::NewTempDir() + "/Shop", options);
        FPreview = std::make_unique<PreviewStandIn::TPreviewServer>(
            PreviewStandIn::TPreviewServer::TOptions{FExport.Root.toStdString(), "Shop", uint16_t(FPreviewFirstPort)});
        ASSERT_TRUE(FPreview->Start());
        RememberAccount("demo@example.com", "demo-pass");
        OpenWindow();
        ASSERT_TRUE(TestUtils::WaitUntil([&] {
            return FWindow->MainView() && FWindow->MainView()->IsWorkspaceLoaded() && !ViewManager().Indicator() &&
                   Find("Lay_Upload")->isVisible() && Start()->isEnabled();
        }));
    }

    QPushButton* Start() const { return Find<QPushButton>("Btn_Start"); }

    TestUtils::TSyntheticExport FExport;
    std::unique_ptr<PreviewStandIn::TPreviewServer> FPreview;
};

} // namespace

TEST_F(FullDiskWindow, TheErrorOverlaySaysWhyAndTheCacheStays) {
    OpenWithPreview();
    QTest::mouseClick(Start(), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_UploadSuccess*>() != nullptr; }));
    const QByteArray archive = TestUtils::ReadAll(GetUploadZipPath("proto-home"));
    const QByteArray cache = TestUtils::ReadAll(GetPrototypeFilePath());
    ASSERT_FALSE(archive.isEmpty());

    TestUtils::RewriteSyntheticPage(FExport, FExport.PageFiles.at(0), 5);
    {
        const TFileSizeLimit limit(32 * 1024);
        QTest::mouseClick(Start(), Qt::LeftButton);
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return ViewManager().ErrorView() != nullptr; }));
    }
    const QString message = ViewManager().ErrorView()->ErrorMessage();
    EXPECT_TRUE(message.contains("File too large") || message.contains("disk is full")) << message.toStdString();
    GuiTest::SaveScreenshot(Window(), "full_disk_error");
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Start()->isVisible(); }));
    EXPECT_EQ(TestUtils::ReadAll(GetUploadZipPath("proto-home")), archive);
    EXPECT_EQ(TestUtils::ReadAll(GetPrototypeFilePath()), cache);
}
