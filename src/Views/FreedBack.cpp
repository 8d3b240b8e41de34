/*
 * The feedback view shows an error report in an editable memo, with a prompt drawn inside the memo
 * while it holds no real text, a support link and a submit button. Submit builds a form-data POST
 * from the memo, the account, the screen, the language and the system, shows the busy indicator
 * and sends it. The answer or the failure ends the indicator and reports in a message box; only an
 * accepted report calls the close callback. FSubmitting blocks a second submit and tells the
 * destructor whether an indicator is still up.
 */
#include "Views/FreedBack.h"

#include "Korvel/HttpUtils.h"
#include "Korvel/JsonUtils.h"
#include "Korvel/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/Pagora.h"
#include "Model/UserManager.h"
#include "Views/Form/ViewManager.h"
#include "Views/Guard.h"
#include "Views/MessageBox.h"
#include "Views/Style.h"
#include "Views/Keyboard.h"
#include "ui_FreedBack.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTextCursor>

namespace {

// Reports physical pixels: a 1920 x 1080 screen at ratio 1.5 gives 2880 x 1620. Without a screen,
// an empty size is sent.
QString ScreenSizeText(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    if (!screen)
        return Korvel::SizeToText(QSize());
    return Korvel::SizeToText(screen->geometry().size() * screen->devicePixelRatio());
}

} // namespace

TFrame_Feedback::TFrame_Feedback(QWidget* owner) : QWidget(owner), FUi(std::make_unique<Ui::TFrame_Feedback>()) {
    FUi->setupUi(this);
    FUi->Lab_ErrorHint->setText(LumiMessage(msgErrorHint));
    FUi->Btn_Submit->setText(LumiMessage(msgSubmit));
    FUi->Lab_Support->setText(LumiMessage(msgSupport));
    // The support label is announced as a link and can be used from the keyboard.
    Views::MakeKeyboardClickable(FUi->Lab_Support, FUi->Lab_Support->text(), QAccessible::Link);
    FUi->Lab_Support->SetIsLink(true);
    FUi->Lab_Support->SetFontNormalColor(Style::Prompt);
    FUi->Lab_Support->SetLinkColor(Style::Accent);
    FUi->Lab_MemoPrompt->setText(LumiMessage(msgErrorPrompt));
    FUi->Memo_Info->setAccessibleName(FUi->Lab_MemoPrompt->text());
    // The prompt lies on the memo's text area; clicks go through it to the memo.
    FUi->Lab_MemoPrompt->setParent(FUi->Memo_Info->viewport());
    FUi->Lab_MemoPrompt->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The filter places the prompt whenever the viewport is resized or shown.
    FUi->Memo_Info->viewport()->installEventFilter(this);
    connect(FUi->Memo_Info, &QPlainTextEdit::textChanged, this,
            Views::Guarded(this, &TFrame_Feedback::Memo_InfoChangeTracking));
    connect(FUi->Btn_Submit, &QPushButton::clicked, this, Views::Guarded(this, &TFrame_Feedback::Btn_SubmitClick));
    connect(FUi->Lab_Support, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_Feedback::Lab_SupportClick));
    // Sets the prompt's visibility once for the starting, empty memo.
    Memo_InfoChangeTracking();
}

TFrame_Feedback::~TFrame_Feedback() {
    // The request is cancelled with this view and will not report back.
    if (FSubmitting)
        ViewManager().HideIndicator();
}

void TFrame_Feedback::SetErrorInfo(const QString& text) {
    FUi->Memo_Info->setPlainText(text);
}

QString TFrame_Feedback::ReportLanguage(TLumiLanguageLocale locale) {
    // Only the Chinese locale is reported as such; every other locale is reported as English.
    return locale == mslChinese ? QStringLiteral("Chinese") : QStringLiteral("English");
}

Korvel::THttpRequest* TFrame_Feedback::NewReportRequest() const {
    const QString version = QString::fromLatin1(TPagoraModel::ClientVersion);
    const QString text = FUi->Memo_Info->toPlainText();
    // A new request is built on each submit; Btn_SubmitClick starts it.
    auto* request = new Korvel::THttpRequest(PagoraModel().FeedbackError());
    request->SetMethod(Korvel::HmPOST);
    request->SetBodyType(Korvel::btFormData);
    request->AddHeader(QStringLiteral("X-LUMIVEX-APP"), TPagoraModel::ClientIdHeaderValue());
    // The version goes out three times: as a URL parameter and in two form fields.
    request->AddParameter(QStringLiteral("clientversion"), version);
    request->AddFormHeader(QStringLiteral("version"), version, Korvel::FhText);
    // The email is added only while a user is signed in.
    if (const TUserInfo* user = UserManager().CurrentUser())
        request->AddFormHeader(QStringLiteral("Email"), user->Email(), Korvel::FhText);
    // The script field gets the trimmed text, while the error field gets the raw text followed by
    // " \r\n".
    request->AddFormHeader(QStringLiteral("script"), Korvel::TrimControls(text), Korvel::FhText);
    request->AddFormHeader(QStringLiteral("version-display"), version, Korvel::FhText);
    request->AddFormHeader(QStringLiteral("screenSize"), ScreenSizeText(this), Korvel::FhText);
    request->AddFormHeader(QStringLiteral("language"), ReportLanguage(LanguageManager().CurrentLanguageLocale()),
                           Korvel::FhText);
    request->AddFormHeader(QStringLiteral("error"), text + QStringLiteral(" \r\n"), Korvel::FhText);
    request->AddFormHeader(QStringLiteral("system"), Korvel::OSInfoText(), Korvel::FhText);
    return request;
}

void TFrame_Feedback::Btn_SubmitClick() {
    if (FSubmitting) // the keyboard still reaches the button under the indicator
        return;
    // The indicator covers the view while the request runs; ReportAnswered, ReportFailed or the
    // destructor ends it.
    ViewManager().ShowIndicator();
    Korvel::THttpRequest* request = NewReportRequest();
    request->SetSuccessProc([this](const QString& body) { ReportAnswered(body); });
    request->SetFailProc([this](Korvel::THttpError) { ReportFailed(); });
    // Passes this view to the request's AddFreeNotifySelf.
    request->AddFreeNotifySelf(this);
    // The flag is set before Start, so it is already up when any callback of the request runs.
    FSubmitting = true;
    request->Start();
}

void TFrame_Feedback::ReportAnswered(const QString& body) {
    FSubmitting = false;
    ViewManager().HideIndicator();
    // Parsed without exceptions: a body that is not a JSON object counts as a failure.
    const Korvel::TJson envelope = Korvel::TJson::parse(body.toStdString(), nullptr, false);
    if (!envelope.is_object())
        return ReportFailed();
    // A non-zero code shows the service's own message; if there is none, it counts as a failure.
    // Only code 0 is a success.
    if (Korvel::JsonInt64(envelope, "code") != 0) {
        const QString message = Korvel::JsonString(envelope, "message");
        if (message.isEmpty())
            return ReportFailed();
        TMessageBox::Information(this, message);
        return;
    }
    // The box runs its own event loop, during which the window may go away.
    const QPointer<TFrame_Feedback> self(this);
    TMessageBox::Information(this, LumiMessage(msgFeedbackSucceedHint));
    // The close callback runs only if the view outlived the box and a callback is set; the
    // window's callback hides the view.
    if (self && FOnCloseProc)
        FOnCloseProc();
}

void TFrame_Feedback::ReportFailed() {
    FSubmitting = false;
    ViewManager().HideIndicator();
    QString text = LumiMessage(msgFeedbackFailedHint);
    // "%s" in the message is replaced by the support address.
    text.replace(QStringLiteral("%s"), PagoraModel().SupportEmail());
    TMessageBox::Information(this, text);
}

void TFrame_Feedback::Lab_SupportClick() {
    Korvel::OpenDocument(PagoraModel().SupportURL(), false);
}

void TFrame_Feedback::Memo_InfoChangeTracking() {
    // The prompt shows while the memo holds nothing but what TrimControls removes.
    FUi->Lab_MemoPrompt->setVisible(Korvel::TrimControls(FUi->Memo_Info->toPlainText()).isEmpty());
}

bool TFrame_Feedback::eventFilter(QObject* watched, QEvent* event) {
    // Only Resize and Show of the viewport move the prompt; every event still goes on to the base
    // filter.
    if (watched == FUi->Memo_Info->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        PlaceMemoPrompt();
    return QWidget::eventFilter(watched, event);
}

// Where the memo's first line starts, so the prompt reads as its placeholder.
void TFrame_Feedback::PlaceMemoPrompt() {
    QLabel* prompt = FUi->Lab_MemoPrompt;
    QTextCursor start(FUi->Memo_Info->document());
    // The cursor at the document's start gives the top-left corner of the first line, inside the
    // viewport.
    const QPoint origin = FUi->Memo_Info->cursorRect(start).topLeft();
    // The same inset is kept on both sides: a 280-pixel viewport with x = 4 gives 272. qMax stops
    // a narrow viewport from giving a negative width.
    const int width = qMax(0, FUi->Memo_Info->viewport()->width() - 2 * origin.x());
    // The height follows the width, so a wrapped prompt keeps all its lines.
    prompt->setGeometry(origin.x(), origin.y(), width, prompt->heightForWidth(width));
}
