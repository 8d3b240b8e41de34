#pragma once
// The sign-in view: account (e-mail address or mobile number) and password,
// with links to registration, password reset and the tutorial. It reports a
// successful sign-in once; the main window then replaces it.

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_Login;
}

class QLabel;
class QLineEdit;

class TFrame_Login : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Login(QWidget* owner);
    ~TFrame_Login() override;

    void SetOnLoginStateChange(std::function<void()> AValue) { FOnLoginStateChange = std::move(AValue); }

    // The account check: an e-mail address of at most 50 characters or a
    // mobile number, exactly as typed.
    static bool IsValidAccount(const QString& AAccount);
    static bool IsValidPassword(const QString& APassword);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Btn_LoginClick();
    void Edt_AccountChangeTracking();
    void Edt_PasswordChangeTracking();
    void Lab_RegisterClick();
    void Lab_ForgotPasswordClick();
    void Lab_TutorialClick();
    void ShowHint(const QString& AText);
    void SetTexts();
    void SetUpLinks();

    std::unique_ptr<Ui::TFrame_Login> FUi;
    QLabel* FTxt_AccountPrompt;
    QLabel* FTxt_PasswordPromt;
    std::function<void()> FOnLoginStateChange;
};
