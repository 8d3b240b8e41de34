/*
 * Tests the hint manager and its callout in two layers. First, PlaceHint's plain geometry is
 * checked against a table of controls and text sizes. Then a fixture drives the manager on a real
 * window by sending enter and leave events and waiting for the callout to appear or go. The
 * fixture sets the manager up like the main window and frees it after each test, so registrations,
 * times and the callout never carry over. The last suite reuses that fixture, one test per
 * placement, to save screenshots at scale one and two and to check pixel colours in them.
 */
#include "Views/LumiHints.h"
#include "Views/VyImage.h"

#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using TestUtils::WaitUntil;

// Lets gtest show a failing QRect comparison as position and size instead of raw bytes.
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace {

// The client area shared by the placement table and the test window, so the expected boxes in both
// suites are measured against the same 304 × 404 pixels.
const QSize ClientSize(304, 404);
const QString Yellow = "#FFFACF4E"; // the main window's colours
const QString Brown = "#FF725603";
const QString DarkBrown = "#FF403102";
const QString ControlColor = "#F2F2F2";

// A time of -1 leaves the default in place, since only a time above 0 replaces, as
// TimesFollowInitAndSetHint checks. The false keeps the showing time fixed rather than growing
// with the text.
void InitLikeTheMainWindow(int timeBefore = -1, int timeShow = -1) {
    HintManager().Init(timeBefore, timeShow, false, QColor(Yellow), QColor(Brown), QColor(DarkBrown));
}

// The arrow's tip, in window coordinates.
int ArrowTipX(const THintPlacement& placement) {
    // ArrowOffset counts from the box's left edge to the arrow's left edge, so half the arrow
    // width is added to reach the tip; the placement test needs this tip to fall within the
    // control.
    return placement.Callout.x() + placement.ArrowOffset + HintArrowWidth / 2;
}

// Draws the widget as a screen with this device pixel ratio would. The pixmap holds size × scale
// physical pixels (608 × 808 for the host at 2), the ratio lets the widget paint in its logical
// coordinates, and the transparent fill leaves unpainted areas see-through.
QPixmap Render(QWidget* widget, qreal scale) {
    QPixmap pixmap(widget->size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap);
    return pixmap;
}

// --- placement ---

struct TPlacementCase {
    const char* Name;
    QRect Control;
    QSize Text;
    QSize Client;
    QRect Callout;
    int ArrowOffset;
    bool ArrowAtBottom;
};

void PrintTo(const TPlacementCase& c, std::ostream* out) {
    *out << c.Name;
}

// Each row gives a control rectangle, a text size and a client size, then the expected box, arrow
// offset and arrow side. Box widths are the text width plus two 6-pixel side margins (50 → 62, 80
// → 92, and the 900-wide text capped to 600 → 612). The 26-pixel heights are 16 of text plus the 2
// and near-arrow margins.
const TPlacementCase PlacementCases[] = {
    {"BelowLeftAligned", {24, 40, 40, 20}, {50, 16}, ClientSize, {24, 62, 62, 26}, 12, false},
    // A narrow icon: the arrow's tip goes to the icon's centre.
    {"BelowCentredOnNarrowIcon", {100, 40, 16, 16}, {50, 16}, ClientSize, {90, 58, 62, 26}, 12, false},
    {"ShiftedLeftAtTheRightEdge", {270, 40, 20, 20}, {80, 16}, ClientSize, {207, 62, 92, 26}, 63, false},
    {"AboveWhenNoRoomBelow", {24, 380, 40, 20}, {50, 16}, ClientSize, {24, 351, 62, 26}, 12, true},
    {"TextCappedAt600", {0, 0, 40, 20}, {900, 16}, {1000, 500}, {0, 22, 612, 26}, 12, false},
};

// A value-parameterised suite: each row of PlacementCases becomes its own test, named after its
// Name.
class HintPlacement : public ::testing::TestWithParam<TPlacementCase> {};

TEST_P(HintPlacement, FollowsThePlacementRules) {
    const TPlacementCase& c = GetParam();
    // For AboveWhenNoRoomBelow, a box below the control would run from 402 to 428, past the
    // 404-pixel height, so it sits above and ends at 377, before the control's top at 380.
    const THintPlacement placement = PlaceHint(c.Control, c.Text, c.Client);
    EXPECT_EQ(placement.Callout, c.Callout);
    EXPECT_EQ(placement.ArrowOffset, c.ArrowOffset);
    EXPECT_EQ(placement.ArrowAtBottom, c.ArrowAtBottom);
    // The margin on the arrow's side leaves room for the arrow plus 2 pixels, so the text stays
    // clear of it; that margin moves to the bottom when the arrow does.
    const int nearArrow = HintArrowLength + 2;
    EXPECT_EQ(placement.TextMargins, c.ArrowAtBottom ? QMargins(6, 2, 6, nearArrow) : QMargins(6, nearArrow, 6, 2));
    // What every placement promises: the arrow points into the control, and
    // the callout stays clear of the window's right edge.
    EXPECT_GE(ArrowTipX(placement), c.Control.left());
    EXPECT_LE(ArrowTipX(placement), c.Control.left() + c.Control.width());
    // For ShiftedLeftAtTheRightEdge, the 92-wide box starts at 207 and so ends at 299, exactly the
    // client width 304 less 5.
    EXPECT_LE(placement.Callout.x() + placement.Callout.width(), c.Client.width() - 5);
}

// The generator turns each row's Name into the test name; gtest accepts only letters, digits and
// underscores there, which every name in both tables keeps.
INSTANTIATE_TEST_SUITE_P(Cases, HintPlacement, ::testing::ValuesIn(PlacementCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- the manager on a real window ---

class Hints : public ::testing::Test {
protected:
    // The control gets the same rectangle as the BelowLeftAligned row, so hints on it are placed
    // as that row expects.
    void SetUp() override {
        FHost = std::make_unique<QWidget>();
        FHost->resize(ClientSize);
        FHost->setStyleSheet("background: #FDFDFD;");
        FControl = AddControl(QRect(24, 40, 40, 20));
        FHost->show();
        InitLikeTheMainWindow();
    }

    void TearDown() override {
        // Freeing the manager gives the next test a fresh one, with no registrations, times or
        // callout left from this test.
        FreeHintManager();
        FHost.reset();
    }

    // Controls go into the test window unless another host is given, as in
    // DestroyingTheCalloutsWindowIsHarmless. The fixed ControlColor lets the screenshot test
    // recognise the control's pixels.
    QWidget* AddControl(const QRect& geometry, QWidget* host = nullptr) {
        auto* control = new QWidget(host ? host : FHost.get());
        control->setGeometry(geometry);
        control->setStyleSheet("background: " + ControlColor);
        control->show();
        return control;
    }

    // Enter and leave go straight to the control, as the window would send
    // them: the pointer's real position carries over between tests.
    static void Hover(QWidget* control) {
        // The enter event carries the centre in the control's, the window's and the screen's
        // coordinates, matching what the window would deliver for a pointer at that spot.
        const QPointF centre = QRectF(control->rect()).center();
        QEnterEvent enter(centre, control->mapTo(control->window(), centre), control->mapToGlobal(centre));
        QCoreApplication::sendEvent(control, &enter);
        // Remembered so MoveAway knows which control gets the leave event.
        FHovered = control;
    }
    static void MoveAway() {
        // Returns when nothing is hovered or the hovered control is already destroyed; QPointer
        // turns null when its widget goes, so no event reaches a deleted object.
        if (!FHovered)
            return;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(FHovered, &leave);
        FHovered = nullptr;
    }

    // Static so it can be handed to WaitUntil as a plain function.
    static bool Shown() { return HintManager().IsHintShown(); }

    std::unique_ptr<QWidget> FHost;
    QWidget* FControl = nullptr;
    // Static because Hover and MoveAway are static. It outlives each test, but as a QPointer it is
    // null again once TearDown destroys the host and its controls.
    static inline QPointer<QWidget> FHovered;
};

TEST_F(Hints, AppearsAfterTheDelayBelowTheControlAndGoesOnLeave) {
    // A delay of 0 lets the callout show within the first wait.
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    THintCallout* callout = HintManager().Callout();
    EXPECT_EQ(callout->parentWidget(), FHost.get());
    EXPECT_EQ(HintManager().CalloutSubject(), FControl);
    EXPECT_EQ(callout->ShownText(), "Refresh");
    // The callout uses the same PlaceHint result as the table above, fed with the text size it
    // measured.
    EXPECT_EQ(callout->BoxRect(), PlaceHint(FControl->geometry(), callout->TextSize(), ClientSize).Callout);
    // Qt stacks siblings in child order, so the last child paints over the others.
    EXPECT_EQ(FHost->children().constLast(), callout) << "raised above the window's other children";

    MoveAway();
    EXPECT_FALSE(Shown());
    EXPECT_EQ(HintManager().CalloutSubject(), nullptr);
    // Hiding also takes the callout out of the window, not just out of sight.
    EXPECT_EQ(callout->parentWidget(), nullptr) << "taken out of the window";
}

TEST_F(Hints, MousePressHidesIt) {
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    // The press hides the hint at once: no wait comes before the check.
    QTest::mousePress(FControl, Qt::LeftButton, {}, FControl->rect().center());
    EXPECT_FALSE(Shown());
}

TEST_F(Hints, GoesAfterTheShowingTime) {
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    InitLikeTheMainWindow(-1, 30); // after SetHint, which sets the showing time to 5000
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    // With 30 ms to show, the hint goes by itself within WaitUntil's wait, and the subject is
    // cleared with it.
    EXPECT_TRUE(WaitUntil([] { return !Shown(); }));
    EXPECT_EQ(HintManager().CalloutSubject(), nullptr);
}

TEST_F(Hints, TimesFollowInitAndSetHint) {
    THintManager& hints = HintManager();
    EXPECT_EQ(hints.CommonTimeBefore(), 400) << "the main window's Init keeps the default times";
    EXPECT_EQ(hints.TimeShow(), 2000);

    hints.SetHint(FControl, "Refresh");
    // Without a delay argument the control takes the common 400 ms.
    EXPECT_EQ(hints.HintDelay(FControl), 400) << "delay -1 is the common delay";
    // SetHint also raises the showing time to 5000 for all hints.
    EXPECT_EQ(hints.TimeShow(), 5000);

    // Zero times do not replace 400 and 5000, and true turns on the per-character showing time.
    hints.Init(0, 0, true, Qt::white, Qt::black, Qt::black);
    EXPECT_EQ(hints.CommonTimeBefore(), 400) << "only a time above 0 replaces";
    // Traced: "Refresh" has 7 characters, so 5000 + 7 × 45 = 5315 ms.
    EXPECT_EQ(hints.ShowTimeFor("Refresh"), 5000 + 7 * 45) << "dynamic time grows per character";
    hints.Init(250, 3000, false, Qt::white, Qt::black, Qt::black);
    EXPECT_EQ(hints.CommonTimeBefore(), 250);
    // With false, the fixed 3000 applies whatever the length of the text.
    EXPECT_EQ(hints.ShowTimeFor("Refresh"), 3000);
}

TEST_F(Hints, LongTextIsCutToTheWidestCallout) {
    // 300 W's are far wider than the widest text allowed, so the text has to be cut.
    const QString text(300, QChar('W'));
    HintManager().SetHint(FControl, text, 0, 10);
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    const THintCallout* callout = HintManager().Callout();
    // The 12 is the two 6-pixel side margins around the capped text width.
    EXPECT_EQ(callout->BoxRect().width(), HintMaxTextWidth + 12);
    EXPECT_LT(callout->ShownText().length(), text.length());
    // U+2026, the horizontal ellipsis, marks where the text was cut.
    EXPECT_TRUE(callout->ShownText().endsWith(QChar(0x2026)));
}

// The control keeps what it does on hover itself: an image still swaps.
TEST_F(Hints, ControlRegisteredTwiceKeepsOneEntryAndItsOwnHover) {
    auto* image = new TVyImage(FHost.get());
    image->setGeometry(120, 40, 20, 20);
    image->SetDefaultMultiResBitmap("normal.png");
    image->SetHoverMultiResBitmap("hover.png");
    image->show();

    HintManager().SetHint(image, "Settings", 0, 10);
    // A second SetHint on the same control replaces its text instead of adding an entry.
    HintManager().SetHint(image, "Change preview", 0, 10);
    EXPECT_EQ(HintManager().RegisteredCount(), 1);
    EXPECT_EQ(HintManager().HintText(image), "Change preview");

    Hover(image);
    // The hover bitmap shows at once, so the manager does not swallow the control's enter event.
    EXPECT_EQ(image->CurrentBitmap(), "hover.png");
    ASSERT_TRUE(WaitUntil(Shown));
    // Text() is the registered text; the ShownText() used in the other tests is what fits in the
    // box.
    EXPECT_EQ(HintManager().Callout()->Text(), "Change preview");
    MoveAway();
    // The leave event reaches the image too and restores its normal bitmap.
    EXPECT_EQ(image->CurrentBitmap(), "normal.png");
    EXPECT_FALSE(Shown());
}

TEST_F(Hints, CancelHintRestoresTheControl) {
    auto* image = new TVyImage(FHost.get());
    image->setGeometry(120, 40, 20, 20);
    image->SetDefaultMultiResBitmap("normal.png");
    image->SetHoverMultiResBitmap("hover.png");
    image->show();
    HintManager().SetHint(image, "Settings", 0, 10);
    HintManager().SetHint(FControl, "Refresh", 0, 10);

    // Only the cancelled control is unregistered; the other keeps its hint.
    HintManager().CancelHint(image);
    EXPECT_FALSE(HintManager().IsRegistered(image));
    EXPECT_TRUE(HintManager().IsRegistered(FControl));
    Hover(image);
    EXPECT_EQ(image->CurrentBitmap(), "hover.png");
    // No hint has been shown in this test, so no callout was ever made, while the image's own
    // hover still works.
    EXPECT_EQ(HintManager().Callout(), nullptr) << "the manager no longer sees the hover";
}

TEST_F(Hints, ClearHintForgetsEveryControl) {
    QWidget* other = AddControl(QRect(24, 100, 40, 20));
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    HintManager().SetHint(other, "Settings", 0, 10);
    // ClearHint empties the registry in one call.
    HintManager().ClearHint();
    EXPECT_EQ(HintManager().RegisteredCount(), 0);
    Hover(FControl);
    Hover(other);
    // Hovering either former control makes no callout.
    EXPECT_EQ(HintManager().Callout(), nullptr);
}

TEST_F(Hints, CancellingTheShownControlHidesItsHint) {
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    // Cancelling hides the hint at once, with no wait.
    HintManager().CancelHint(FControl);
    EXPECT_FALSE(Shown());
}

TEST_F(Hints, DestroyedControlIsDropped) {
    QWidget* other = AddControl(QRect(24, 100, 40, 20));
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    HintManager().SetHint(other, "Settings", 0, 10);
    // The manager notices the destruction by itself; no CancelHint is called.
    delete other;
    EXPECT_EQ(HintManager().RegisteredCount(), 1);
    EXPECT_TRUE(HintManager().IsRegistered(FControl));
}

TEST_F(Hints, DestroyingTheShownControlHidesTheHint) {
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    // Deleting the control also removes it from the host's children, so destroying the host in
    // TearDown does not touch it again.
    delete FControl;
    EXPECT_EQ(HintManager().RegisteredCount(), 0);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(HintManager().CalloutSubject(), nullptr);
}

// The window goes while its hint is up (and again while one is pending);
// hints on other windows keep working.
TEST_F(Hints, DestroyingTheCalloutsWindowIsHarmless) {
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    // With true, the window is destroyed while its callout shows. With false, it is destroyed
    // before any wait, so the show has not happened yet.
    for (const bool waitForShow : {true, false}) {
        auto window = std::make_unique<QWidget>();
        window->resize(ClientSize);
        QWidget* control = AddControl(QRect(24, 40, 40, 20), window.get());
        window->show();
        // A control in a second window, registered next to FControl, which stays registered
        // through both rounds.
        HintManager().SetHint(control, "Settings", 0, 10);
        Hover(control);
        if (waitForShow) {
            ASSERT_TRUE(WaitUntil(Shown));
        }
        window.reset();
        // Destroying the window takes its control out of the registry.
        EXPECT_FALSE(HintManager().IsRegistered(control));
        EXPECT_FALSE(Shown());
    }
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    // After both rounds the callout comes up again inside the test window.
    EXPECT_EQ(HintManager().Callout()->parentWidget(), FHost.get());
}

TEST_F(Hints, DestroyedCalloutIsForgottenAndMadeAgain) {
    HintManager().SetHint(FControl, "Refresh", 0, 10);
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    // Held in a QPointer so nothing touches the callout after its delete.
    QPointer<THintCallout> first = HintManager().Callout();
    delete first;
    // The manager drops the deleted callout and its subject with it.
    EXPECT_EQ(HintManager().Callout(), nullptr);
    EXPECT_EQ(HintManager().CalloutSubject(), nullptr);

    // A leave and then a new enter give the manager a fresh hover, which makes a new callout.
    MoveAway();
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));
    EXPECT_EQ(HintManager().Callout()->Text(), "Refresh");
}

// --- how it looks ---

struct TScreenshotCase {
    const char* Name;
    QRect Control;
    const char* Text;
};

void PrintTo(const TScreenshotCase& c, std::ostream* out) {
    *out << c.Name;
}

// Deriving from both Hints and WithParamInterface gives these parametrised tests the same window
// fixture.
class HintScreenshots : public Hints, public ::testing::WithParamInterface<TScreenshotCase> {};

TEST_P(HintScreenshots, SavedAtScaleOneAndTwo) {
    const TScreenshotCase& c = GetParam();
    // Moves the fixture's control to the case's rectangle; the placement follows from it.
    FControl->setGeometry(c.Control);
    HintManager().SetHint(FControl, c.Text, 0, 10);
    Hover(FControl);
    ASSERT_TRUE(WaitUntil(Shown));

    // The folder comes from a macro the build defines; mkpath creates it when it is missing and
    // succeeds when it already exists.
    const QString folder = PAGORA_SCREENSHOT_DIR;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = folder + "/hint-" + c.Name;
    // grab gives the picture at scale one; Render gives the doubled one, whose size is checked
    // next.
    const QPixmap one = FHost->grab();
    const QPixmap two = Render(FHost.get(), 2);
    EXPECT_EQ(two.size(), ClientSize * 2);
    EXPECT_TRUE(one.save(name + ".png"));
    EXPECT_TRUE(two.save(name + "@2x.png"));

    // The box is painted in the fill colour, inside its border.
    const THintPlacement& placement = HintManager().Callout()->Placement();
    const QRect box = placement.Callout;
    // Three pixels in from the left edge at half height lies inside the border, where only the
    // fill shows.
    const QPoint inside = box.topLeft() + QPoint(3, box.height() / 2);
    EXPECT_EQ(one.toImage().pixelColor(inside), QColor(Yellow));
    // In the 2x picture the same logical point sits at twice the coordinates.
    EXPECT_EQ(two.toImage().pixelColor(inside * 2), QColor(Yellow));
    // Above the arrow the widget's room for the shadow reaches into the
    // control; it must stay see-through.
    if (!placement.ArrowAtBottom) {
        // The control's last row at the tip's x, for example row 59 for the "below" control, which
        // is at y 40 and 20 high.
        const QPoint controlBottom(ArrowTipX(placement), c.Control.y() + c.Control.height() - 1);
        EXPECT_EQ(one.toImage().pixelColor(controlBottom), QColor(ControlColor));
    }
}

// The "above" control ends at 390, so a box below it would start at 392 and need 26 more rows,
// past the 404-pixel bottom.
const TScreenshotCase ScreenshotCases[] = {
    {"below", {24, 40, 20, 20}, "Refresh"},
    {"right_edge", {268, 40, 20, 20}, "Change preview"},
    {"above", {24, 370, 20, 20}, "Settings"},
};

INSTANTIATE_TEST_SUITE_P(Placements, HintScreenshots, ::testing::ValuesIn(ScreenshotCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
