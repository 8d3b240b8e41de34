#include "Views/Keyboard.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace Views {

namespace {

const char* const RoleProperty = "pagoraAccessibleRole";
const char* const RowMarkProperty = "pagoraRowMark";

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

// Whether the user works with the keyboard now: the focus marks show only
// then, so a mouse user sees none (a key press turns it on, a mouse press off).
bool KeyboardMode = false;

// Tab stays inside the layer on top while one is shown; true when it took the key.
bool MoveFocusInTopLayer(const QKeyEvent* AEvent);

class TInputModeFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        // Keys and clicks reach widgets. Events that other threads post go to
        // plain objects, whose own handlers read them first (under the lock
        // that hands them over), so this filter leaves them alone.
        if (!AWatched->isWidgetType())
            return false;
        if (AEvent->type() == QEvent::KeyPress) {
            SetKeyboardMode(true);
            return MoveFocusInTopLayer(static_cast<QKeyEvent*>(AEvent));
        }
        else if (AEvent->type() == QEvent::MouseButtonPress)
            SetKeyboardMode(false);
        return false;
    }

private:
    static void SetKeyboardMode(bool AOn) {
        if (KeyboardMode == AOn)
            return;
        KeyboardMode = AOn;
        if (QWidget* focus = QApplication::focusWidget())
            for (QWidget* mark : focus->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                mark->update();
        if (QWidget* focus = QApplication::focusWidget(); focus && qobject_cast<QAbstractScrollArea*>(focus))
            static_cast<QAbstractScrollArea*>(focus)->viewport()->update();
    }
};

// The focus mark: a blue rounded outline around the rectangle.
void PaintFocusMark(QWidget* ASurface, const QRect& ARect) {
    if (!KeyboardMode)
        return;
    QPainter painter(ASurface);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x3b, 0x82, 0xf6), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(ARect).adjusted(1, 1, -1, -1), 4, 4);
}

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

    void paintEvent(QPaintEvent*) override { PaintFocusMark(this, rect()); }

private:
    void Follow() { setGeometry(FControl->rect()); }

    QWidget* FControl;
};


// Lies over the list's viewport and draws the mark around the current row.
class TRowMark : public QWidget {
public:
    explicit TRowMark(QListWidget* AList) : QWidget(AList->viewport()), FList(AList) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        AList->installEventFilter(this);
        AList->viewport()->installEventFilter(this);
        connect(AList, &QListWidget::currentRowChanged, this, [this] { update(); });
        connect(AList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
        hide();
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        // A list in its destruction is no list any more (and its focus goes then).
        if (!qobject_cast<QListWidget*>(FList))
            return false;
        if (AWatched == FList->viewport() && AEvent->type() == QEvent::Resize)
            setGeometry(FList->viewport()->rect());
        if (AWatched == FList && (AEvent->type() == QEvent::FocusIn || AEvent->type() == QEvent::FocusOut)) {
            if (FList->hasFocus() && !FList->currentItem() && FList->count() > 0)
                FList->setCurrentRow(0);
            setGeometry(FList->viewport()->rect());
            setVisible(FList->hasFocus());
            raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        if (QListWidgetItem* row = FList->currentItem())
            PaintFocusMark(this, FList->visualItemRect(row));
    }

private:
    QListWidget* FList;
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
    // A control in its destruction has lost its class and its signal already.
    if (!control || !IsKeyboardClickable(control) || control->metaObject()->indexOfSignal("clicked()") < 0)
        return nullptr;
    return new TClickableAccessible(control, QAccessible::Role(control->property(RoleProperty).toInt()));
}

void SetUpControl(QWidget* AControl, QAccessible::Role ARole);

bool Focusable(const QWidget* AWidget) {
    return (AWidget->focusPolicy() & Qt::TabFocus) && AWidget->isVisible() && AWidget->isEnabled();
}

// Lives as long as its layer; knows how to close it and where the focus was.
class TEscapeLayer : public QObject {
public:
    TEscapeLayer(QWidget* ALayer, std::function<void()> AClose)
        : QObject(ALayer), FLayer(ALayer), FClose(std::move(AClose)), FFocusBefore(QApplication::focusWidget()) {
        Layers().push_back(this);
        ALayer->installEventFilter(this);
        // Once the layer is laid out and shown: the first control it holds.
        QTimer::singleShot(0, ALayer, [layer = ALayer] {
            if (!layer->isVisible() || layer->isAncestorOf(QApplication::focusWidget()))
                return;
            for (QWidget* next = layer->nextInFocusChain(); next != layer && layer->isAncestorOf(next);
                 next = next->nextInFocusChain())
                if (Focusable(next))
                    return next->setFocus(Qt::TabFocusReason);
            layer->setFocus(Qt::OtherFocusReason);
        });
    }
    ~TEscapeLayer() override {
        std::erase(Layers(), this);
        GiveFocusBack();
    }

    bool Shown() const { return FLayer->isVisible(); }
    void Close() const {
        if (FClose)
            FClose();
    }

    // The most recently opened layer still shown.
    static TEscapeLayer* Top() {
        const auto top = std::find_if(Layers().crbegin(), Layers().crend(), [](const TEscapeLayer* l) { return l->Shown(); });
        return top == Layers().crend() ? nullptr : *top;
    }
    static std::vector<TEscapeLayer*>& Layers() {
        static std::vector<TEscapeLayer*> layers;
        return layers;
    }

protected:
    bool eventFilter(QObject*, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Hide)
            GiveFocusBack();
        return false;
    }

private:
    // Once, when the layer hides or goes; not when another layer lies on top
    // of that control by then.
    void GiveFocusBack() {
        if (!FFocusBefore)
            return;
        QTimer::singleShot(0, FFocusBefore, [focus = FFocusBefore] {
            const TEscapeLayer* top = Top();
            if (focus && focus->isVisible() && (!top || top->FLayer->isAncestorOf(focus)))
                focus->setFocus(Qt::OtherFocusReason);
        });
        FFocusBefore.clear();
    }

public:
    QWidget* const FLayer;

private:
    std::function<void()> FClose;
    QPointer<QWidget> FFocusBefore;
};

// Moves the focus to the next (or previous) control inside AContainer,
// round the circle of the window's focus chain.
void FocusNextIn(QWidget* AContainer, bool AForward) {
    // A pop-up keeps a focus of its own beside the window's.
    QWidget* start = AContainer->window()->focusWidget() ? AContainer->window()->focusWidget() : AContainer;
    QWidget* next = start;
    for (int guard = 0; guard < 10000; ++guard) {
        next = AForward ? next->nextInFocusChain() : next->previousInFocusChain();
        if (next == start)
            return;
        if (AContainer->isAncestorOf(next) && Focusable(next))
            return next->setFocus(AForward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
}

bool MoveFocusInTopLayer(const QKeyEvent* AEvent) {
    const bool forward = AEvent->key() == Qt::Key_Tab && !(AEvent->modifiers() & ~Qt::KeypadModifier);
    const bool backward = AEvent->key() == Qt::Key_Backtab ||
                          (AEvent->key() == Qt::Key_Tab && AEvent->modifiers() == Qt::ShiftModifier);
    QWidget* focus = QApplication::focusWidget();
    const TEscapeLayer* top = TEscapeLayer::Top();
    if ((!forward && !backward) || !focus || !top || focus->window() != top->FLayer->window())
        return false;
    FocusNextIn(top->FLayer, forward);
    return true;
}

// Up and Down move between a menu's items as Tab and Shift+Tab do.
class TMenuKeys : public QObject {
public:
    explicit TMenuKeys(QWidget* AMenu) : QObject(AMenu), FMenu(AMenu) { AMenu->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Show)
            QTimer::singleShot(0, FMenu, [menu = FMenu] {
                if (!menu->isAncestorOf(menu->focusWidget()))
                    FocusNextIn(menu, true);
            });
        if (AEvent->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down)
            return false;
        FocusNextIn(FMenu, key == Qt::Key_Down);
        return true;
    }

private:
    QWidget* FMenu;
};

} // namespace

void MarkCurrentRow(QListWidget* AList) {
    // Once a list (filled again, it keeps its mark).
    if (AList->property(RowMarkProperty).toBool())
        return;
    AList->setProperty(RowMarkProperty, true);
    AList->setFocusPolicy(Qt::TabFocus);
    new TRowMark(AList);
}

void MakeMenuKeys(QWidget* AMenu) { new TMenuKeys(AMenu); }

void CloseOnEscape(QWidget* ALayer, std::function<void()> AClose) {
    if (ALayer->focusPolicy() == Qt::NoFocus)
        ALayer->setFocusPolicy(Qt::ClickFocus);
    new TEscapeLayer(ALayer, std::move(AClose));
}

bool CloseTopLayer() {
    const TEscapeLayer* top = TEscapeLayer::Top();
    if (top)
        top->Close();
    return top != nullptr;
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
    qApp->installEventFilter(new TInputModeFilter(qApp));
}

} // namespace Views
