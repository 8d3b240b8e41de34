#include "gui/GuiTestSupport.h"

#include "Korvel/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/Form/FormMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <httplib.h>

namespace GuiTest {

void UseService(const StandIn::TServiceStandin& service) {
    const QString base = QString::fromStdString(service.BaseUrl());
    PagoraModel().SetUrls(base, base, base + "/account", base + "/help", base + "/company", "support@example.test");
}

void TWindowTest::SetUp() {
    // The same texts, numbers and motion on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setEffectEnabled(Qt::UI_General, false);
    // A fresh application folder: no remembered account, no options.
    TestUtils::UseFreshDataFolder();
    ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
    // Instead of launching anything, each call stores the program and its parameters joined by
    // spaces, so tests compare FOpened with plain strings.
    Korvel::SetShellHookForTesting([this](const QString& program, const QStringList& parameters) {
        FOpened.append((QStringList{program} + parameters).join(' '));
    });
    FPreviewFirstPort = TestUtils::FreePortBlock(10);
    TForm_Main::SetPreviewFirstPort(FPreviewFirstPort);
    StartStandIn();
}

void TWindowTest::TearDown() {
    // The window goes first, so the models below are freed only once no window holds them.
    CloseWindow();
    // Without a window the process-wide objects are the test's: free them.
    FreeUserManager();
    FreePagoraModel();
    if (FService)
        FService->Stop();
    Korvel::SetShellHookForTesting(nullptr);
}

void TWindowTest::StartStandIn(const std::string& seed) {
    StandIn::TServiceStandinOptions options;
    options.Seed = seed;
    StartStandIn(options);
}

void TWindowTest::StartStandIn(const StandIn::TServiceStandinOptions& options) {
    if (FService)
        FService->Stop();
    FService = std::make_unique<StandIn::TServiceStandin>(options);
    ASSERT_TRUE(FService->Start(0));
    UseService(*FService);
}

void TWindowTest::RememberAccount(const QString& email, const QString& password) {
    // Either callback sets done, but only success sets ok, so a refused sign-in ends the wait yet
    // fails the assertion.
    bool done = false;
    bool ok = false;
    UserManager().Login(
        email, password, [&] { ok = done = true; }, [&](const QString&) { done = true; });
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return done; }));
    ASSERT_TRUE(ok);
    FreeUserManager(); // saves the profile as the program does at exit
}

TForm_Main* TWindowTest::OpenWindow() {
    FWindow = std::make_unique<TForm_Main>();
    FWindow->show();
    return FWindow.get();
}

void TWindowTest::CloseWindow() {
    if (!FWindow)
        return;
    FWindow->close();
    FWindow.reset();
    // Deferred deletions of the views run before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window freed the service model; the next test's points it anew.
    if (FService)
        UseService(*FService);
}

QWidget* TWindowTest::Window() const {
    return FWindow.get();
}

void TWindowTest::ServicePost(const std::string& pathAndQuery) {
    httplib::Client client("127.0.0.1", FService->Port());
    const auto result = client.Post("/standin/" + pathAndQuery);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
}

std::string TWindowTest::ServiceState() {
    httplib::Client client("127.0.0.1", FService->Port());
    const auto result = client.Get("/standin/state");
    // A failed request yields an empty string, so searches of the state simply find nothing.
    return result ? result->body : std::string();
}

void UseLanguage(const char* key) {
    ASSERT_TRUE(LanguageManager().SwitchLanguage(QString::fromLatin1(key))) << key;
}

QString Named(const QString& name) {
    const QString language = LanguageManager().CurrentLanguage().LangKey;
    // For example, "login" gives "login-zh-CN" in Simplified Chinese and stays "login" in US
    // English.
    return language == QLatin1String("en-US") ? name : name + QLatin1Char('-') + language;
}

void SaveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(PAGORA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    for (const int scale : {1, 2}) {
        QPixmap pixmap(widget->size() * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(pixmap.save(QStringLiteral("%1/%2@%3x.png").arg(dir, name).arg(scale)));
    }
}

} // namespace GuiTest
