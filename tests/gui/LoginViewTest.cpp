// The login view in the real window, against the service stand-in: the
// input check, the service's answers, Enter, prompts, focus and links.
#include "gui/GuiTestSupport.h"

#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Login.h"
#include "Views/Main.h"
#include "Views/VYControls.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using GuiTest::TWindowTest;

namespace {

// Must match the message in the failure set up in InputCheck, where its spaces are sent as %20.
const QString ServiceRefusal = "Refused by the stand-in";

class LoginView : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        // Waits until the login frame is there and no load indicator remains.
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Login") && !ViewManager().Indicator(); }));
    }

    // Both edits are cleared first, so every case starts from empty fields.
    void Type(const QString& account, const QString& password) {
        Account()->clear();
        Password()->clear();
        QTest::keyClicks(Account(), account);
        QTest::keyClicks(Password(), password);
    }
    void ClickLogin() { QTest::mouseClick(Find<QPushButton>("Btn_Login"), Qt::LeftButton); }

    // The hint once the sign-in attempt has ended.
    QString HintAfterAttempt() {
        // An attempt that reaches the service shows an indicator until the answer comes, so the
        // hint is read only once that indicator has gone.
        EXPECT_TRUE(TestUtils::WaitUntil([&] { return Hint()->isVisible() && !ViewManager().Indicator(); }));
        return Hint()->text();
    }

    QLineEdit* Account() const { return Find<QLineEdit>("Edt_Account"); }
    QLineEdit* Password() const { return Find<QLineEdit>("Edt_Password"); }
    QLabel* Hint() const { return Find<QLabel>("Lab_LoginHint"); }
    // Signed in means the window now has a main view.
    bool SignedIn() const { return FWindow->MainView() != nullptr; }
};

TEST_F(LoginView, ElementsAndTexts) {
    EXPECT_EQ(Find<QPushButton>("Btn_Login")->text(), LumiMessage(msgLogin));
    EXPECT_EQ(Find<QLabel>("Txt_AccountPrompt")->text(), LumiMessage(msgLoginAccountPromt));
    EXPECT_EQ(Find<QLabel>("Txt_PasswordPromt")->text(), LumiMessage(msgPassword));
    EXPECT_EQ(Find<QLabel>("Lab_Register")->text(), LumiMessage(msgLoginRegister));
    EXPECT_EQ(Find<QLabel>("Lab_ForgotPassword")->text(), LumiMessage(msgLoginForgotPassword));
    EXPECT_EQ(Find<QLabel>("Lab_Tutorial")->text(), LumiMessage(msgLoginViewTutorial));
    EXPECT_EQ(Password()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Hint()->isVisible());
    for (const char* name : {"Rect_Background", "Lay_Logo", "Img_Logo", "Lay_Bottom"})
        Find(name);
}

// Accounts and passwords that pass the check reach the service, which
// refuses them here with its own text; the others never leave the view.
TEST_F(LoginView, InputCheck) {
    // 38 letters plus the 12 of "@example.com" make exactly 50, the longest account accepted; one
    // more letter is refused.
    const QString at50 = QString(38, 'a') + "@example.com";
    ASSERT_EQ(at50.length(), 50);
    const struct {
        QString account;
        QString password;
        bool sent;
    } cases[] = {
        {"designer@example.com", "secret1", true},
        {at50, "secret1", true},
        {"a" + at50, "secret1", false}, // 51 characters
        {"first.last@sub.example.org", "secret1", true},
        {"\"quoted name\"@example.com", "secret1", true},
        {"user@[192.168.0.1]", "secret1", true},
        {"13800000000", "secret1", true},
        {"23800000000", "secret1", false},
        {"1380000000", "secret1", false}, // ten digits
        {"138000000001", "secret1", false},
        {"designer@example", "secret1", false},
        {"designer example.com", "secret1", false},
        {" designer@example.com", "secret1", false}, // the check reads the text as typed
        {"designer@example.com ", "secret1", false},
        {"", "secret1", false},
        {"designer@example.com", "12345", false},
        {"designer@example.com", "123456", true},
        {"designer@example.com", "", false},
    };
    // Every sign-in request now fails with code 1 and this message, so input that passes the check
    // shows the service's text instead of signing in.
    ServicePost("fault?path=/v1/user/signin&code=1&message=Refused%20by%20the%20stand-in");
    for (const auto& c : cases) {
        SCOPED_TRACE(("account '" + c.account + "', password '" + c.password + "'").toStdString());
        // The static checks must agree with what the view does with the same input below.
        EXPECT_EQ(TFrame_Login::IsValidAccount(c.account) && TFrame_Login::IsValidPassword(c.password), c.sent);
        // The hint is cleared and hidden so that each case's wait sees that case's own hint.
        Hint()->clear();
        Hint()->hide();
        Type(c.account, c.password);
        ClickLogin();
        // Worked cases: 11 digits starting with 1 pass, while a leading 2, or 10 or 12 digits,
        // fail. A 5-character password fails and a 6-character one passes.
        EXPECT_EQ(HintAfterAttempt(), c.sent ? ServiceRefusal : LumiMessage(msgLoginAccountInValidateHint));
        EXPECT_FALSE(SignedIn());
    }
}

TEST_F(LoginView, SignInHandsOverToTheMainView) {
    Type("demo@example.com", "demo-pass");
    ClickLogin();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return SignedIn() && !FindOrNull("Frame_Login"); }));
    // After sign-in, the user manager holds the account's email.
    EXPECT_EQ(UserManager().CurrentUser()->Email(), "demo@example.com");
}

TEST_F(LoginView, MobileNumberSignsIn) {
    Type("13800000000", "demo-pass");
    ClickLogin();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return SignedIn(); }));
}

TEST_F(LoginView, WrongPasswordShowsTheServiceMessageAndStays) {
    Type("demo@example.com", "wrong-pass");
    ClickLogin();
    // The text comes from the service's answer to a wrong password.
    EXPECT_EQ(HintAfterAttempt(), "Incorrect account or password");
    EXPECT_FALSE(SignedIn());
    // The hint stays while the user types again.
    QTest::keyClicks(Password(), "x");
    QTest::keyClicks(Account(), "y");
    // Typing does not clear a hint that is already shown.
    EXPECT_TRUE(Hint()->isVisible());
}

TEST_F(LoginView, UnreachableServiceShowsLoginError) {
    // Nothing listens on this port, so the request cannot connect and the view shows its own login
    // error.
    const QString closed = QString("http://127.0.0.1:%1").arg(TestUtils::ClosedPort());
    PagoraModel().SetUrls(closed, closed, "", "", "", "");
    Type("demo@example.com", "demo-pass");
    ClickLogin();
    EXPECT_EQ(HintAfterAttempt(), LumiMessage(msgLoginError));
}

TEST_F(LoginView, EnterInThePasswordSignsInButNotInTheAccount) {
    Type("demo@example.com", "demo-pass");
    // Both the main key and the keypad Enter are tried in the account field.
    QTest::keyClick(Account(), Qt::Key_Return);
    QTest::keyClick(Account(), Qt::Key_Enter);
    EXPECT_FALSE(Hint()->isVisible());
    // No indicator means no request went out.
    EXPECT_EQ(ViewManager().Indicator(), nullptr) << "no sign-in started";
    QTest::keyClick(Password(), Qt::Key_Return);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return SignedIn(); }));
}

TEST_F(LoginView, EnterWithBadInputShowsTheHint) {
    // "123" is shorter than six characters, so Enter shows the check's hint without sending a
    // request.
    Type("demo@example.com", "123");
    QTest::keyClick(Password(), Qt::Key_Enter);
    EXPECT_EQ(HintAfterAttempt(), LumiMessage(msgLoginAccountInValidateHint));
}

TEST_F(LoginView, PromptsShowExactlyWhileTheEditsAreEmpty) {
    auto* accountPrompt = Find<QLabel>("Txt_AccountPrompt");
    auto* passwordPrompt = Find<QLabel>("Txt_PasswordPromt");
    EXPECT_TRUE(accountPrompt->isVisible());
    EXPECT_TRUE(passwordPrompt->isVisible());
    QTest::keyClicks(Account(), "a");
    QTest::keyClicks(Password(), "b");
    EXPECT_FALSE(accountPrompt->isVisible());
    EXPECT_FALSE(passwordPrompt->isVisible());
    // Backspace empties the account again, which brings back only its prompt.
    QTest::keyClick(Account(), Qt::Key_Backspace);
    EXPECT_TRUE(accountPrompt->isVisible());
    EXPECT_FALSE(passwordPrompt->isVisible());
}

TEST_F(LoginView, FocusStartsInTheAccount) {
    // Focus needs an active window, so the window is activated first.
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Account()->hasFocus(); }));
}

TEST_F(LoginView, LinksOpenTheServiceAddressesInTheBrowser) {
    QTest::mouseClick(Find("Lab_Register"), Qt::LeftButton);
    QTest::mouseClick(Find("Lab_ForgotPassword"), Qt::LeftButton);
    QTest::mouseClick(Find("Lab_Tutorial"), Qt::LeftButton);
    // The three links open their addresses in the order they were clicked.
    EXPECT_EQ(FOpened, (QStringList{PagoraModel().RegisterURL(), PagoraModel().ForgotPasswordURL(),
                                    PagoraModel().TutorialURL()}));
    EXPECT_TRUE(FindOrNull("Frame_Login")) << "the view stays";
}

TEST_F(LoginView, LinksLightUpInTheAccentAndAreNeverUnderlined) {
    auto* link = Find<TVylabel>("Lab_Register");
    // Grey at rest; the enter event below switches to the accent colour and the leave event
    // switches back.
    EXPECT_EQ(link->CurrentColor(), QColor(0xAA, 0xAA, 0xAA));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->CurrentColor(), QColor(0xFE, 0x40, 0x66));
    EXPECT_FALSE(link->IsUnderlined());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->CurrentColor(), QColor(0xAA, 0xAA, 0xAA));
    EXPECT_FALSE(link->IsUnderlined());
}

} // namespace
