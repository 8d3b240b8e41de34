#include "Views/Keyboard.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace Views {

namespace {

const char* const RoleProperty = "pagoraAccessibleRole";

bool IsActivationKey(const QKeyEvent* AEvent) {
    return AEvent->modifiers() == Qt::NoModifier &&
           (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter || AEvent->key() == Qt::Key_Space);
}

void Click(QWidget* AControl) {
    // Queued: a receiver may delete the control, which is inside its own event now.
    QMetaObject::invokeMethod(AControl, "clicked", Qt::QueuedConnection);
}

// Turns the activation keys into clicks and draws the focus mark over the
// control's own painting.
class TKeyboardFilter : public QObject {
public:
    explicit TKeyboardFilter(QObject* AOwner) : QObject(AOwner) {}

    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        auto* control = static_cast<QWidget*>(AWatched);
        if (AEvent->type() == QEvent::KeyPress && IsActivationKey(static_cast<QKeyEvent*>(AEvent))) {
            if (control->isEnabled())
                Click(control);
            return true;
        }
        if (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut)
            control->update();
        return false;
    }
};

// Paints after the control: a child that covers it and lets every mouse
// event through.
class TFocusMark : public QWidget {
public:
    explicit TFocusMark(QWidget* AControl) : QWidget(AControl), FControl(AControl) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        AControl->installEventFilter(this);
        Follow();
    }

protected:
    bool eventFilter(QObject*, QEvent* AEvent) override {
        switch (AEvent->type()) {
        case QEvent::Resize:
            Follow();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            setVisible(FControl->hasFocus());
            raise();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x3b, 0x82, 0xf6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }

private:
    void Follow() { setGeometry(FControl->rect()); }

    QWidget* FControl;
};

class TClickableAccessible : public QAccessibleWidget {
public:
    TClickableAccessible(QWidget* AControl, QAccessible::Role ARole) : QAccessibleWidget(AControl, ARole) {
        addControllingSignal(QStringLiteral("clicked()"));
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& AName) override {
        if (AName == pressAction() && widget()->isEnabled())
            return Click(widget());
        QAccessibleWidget::doAction(AName);
    }

    QString text(QAccessible::Text AText) const override {
        if (AText == QAccessible::Name && !widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return QAccessibleWidget::text(AText);
    }
};

QAccessibleInterface* ClickableFactory(const QString&, QObject* AObject) {
    auto* control = qobject_cast<QWidget*>(AObject);
    if (!control || !IsKeyboardClickable(control))
        return nullptr;
    return new TClickableAccessible(control, QAccessible::Role(control->property(RoleProperty).toInt()));
}

void SetUpControl(QWidget* AControl, QAccessible::Role ARole);

// Lives as long as its layer; knows how to close it and where the focus was.
class TEscapeLayer : public QObject {
public:
    TEscapeLayer(QWidget* ALayer, std::function<void()> AClose)
        : QObject(ALayer), FLayer(ALayer), FClose(std::move(AClose)), FFocusBefore(QApplication::focusWidget()) {
        Layers().push_back(this);
        // Once the layer is laid out and shown: the first control it holds.
        QTimer::singleShot(0, ALayer, [layer = ALayer] {
            if (!layer->isVisible() || layer->isAncestorOf(QApplication::focusWidget()))
                return;
            if (QWidget* next = layer->nextInFocusChain(); next && layer->isAncestorOf(next))
                next->setFocus(Qt::TabFocusReason);
            else
                layer->setFocus(Qt::OtherFocusReason);
        });
    }
    ~TEscapeLayer() override {
        std::erase(Layers(), this);
        if (FFocusBefore)
            QTimer::singleShot(0, FFocusBefore, [focus = FFocusBefore] {
                // Not when another layer lies on top by now.
                if (focus && focus->isVisible() && !AnyShown())
                    focus->setFocus(Qt::OtherFocusReason);
            });
    }

    bool Shown() const { return FLayer->isVisible(); }
    void Close() const {
        if (FClose)
            FClose();
    }

    static bool AnyShown() {
        return std::any_of(Layers().cbegin(), Layers().cend(), [](const TEscapeLayer* l) { return l->Shown(); });
    }
    static std::vector<TEscapeLayer*>& Layers() {
        static std::vector<TEscapeLayer*> layers;
        return layers;
    }

private:
    QWidget* FLayer;
    std::function<void()> FClose;
    QPointer<QWidget> FFocusBefore;
};

} // namespace

void CloseOnEscape(QWidget* ALayer, std::function<void()> AClose) {
    if (ALayer->focusPolicy() == Qt::NoFocus)
        ALayer->setFocusPolicy(Qt::ClickFocus);
    new TEscapeLayer(ALayer, std::move(AClose));
}

bool CloseTopLayer() {
    const auto& layers = TEscapeLayer::Layers();
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
        if ((*layer)->Shown()) {
            (*layer)->Close();
            return true;
        }
    return false;
}

void MakeKeyboardClickable(QWidget* AControl, const QString& AName, QAccessible::Role ARole) {
    // The role first: naming the control may already build its interface.
    if (!IsKeyboardClickable(AControl))
        SetUpControl(AControl, ARole);
    AControl->setAccessibleName(AName);
}

namespace {

void SetUpControl(QWidget* AControl, QAccessible::Role ARole) {
    AControl->setProperty(RoleProperty, int(ARole));
    AControl->setFocusPolicy(Qt::TabFocus);
    AControl->installEventFilter(new TKeyboardFilter(AControl));
    (new TFocusMark(AControl))->hide();
}

} // namespace

bool IsKeyboardClickable(const QWidget* AControl) {
    return AControl->property(RoleProperty).isValid();
}

void InstallAccessibleControls() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(ClickableFactory);
}

} // namespace Views
