/*
 * The login view. It checks the account and password locally, then passes them to
 * UserManager().Login with the busy indicator shown. Success calls FOnLoginStateChange, and
 * failure puts the message in Lab_LoginHint. Prompt labels lie over the empty edits and hide once
 * text is typed. The three link labels open the model's register, forgot-password and tutorial
 * addresses and are made keyboard-clickable. Every handler, including Enter in the password field,
 * runs through the guard, so an exception goes to the error handler instead of through Qt.
 */
#include "Views/Login.h"

#include "Korvel/SystemUtils.h"
#include "Korvel/Threads.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/Form/ViewManager.h"
#include "Views/Guard.h"
#include "Views/Style.h"
#include "Views/Keyboard.h"
#include "ui_Login.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>

namespace {

// The cap applies to e-mail accounts only: a mobile number is always 11 characters.
constexpr int MaxEmailLength = 50;
constexpr int MinPasswordLength = 6;
const QColor LinkNormal(0xAA, 0xAA, 0xAA);
const QColor LinkHover(0xFE, 0x40, 0x66);

} // namespace

TFrame_Login::TFrame_Login(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_Login>()) {
    FUi->setupUi(this);
    setObjectName(QStringLiteral("Frame_Login"));
    FTxt_AccountPrompt = Style::AddPrompt(FUi->Edt_Account, "Txt_AccountPrompt");
    FTxt_PasswordPromt = Style::AddPrompt(FUi->Edt_Password, "Txt_PasswordPromt");
    QSizePolicy hintPolicy = FUi->Lab_LoginHint->sizePolicy();
    hintPolicy.setRetainSizeWhenHidden(true); // the button does not jump when a hint appears
    FUi->Lab_LoginHint->setSizePolicy(hintPolicy);
    FUi->Lab_LoginHint->hide();
    SetTexts();
    // SetTexts must come first, because it gives the links their text, which MakeKeyboardClickable
    // uses as their accessible name.
    SetUpLinks();

    connect(FUi->Btn_Login, &QPushButton::clicked, this, Views::Guarded(this, &TFrame_Login::Btn_LoginClick));
    connect(FUi->Edt_Account, &QLineEdit::textChanged, this,
            Views::Guarded(this, &TFrame_Login::Edt_AccountChangeTracking));
    connect(FUi->Edt_Password, &QLineEdit::textChanged, this,
            Views::Guarded(this, &TFrame_Login::Edt_PasswordChangeTracking));
    // Lets eventFilter see the password field's keys, so Enter there signs in.
    FUi->Edt_Password->installEventFilter(this);

    // The focus is set after construction, with this as the context object.
    Korvel::CallByTimeOut(
        10, [this] { FUi->Edt_Account->setFocus(); }, this);
}

TFrame_Login::~TFrame_Login() = default;

// Can be called again when the language changes. MakeKeyboardClickable sets up each link only on
// its first call and afterwards just renames it, so screen readers get the new texts.
void TFrame_Login::SetTexts() {
    FTxt_AccountPrompt->setText(LumiMessage(msgLoginAccountPromt));
    FTxt_PasswordPromt->setText(LumiMessage(msgPassword));
    FUi->Edt_Account->setAccessibleName(FTxt_AccountPrompt->text());
    FUi->Edt_Password->setAccessibleName(FTxt_PasswordPromt->text());
    FUi->Btn_Login->setText(LumiMessage(msgLogin));
    FUi->Lab_Register->setText(LumiMessage(msgLoginRegister));
    FUi->Lab_ForgotPassword->setText(LumiMessage(msgLoginForgotPassword));
    FUi->Lab_Tutorial->setText(LumiMessage(msgLoginViewTutorial));
    for (TVylabel* link : {FUi->Lab_Register, FUi->Lab_ForgotPassword, FUi->Lab_Tutorial})
        Views::MakeKeyboardClickable(link, link->text(), QAccessible::Link);
}

void TFrame_Login::SetUpLinks() {
    for (TVylabel* link : {FUi->Lab_Register, FUi->Lab_ForgotPassword, FUi->Lab_Tutorial}) {
        link->SetIsLink(true);
        link->SetIsUnderLine(false);
        link->SetIsUnderLineAlways(false);
        link->SetLinkColor(LinkHover);
        link->SetFontNormalColor(LinkNormal);
        QFont font = link->font();
        font.setPixelSize(12);
        link->setFont(font);
    }
    connect(FUi->Lab_Register, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_Login::Lab_RegisterClick));
    connect(FUi->Lab_ForgotPassword, &TVylabel::clicked, this,
            Views::Guarded(this, &TFrame_Login::Lab_ForgotPasswordClick));
    connect(FUi->Lab_Tutorial, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_Login::Lab_TutorialClick));
}

// ---------------------------------------------------------------- input check

bool TFrame_Login::IsValidAccount(const QString& AAccount) {
    static const QRegularExpression email(QStringLiteral(
        R"re(^(([^<>()[\]\\.,;:\s@\"]+(\.[^<>()[\]\\.,;:\s@\"]+)*)|(\".+\"))@((\[[0-9]{1,3}\.[0-9]{1,3})re"
        R"re(\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)re"));
    // A 1 followed by ten digits: "13800000000" matches, but "1380000000" (ten digits) does not.
    static const QRegularExpression mobile(QStringLiteral(R"re(^1\d{10}$)re"));
    const bool isEmail = AAccount.length() <= MaxEmailLength && email.match(AAccount).hasMatch();
    return isEmail || mobile.match(AAccount).hasMatch();
}

bool TFrame_Login::IsValidPassword(const QString& APassword) {
    // Counts UTF-16 code units: "abc12" (5) fails and "abc123" passes.
    return APassword.length() >= MinPasswordLength;
}

// ---------------------------------------------------------------- handlers

void TFrame_Login::Btn_LoginClick() {
    const QString account = FUi->Edt_Account->text();
    const QString password = FUi->Edt_Password->text();
    // One hint covers both failures, so the user is not told which field was wrong.
    if (!IsValidAccount(account) || !IsValidPassword(password)) {
        ShowHint(LumiMessage(msgLoginAccountInValidateHint));
        return;
    }
    ViewManager().ShowIndicator();
    // The callbacks may run after the view is gone. The QPointer lets them still hide the
    // indicator while touching the view only if it exists.
    QPointer<TFrame_Login> self(this);
    UserManager().Login(
        Korvel::TrimControls(account), password,
        [self] {
            ViewManager().HideIndicator();
            if (self && self->FOnLoginStateChange)
                self->FOnLoginStateChange();
        },
        [self](const QString& message) {
            ViewManager().HideIndicator();
            if (self)
                self->ShowHint(message);
        });
}

bool TFrame_Login::eventFilter(QObject* watched, QEvent* event) {
    // Edt_PasswordKeyUp: Enter in the password signs in like the button.
    if (watched == FUi->Edt_Password && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Korvel::RunGuardedOnUI([this] { Btn_LoginClick(); }, "event handler");
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrame_Login::Edt_AccountChangeTracking() {
    // The prompt is visible only while the edit is empty.
    FTxt_AccountPrompt->setVisible(FUi->Edt_Account->text().isEmpty());
}

void TFrame_Login::Edt_PasswordChangeTracking() {
    FTxt_PasswordPromt->setVisible(FUi->Edt_Password->text().isEmpty());
}

void TFrame_Login::ShowHint(const QString& AText) {
    FUi->Lab_LoginHint->setText(AText);
    FUi->Lab_LoginHint->show();
}

void TFrame_Login::Lab_RegisterClick() {
    Korvel::OpenDocument(PagoraModel().RegisterURL(), false);
}

void TFrame_Login::Lab_ForgotPasswordClick() {
    Korvel::OpenDocument(PagoraModel().ForgotPasswordURL(), false);
}

void TFrame_Login::Lab_TutorialClick() {
    Korvel::OpenDocument(PagoraModel().TutorialURL(), false);
}
