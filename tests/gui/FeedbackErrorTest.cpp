// The error overlay and the feedback view. Reports go to the in-process
// service stand-in; message boxes are answered through the message-box hook.
#include "AppFolders/AppFolders.h"
#include "Korvel/HttpUtils.h"
#include "Korvel/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/Error.h"
#include "Views/Form/ViewManager.h"
#include "Views/FreedBack.h"
#include "Views/Indicator.h"
#include "Views/MessageBox.h"
#include "Views/Style.h"
#include "Views/VYControls.h"
#include "Views/VyImage.h"
#include "service-standin/ServiceStandin.h"
#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using TestUtils::WaitUntil;

// The views library is static: its resources are only linked in when named.
static void InitViewResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this helper sits at global
    // scope.
    Q_INIT_RESOURCE(style);
    Q_INIT_RESOURCE(icons);
}

namespace {

// Given to the model in SetUrls and expected in place of %s in the failed-report hint.
const QString SupportEmail = QStringLiteral("help@support.test");

// The window's visible surface as the overlays see it: the alert parent,
// with the window's style sheet and font.
std::unique_ptr<QWidget> NewHost() {
    auto host = std::make_unique<QWidget>();
    // The object name lets the style sheet's rules keyed on it apply, and the white auto-filled
    // background makes grabs and screenshots paint solid white.
    host->setObjectName(QStringLiteral("Rect_Background"));
    host->setStyleSheet(Style::StyleSheet());
    host->setFont(Style::WindowFont());
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::white);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    host->resize(304, 404);
    return host;
}

// Lays out what changed, as the event loop would before the next paint.
void Settle() {
    // Only posted layout requests are delivered, so geometry is final without running timers or
    // replies that tests wait for separately.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Saves the widget at scales 1 and 2, filled with white first, after settling layouts so the image
// shows the final geometry.
void SaveScreenshots(QWidget* widget, const QString& name) {
    Settle();
    QDir().mkpath(PAGORA_SCREENSHOT_DIR);
    for (int scale : {1, 2}) {
        QPixmap pixmap(widget->size() * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::white);
        widget->render(&pixmap);
        const QString file = QStringLiteral("%1/%2@%3x.png").arg(PAGORA_SCREENSHOT_DIR, name).arg(scale);
        EXPECT_TRUE(pixmap.save(file)) << file.toStdString();
    }
}

class ViewsTest : public ::testing::Test {
protected:
    // The language is loaded before any view is built, because views take their texts from
    // LumiMessage. The alert parent is set before any overlay is shown, and the wait for exposure
    // makes visibility and geometry checks meaningful.
    void SetUp() override {
        InitViewResources();
        ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
        FHost = NewHost();
        ViewManager().SetAlertParent(FHost.get());
        FHost->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FHost.get()));
    }
    // The indicator is hidden while its parent still exists; resetting FHost then deletes every
    // overlay and view parented to it.
    void TearDown() override {
        ViewManager().HideIndicator();
        FHost.reset();
    }

    std::unique_ptr<QWidget> FHost;
    // Texts() grows by one entry per message box shown, so tests wait for a box by its size and
    // read its text from the end.
    TMessageBox::TScopedAnswer FAnswers;
};

// ---------------------------------------------------------------- error overlay

using ErrorOverlay = ViewsTest;

// Returns the view ViewManager keeps after showing the message, which is what every later check
// and click uses.
TFrame_Error* ShownError(const QString& message) {
    ViewManager().ShowError(message);
    return ViewManager().ErrorView();
}

TEST_F(ErrorOverlay, ShowsTheMessageOverTheWholeSurface) {
    TFrame_Error* view = ShownError(QStringLiteral("Upload failed."));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), FHost.get());
    // The overlay covers exactly the host's rect and must keep doing so after the host is resized
    // below.
    EXPECT_EQ(view->geometry(), FHost->rect());
    EXPECT_EQ(view->ErrorMessage(), "Upload failed.");
    EXPECT_EQ(view->findChild<QLabel*>("Lab_ErrorHint")->text(), "Upload failed.");
    EXPECT_EQ(view->findChild<TVylabel*>("Lab_ErrorOK")->text(), LumiMessage(msgOK));
    EXPECT_TRUE(view->findChild<QWidget*>("Rect_Error")->isVisible());

    FHost->resize(304, 300);
    EXPECT_EQ(view->geometry(), FHost->rect()) << "follows the surface";
}

TEST_F(ErrorOverlay, OKAndTheCloseImageCloseIt) {
    for (const char* element : {"Lab_ErrorOK", "Img_ErrorClose"}) {
        SCOPED_TRACE(element);
        QPointer<TFrame_Error> view = ShownError(QStringLiteral("Nope"));
        ASSERT_TRUE(view);
        auto* target = view->findChild<QWidget*>(element);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
        // Closing may delete the view later rather than at once, so the QPointer is polled until
        // it turns null.
        ASSERT_TRUE(WaitUntil([&] { return view.isNull(); }));
        EXPECT_EQ(ViewManager().ErrorView(), nullptr);
        EXPECT_TRUE(FHost->findChildren<TFrame_Error*>().isEmpty());
    }
}

TEST_F(ErrorOverlay, ASecondErrorReplacesTheFirst) {
    QPointer<TFrame_Error> first = ShownError(QStringLiteral("first"));
    TFrame_Error* second = ShownError(QStringLiteral("second"));
    // Unlike closing, replacement removes the first overlay synchronously: the pointer is already
    // null, and only the second remains on the host.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(FHost->findChildren<TFrame_Error*>(), QList<TFrame_Error*>{second});
    EXPECT_EQ(second->findChild<QLabel*>("Lab_ErrorHint")->text(), "second");

    QTest::mouseClick(second->findChild<QWidget*>("Lab_ErrorOK"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return ViewManager().ErrorView() == nullptr; }));
    EXPECT_TRUE(FHost->findChildren<TFrame_Error*>().isEmpty());
}

TEST_F(ErrorOverlay, CatchesClicksMeantForTheViewBelow) {
    auto* below = new QPushButton(QStringLiteral("below"), FHost.get());
    below->setGeometry(8, 8, 80, 30);
    below->show();
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
    TFrame_Error* view = ShownError(QStringLiteral("Nope"));
    // childAt at the button's centre must land on a widget of the overlay, which proves the
    // overlay lies above the button.
    QWidget* hit = FHost->childAt(below->geometry().center());
    ASSERT_TRUE(view->isAncestorOf(hit));
    QTest::mouseClick(hit, Qt::LeftButton);
    // The click neither reaches the button below nor closes the overlay.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ViewManager().ErrorView(), view) << "only OK and the close image close it";
}

// Any message can be read in full: the box grows with it, wraps words wider
// than a line, and scrolls what is taller than the surface.
TEST_F(ErrorOverlay, EveryMessageFitsTheBox) {
    // One long path with no blanks, so it can only fit if the view breaks it where no space
    // exists.
    const QString path = QStringLiteral("/home/someone/Documents/prototypes/a-very-long-folder-name-without-blanks/"
                                        "and-another-one/start.html");
    const struct {
        const char* name;
        QString message;
    } cases[] = {
        {"short", QStringLiteral("Nope")},
        {"sentence", QStringLiteral("The prototype could not be uploaded because the connection to the service was "
                                    "interrupted. Please check your network and try again.")},
        {"chinese", QString::fromUtf8("\xe8\xaf\xb7\xe5\x85\x88\xe9\x80\x89\xe6\x8b\xa9\xe4\xb8\x80\xe4\xb8\xaa\xe9"
                                      "\xa1\xb9\xe7\x9b\xae\xe3\x80\x82")
                        .repeated(4)},
        {"unbreakable", path},
        {"taller than the window", QStringLiteral("Line of an error report. ").repeated(60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFrame_Error* view = ShownError(c.message);
        auto* box = view->findChild<QWidget*>("Rect_Error");
        auto* label = view->findChild<QLabel*>("Lab_ErrorHint");
        auto* scroll = view->findChild<QScrollArea*>("Scroll_ErrorHint");
        auto* separator = view->findChild<QWidget*>("Line_ErrorSeparator");
        // Layouts are settled before any geometry is read, otherwise sizes from the previous
        // message would show.
        Settle();
        EXPECT_LT(scroll->geometry().bottom(), separator->geometry().top()) << "the message stays above OK";
        EXPECT_TRUE(view->rect().contains(QRect(box->mapTo(view, QPoint(0, 0)), box->size())));
        // The label's minimum width not exceeding its width means even its longest unbroken run
        // fits on one line.
        EXPECT_LE(label->minimumSizeHint().width(), label->width()) << "no word wider than the line";
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "no line cut off";
        // Only the case taller than the window may have a scrollable range; every other message
        // fits without scrolling.
        const bool scrolls = scroll->verticalScrollBar()->maximum() > 0;
        EXPECT_EQ(scrolls, QString(c.name) == "taller than the window");
        // Once U+200B is removed the text equals the message, so zero-width spaces are the only
        // change the view makes to allow breaks.
        EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), c.message);
    }
}

TEST_F(ErrorOverlay, Screenshots) {
    const struct {
        const char* name;
        QString message;
    } shots[] = {
        {"error-overlay", QStringLiteral("Please select a team first.")},
        {"error-overlay-long", QStringLiteral("The prototype could not be uploaded because the connection to the "
                                              "service was interrupted. Please check your network and try again; "
                                              "if it keeps failing, send us the log from "
                                              "/home/someone/.local/share/PagoraForQX/Logs.")},
        {"error-overlay-chinese", QString::fromUtf8("\xe8\xaf\xb7\xe5\x85\x88\xe9\x80\x89\xe6\x8b\xa9\xe4\xb8\x80"
                                                    "\xe4\xb8\xaa\xe9\xa1\xb9\xe7\x9b\xae\xe3\x80\x82")},
        {"error-overlay-scrolling", QStringLiteral("Line of an error report. ").repeated(60)},
    };
    // Each ShownError replaces the previous overlay, so every screenshot shows exactly one
    // message.
    for (const auto& shot : shots) {
        ShownError(shot.message);
        SaveScreenshots(FHost.get(), shot.name);
    }
}

// ---------------------------------------------------------------- feedback view

class FeedbackView : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // Nobody signed in, and no remembered account that would be.
        FreeUserManager();
        QDir(GetAppDataPath()).removeRecursively();
        // Every URL the model uses points at FStandin, so requests from the view and from sign-in
        // reach it.
        ASSERT_TRUE(FStandin.Start(0));
        const QString base = QString::fromStdString(FStandin.BaseUrl());
        PagoraModel().SetUrls(base, base, base + "/account", base + "/help", base + "/company", SupportEmail);
        FView = new TFrame_Feedback(FHost.get());
        FView->setGeometry(FHost->rect());
        // The close proc records how many boxes had been answered when it ran, which shows whether
        // the view closed and whether that happened after the box.
        FView->SetOnCloseProc([this] { FClosedAfterBoxes.append(FAnswers.Texts().size()); });
        FView->show();
    }
    // FStandin stops only after the views and the host are gone.
    void TearDown() override {
        FreeUserManager();
        ViewsTest::TearDown();
        FStandin.Stop();
    }

    // A missing child records a failure that names it and returns null; T defaults to QWidget.
    template <class T = QWidget> T* Element(const char* name) const {
        T* element = FView->findChild<T*>(name);
        EXPECT_NE(element, nullptr) << name;
        return element;
    }

    // Signs in against FStandin and waits for success; the fail callback fails the test with the
    // service's message.
    void SignIn() {
        bool done = false;
        UserManager().Login(
            "demo@example.com", "demo-pass", [&] { done = true; },
            [&](const QString& message) { FAIL() << message.toStdString(); });
        ASSERT_TRUE(WaitUntil([&] { return done; }));
    }

    // A POST to the stand-in's own control endpoints.
    void StandinPost(const QString& pathAndQuery) {
        auto* request = new Korvel::THttpRequest(QString::fromStdString(FStandin.BaseUrl()) + pathAndQuery);
        request->SetMethod(Korvel::HmPOST);
        request->SetBodyType(Korvel::btFormUrlencoded);
        bool done = false, failed = false;
        request->SetSuccessProc([&](const QString&) { done = true; });
        request->SetFailProc([&](Korvel::THttpError) { done = failed = true; });
        request->Start();
        ASSERT_TRUE(WaitUntil([&] { return done; }));
        ASSERT_FALSE(failed) << pathAndQuery.toStdString();
    }

    // Parses FStandin's state and takes its feedback array, one entry per report it recorded; at()
    // throws if the key is missing.
    nlohmann::json Reports() const { return nlohmann::json::parse(FStandin.StateJson()).at("feedback"); }

    // Submits and waits for the message box that ends it.
    void SubmitAndWaitForTheBox() {
        // The box count is taken before the click, so only a box that comes after the submit ends
        // the wait.
        const auto boxes = FAnswers.Texts().size();
        QTest::mouseClick(Element<QPushButton>("Btn_Submit"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return FAnswers.Texts().size() > boxes; }));
    }

    StandIn::TServiceStandin FStandin;
    TFrame_Feedback* FView = nullptr;
    // For each call of the close proc: how many boxes had been answered by then.
    QList<qsizetype> FClosedAfterBoxes;
};

TEST_F(FeedbackView, ShowsItsTexts) {
    EXPECT_EQ(Element<QLabel>("Lab_ErrorHint")->text(), "Whoops, something went wrong...");
    EXPECT_EQ(Element<QPushButton>("Btn_Submit")->text(), LumiMessage(msgSubmit));
    EXPECT_EQ(Element<QLabel>("Lab_Support")->text(), LumiMessage(msgSupport));
    EXPECT_EQ(Element<QLabel>("Lab_MemoPrompt")->text(), LumiMessage(msgErrorPrompt));
    FView->SetErrorInfo(QStringLiteral("Access violation at address 0"));
    EXPECT_EQ(Element<QPlainTextEdit>("Memo_Info")->toPlainText(), "Access violation at address 0");
}

TEST_F(FeedbackView, FitsTheContentArea) {
    // Height 394 leaves every element inside the view without being squeezed below its minimum
    // size hint.
    FView->resize(304, 394);
    for (const char* name : {"Img_Logo", "Lab_ErrorHint", "Memo_Info", "Btn_Submit", "Lab_Support"}) {
        SCOPED_TRACE(name);
        QWidget* element = Element(name);
        const QRect inView(element->mapTo(FView, QPoint(0, 0)), element->size());
        EXPECT_TRUE(FView->rect().contains(inView));
        EXPECT_GE(element->height(), element->minimumSizeHint().height()) << "not squeezed";
    }
    EXPECT_EQ(Element("Btn_Submit")->height(), 36);
    // The submit button spans the view less a 24-unit margin on each side: 304 - 48 = 256.
    EXPECT_EQ(Element("Btn_Submit")->width(), 304 - 2 * 24);
}

TEST_F(FeedbackView, MemoPromptShowsExactlyWhileTheTrimmedTextIsEmpty) {
    auto* memo = Element<QPlainTextEdit>("Memo_Info");
    auto* prompt = Element<QLabel>("Lab_MemoPrompt");
    const struct {
        QString text;
        bool prompt;
    } cases[] = {{"", true}, {" \t\r\n ", true}, {QString(QChar(0x01)), true}, {"x", false}, {"\n  error\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FView->SetErrorInfo(c.text);
        EXPECT_EQ(prompt->isVisible(), c.prompt);
    }

    FView->SetErrorInfo(QString());
    memo->setFocus();
    // The prompt reacts to typing at once: one key hides it and Backspace brings it back.
    QTest::keyClicks(memo, QStringLiteral("a"));
    EXPECT_FALSE(prompt->isVisible());
    QTest::keyClick(memo, Qt::Key_Backspace);
    EXPECT_TRUE(prompt->isVisible());

    // It lies on the memo's first line, where the typed text starts.
    const QPoint promptAt = prompt->mapTo(memo, QPoint(0, 0));
    // In an empty memo the cursor rect's top left is where typed text starts, and the prompt must
    // sit exactly there.
    EXPECT_EQ(promptAt, memo->viewport()->mapTo(memo, memo->cursorRect().topLeft()));
    EXPECT_TRUE(memo->rect().contains(QRect(promptAt, prompt->size())));
    EXPECT_TRUE(prompt->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach the memo";
}

// The service only sees the fields, not their order: the request shows it.
TEST_F(FeedbackView, ReportFieldsComeInTheirOrder) {
    // A fresh request is built on each call, so signing in between calls changes the fields; the
    // unique_ptr owns the request NewReportRequest returns.
    const auto names = [this] {
        std::unique_ptr<Korvel::THttpRequest> request(FView->NewReportRequest());
        QStringList list;
        for (int i = 0; i < request->GetFormHeader().GetCount(); ++i)
            list << request->GetFormHeader().GetPairs(i).Header;
        // clientversion travels as the only URL parameter, not as a form field.
        EXPECT_EQ(request->GetParameter().GetValue("clientversion"), "1.3.3");
        EXPECT_EQ(request->GetParameter().GetCount(), 1);
        EXPECT_EQ(request->Method(), Korvel::HmPOST);
        EXPECT_EQ(request->GetBodyType(), Korvel::btFormData);
        return list;
    };
    EXPECT_EQ(names(),
              QStringList({"version", "script", "version-display", "screenSize", "language", "error", "system"}));
    SignIn();
    // Signing in adds Email as the second field, and the order of the others stays the same.
    EXPECT_EQ(names(), QStringList({"version", "Email", "script", "version-display", "screenSize", "language", "error",
                                    "system"}));
}

TEST_F(FeedbackView, ReportLanguageIsChineseOnlyForTheChineseLocale) {
    EXPECT_EQ(TFrame_Feedback::ReportLanguage(mslEnglish), "English");
    EXPECT_EQ(TFrame_Feedback::ReportLanguage(mslChinese), "Chinese");
    EXPECT_EQ(TFrame_Feedback::ReportLanguage(mslJapanese), "English");
}

TEST_F(FeedbackView, AcceptedReportIsRecordedAndClosesTheViewAfterTheBox) {
    const QString text = QStringLiteral("\t Access violation at address 0 \n");
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "nobody signed in");
        if (signedIn)
            SignIn();
        FView->SetErrorInfo(text);
        // With this fault the report is held at FStandin until /standin/release, which keeps the
        // busy indicator present while the test checks it.
        StandinPost("/standin/fault?path=/v1/plugin/addLog&hold=1&count=1");
        const auto boxes = FAnswers.Texts().size();
        QTest::mouseClick(Element<QPushButton>("Btn_Submit"), Qt::LeftButton);
        EXPECT_NE(ViewManager().Indicator(), nullptr) << "busy while the report travels";
        ASSERT_TRUE(WaitUntil([&] { return nlohmann::json::parse(FStandin.StateJson()).at("heldRequests") != 0; }));
        StandinPost("/standin/release");
        ASSERT_TRUE(WaitUntil([&] { return FAnswers.Texts().size() > boxes; }));

        EXPECT_EQ(FAnswers.Texts().last(), LumiMessage(msgFeedbackSucceedHint));
        // The close proc ran after the success box, so its recorded count is the box count before
        // the submit plus one.
        EXPECT_EQ(FClosedAfterBoxes.last(), boxes + 1) << "closed once, after the box";
        EXPECT_EQ(ViewManager().Indicator(), nullptr);

        // Reports pile up across loop passes, so the second pass expects two.
        ASSERT_EQ(Reports().size(), size_t(signedIn ? 2 : 1));
        const nlohmann::json report = Reports().back();
        EXPECT_EQ(report.value("clientversion", ""), "1.3.3");
        EXPECT_EQ(report.value("version", ""), "1.3.3");
        EXPECT_EQ(report.value("version-display", ""), "1.3.3");
        EXPECT_EQ(report.contains("Email"), signedIn);
        if (signedIn) {
            EXPECT_EQ(report.value("Email", ""), "demo@example.com");
        }
        // script holds the trimmed text, while error holds the raw text with " \r\n" appended.
        EXPECT_EQ(report.value("script", ""), "Access violation at address 0");
        EXPECT_EQ(report.value("error", ""), (text + " \r\n").toStdString());
        EXPECT_EQ(report.value("language", ""), "English");
        // The screen size is sent as "(width,height)" in plain digits.
        EXPECT_TRUE(QRegularExpression("^\\(\\d+,\\d+\\)$")
                        .match(QString::fromStdString(report.value("screenSize", "")))
                        .hasMatch())
            << report.value("screenSize", "");
        EXPECT_EQ(report.value("system", ""), Korvel::OSInfoText().toStdString());
    }
    // The view closed exactly once per accepted report.
    EXPECT_EQ(FClosedAfterBoxes.size(), 2);
}

TEST_F(FeedbackView, RefusedReportShowsTheServiceMessageAndStays) {
    FView->SetErrorInfo(QStringLiteral("boom"));
    // code=5 with a message makes the service refuse the report; the box must show that message
    // verbatim, and the view stays open with the memo intact.
    StandinPost("/standin/fault?path=/v1/plugin/addLog&code=5&message=Nope");
    SubmitAndWaitForTheBox();
    EXPECT_EQ(FAnswers.Texts(), QStringList{"Nope"});
    EXPECT_TRUE(FClosedAfterBoxes.isEmpty());
    EXPECT_TRUE(FView->isVisible());
    EXPECT_EQ(Element<QPlainTextEdit>("Memo_Info")->toPlainText(), "boom") << "the user may try again";
    EXPECT_EQ(ViewManager().Indicator(), nullptr);
}

TEST_F(FeedbackView, FailedReportNamesTheSupportAddressAndStays) {
    QString expected = LumiMessage(msgFeedbackFailedHint);
    expected.replace("%s", SupportEmail);
    ASSERT_TRUE(expected.contains(SupportEmail));
    // Each fault breaks the report in its own way, and count=1 limits it to that one request;
    // every case must end with the same hint carrying the support address, and the view stays
    // open.
    for (const char* fault : {"status=500", "drop=1", "malformed=1"}) {
        SCOPED_TRACE(fault);
        StandinPost(QStringLiteral("/standin/fault?path=/v1/plugin/addLog&count=1&") + fault);
        SubmitAndWaitForTheBox();
        EXPECT_EQ(FAnswers.Texts().last(), expected);
        EXPECT_EQ(ViewManager().Indicator(), nullptr);
    }
    EXPECT_TRUE(FClosedAfterBoxes.isEmpty());
    EXPECT_TRUE(FView->isVisible());
}

TEST_F(FeedbackView, SupportLinkOpensTheSupportPage) {
    QStringList opened;
    // The hook records what would be launched instead of launching it; it is cleared right after
    // the click so it does not outlive the local list it captures by reference.
    Korvel::SetShellHookForTesting([&](const QString& program, const QStringList&) { opened.append(program); });
    QTest::mouseClick(Element("Lab_Support"), Qt::LeftButton);
    Korvel::SetShellHookForTesting(nullptr);
    EXPECT_EQ(opened, QStringList{PagoraModel().SupportURL()});
}

TEST_F(FeedbackView, Screenshots) {
    // Saves the view both empty and filled, so both states of the memo prompt are captured.
    SaveScreenshots(FHost.get(), "feedback");
    FView->SetErrorInfo(QStringLiteral("Access violation at address 00000000 in module 'PagoraForAxure.exe'. "
                                       "Read of address 00000000."));
    SaveScreenshots(FHost.get(), "feedback-filled");
}

} // namespace
