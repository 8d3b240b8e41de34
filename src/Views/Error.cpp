#include "Views/Error.h"

#include "Korvel/SystemUtils.h"
#include "Language/MessageID.h"
#include "Views/Defer.h"
#include "Views/Guard.h"
#include "Views/Style.h"
#include "Views/Keyboard.h"
#include "ui_Error.h"

#include <QGraphicsDropShadowEffect>
#include <QScrollBar>

namespace {

constexpr int CloseDelayMs = 10;
// Height of the box besides the message, as Error.ui lays it out: close row,
// gap, separator, OK strip.
constexpr int BoxChromeHeight = 8 + 16 + 24 + 1 + 40;

// QLabel wraps only between words: a word wider than the line (a path, an
// address) gets zero-width break opportunities so that it wraps too.
QString WithBreakableWords(const QString& text, const QFontMetrics& metrics, int width) {
    QString result;
    QString word;
    const auto flushWord = [&] {
        if (metrics.horizontalAdvance(word) <= width) {
            result += word;
        } else {
            for (qsizetype i = 0; i < word.size(); ++i) {
                result += word[i];
                if (!word[i].isHighSurrogate() && i + 1 < word.size())
                    result += QChar(0x200B);
            }
        }
        word.clear();
    };
    for (const QChar c : text) {
        if (c.isSpace()) {
            flushWord();
            result += c;
        } else {
            word += c;
        }
    }
    flushWord();
    return result;
}

void AddShadow(QWidget* box) {
    auto* shadow = new QGraphicsDropShadowEffect(box);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 0x38));
    box->setGraphicsEffect(shadow);
}

} // namespace

TFrame_Error::TFrame_Error(QWidget* parent) : QWidget(parent), FUi(std::make_unique<Ui::TFrame_Error>()) {
    FUi->setupUi(this);
    // The layer takes every click, so nothing below it can be used meanwhile.
    setAttribute(Qt::WA_NoMousePropagation);
    AddShadow(FUi->Rect_Error);
    FUi->Lab_ErrorOK->setText(LumiMessage(msgOK));
    Views::MakeKeyboardClickable(FUi->Lab_ErrorOK, FUi->Lab_ErrorOK->text());
    Views::MakeKeyboardClickable(FUi->Img_ErrorClose, LumiMessage(msgClose));
    Views::CloseOnEscape(this, Views::Guarded(this, &TFrame_Error::Img_ErrorCloseClick));
    FUi->Lab_ErrorOK->SetIsLink(true);
    FUi->Lab_ErrorOK->SetFontNormalColor(Style::Text);
    FUi->Lab_ErrorOK->SetLinkColor(Style::Accent);
    connect(FUi->Lab_ErrorOK, &TVylabel::clicked, this, Views::Guarded(this, &TFrame_Error::Lab_ErrorOKClick));
    connect(FUi->Img_ErrorClose, &TVyImage::clicked, this, Views::Guarded(this, &TFrame_Error::Img_ErrorCloseClick));
}

TFrame_Error::~TFrame_Error() = default;

void TFrame_Error::SetErrorMessage(const QString& message) {
    FErrorMessage = message;
    FitBox();
}

void TFrame_Error::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitBox();
}

void TFrame_Error::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FitBox(); // the style sheet's font is known from now on
}

int TFrame_Error::WrapMessage(int width) {
    QLabel* label = FUi->Lab_ErrorHint;
    label->setText(WithBreakableWords(FErrorMessage, label->fontMetrics(), width));
    return label->heightForWidth(width);
}

void TFrame_Error::FitBox() {
    const QMargins margins = FUi->Lay_ErrorHintText->contentsMargins();
    const int width = FUi->Rect_Error->maximumWidth() - margins.left() - margins.right();
    const int room = qMax(FUi->Lab_ErrorHint->fontMetrics().lineSpacing(),
                          height() - 2 * FUi->Lay_Progress->contentsMargins().top() - BoxChromeHeight);
    const int textHeight = WrapMessage(width);
    if (textHeight > room) // the scroll bar takes its width from the text
        WrapMessage(width - FUi->Scroll_ErrorHint->verticalScrollBar()->sizeHint().width());
    FUi->Scroll_ErrorHint->setFixedHeight(qMin(textHeight, room));
}

void TFrame_Error::Lab_ErrorOKClick() {
    DeferClose();
}

void TFrame_Error::Img_ErrorCloseClick() {
    DeferClose();
}

// The close proc destroys this overlay: it must not run inside its own click.
void TFrame_Error::DeferClose() {
    Views::Defer(this, CloseDelayMs, FOnCloseProc);
}
