#pragma once
// Hover hints: a callout with a short text that appears next to a control
// when the mouse rests on it, and goes away when the mouse leaves, presses,
// or the showing time runs out.

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <vector>

class QPainterPath;

inline constexpr int HintArrowLength = 6;
inline constexpr int HintArrowWidth = 12;
inline constexpr int HintMaxTextWidth = 600;

// Where a callout goes, all in the coordinates of the control's window.
struct THintPlacement {
    QRect Callout;       // box plus arrow, without the shadow
    int ArrowOffset = 0; // from the callout's left edge to the arrow's left end
    bool ArrowAtBottom = false;
    QMargins TextMargins; // inside Callout
};

// Places the callout of a text of `textSize` for a control at
// `controlInWindow` in a window of `clientSize`: below the control and
// left-aligned to it, pulled left to stay inside the window, above the control
// when it does not fit below; the arrow points into the control.
THintPlacement PlaceHint(const QRect& controlInWindow, const QSize& textSize, const QSize& clientSize);

// The callout: a box with an arrow, painted from one path, with a soft shadow
// below it. The widget is larger than the box so the shadow has room.
class THintCallout : public QWidget {
    Q_OBJECT
public:
    explicit THintCallout(QWidget* parent = nullptr);

    void SetColors(const QColor& fill, const QColor& stroke, const QColor& font);
    void SetText(const QString& text);
    const QString& Text() const { return FText; }
    // The text as drawn: cut with an ellipsis beyond the widest callout.
    QString ShownText() const;
    // The whole text, one line.
    QSize TextSize() const;
    void SetPlacement(const THintPlacement& placement);
    const THintPlacement& Placement() const { return FPlacement; }
    // The box plus arrow in the parent's coordinates.
    QRect BoxRect() const { return FPlacement.Callout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRect() const;
    QPainterPath OutlinePath() const;

    QString FText;
    THintPlacement FPlacement;
    QColor FFillColor = Qt::white;
    QColor FStrokeColor = Qt::black;
    QColor FFontColor = Qt::black;
};

class THintManager : public QObject {
    Q_OBJECT
public:
    THintManager();
    ~THintManager() override;

    // A time greater than 0 replaces the current one; the flag and the colours
    // are always taken.
    void Init(int timeBefore, int timeShow, bool dynamicTime, const QColor& fill, const QColor& stroke,
              const QColor& font);
    // Registers `control`; a delay of -1 means the common delay.
    void SetHint(QWidget* control, const QString& text, int helpContext = 0, int delay = -1);
    void CancelHint(QWidget* control);
    void ClearHint();

    bool IsRegistered(QWidget* control) const { return Find(control) != nullptr; }
    int RegisteredCount() const { return static_cast<int>(FOldEventsList.size()); }
    QString HintText(QWidget* control) const;
    int HintDelay(QWidget* control) const;
    // Null until the first hover, and again after its window went away.
    THintCallout* Callout() const { return FCallHint; }
    QWidget* CalloutSubject() const { return FSubject; }
    bool IsHintShown() const { return FCallHint && FCallHint->isVisible(); }
    int CommonTimeBefore() const { return FCommonTimeBefore; }
    int TimeShow() const { return FTimeShow; }
    bool DynamicTime() const { return FDynamicTime; }
    // How long a hint with `text` stays.
    int ShowTimeFor(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Controls are matched by their QObject address: it is all that is left
    // when `destroyed` arrives.
    struct TOldEvents {
        QObject* Key = nullptr;
        QWidget* Control = nullptr;
        QString Text;
        int Delay = 0;
        int HelpContext = 0;
        QMetaObject::Connection Destroyed;
    };

    const TOldEvents* Find(const QWidget* control) const;
    void ControlDestroyed(QObject* key);
    void CalloutDestroyed();
    void MouseEnter(QWidget* control);
    void HideCallout();
    void CreateCallout();
    void TimerFired();

    QPointer<THintCallout> FCallHint;
    QPointer<QGraphicsDropShadowEffect> FShadowEffect;
    // A registered control; cleared before its entry goes.
    QWidget* FSubject = nullptr;
    QObject* FSubjectKey = nullptr;
    std::vector<TOldEvents> FOldEventsList;
    QTimer FTimer;
    int FCommonTimeBefore = 400;
    int FTimeShow = 2000;
    bool FDynamicTime = false;
    QColor FFillColor{0xFF, 0xFF, 0xFF};
    QColor FStrokeColor{0, 0, 0};
    QColor FFontColor{0, 0, 0};
};

// The process-wide manager, created on first use.
THintManager& HintManager();
void FreeHintManager();
