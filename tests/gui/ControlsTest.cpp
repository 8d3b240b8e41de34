/*
 * Drives TVyImage, TVylabel and TVyListBox with synthetic Qt events and checks what they paint and
 * report. The Controls fixture builds a shown 304x404 host with a window-wide label style sheet,
 * plus a temporary folder for picture files. NewImage and NewLabel create controls as children of
 * that host, so they are deleted when FHost is destroyed with the fixture. Hover and Leave send
 * enter and leave events straight to a control, and Render and CentreColor read its pixels back
 * for exact comparison with the named colours.
 */
#include "Views/VYControls.h"
#include "Views/VyImage.h"

#include "support/TestUtils.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// Declared at global scope, where QColor lives, so gtest finds it by argument-dependent lookup and
// prints colours as #AARRGGBB in failure messages.
inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << color.name(QColor::HexArgb).toStdString();
}

namespace {

const QColor Red(0xFF, 0x00, 0x00);
const QColor Blue(0x00, 0x00, 0xFF);
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Black(0x00, 0x00, 0x00);
// From the link table: LoginLinkHover is a link colour set explicitly, DefaultLinkColor is what a
// link shows on hover when no link colour was set, and Prompt is the normal font colour every
// label test sets.
const QColor LoginLinkHover(0xFE, 0x40, 0x66);
const QColor DefaultLinkColor(0xEB, 0x68, 0x40);
const QColor Prompt(0xAA, 0xAA, 0xAA);

// color.name() yields #RRGGBB without alpha, which the SVG fill attribute accepts; the flat square
// leaves no edge blending at the centre pixel.
QByteArray SquareSvg(const QColor& color) {
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                          "<rect width='16' height='16' fill='%1'/></svg>")
        .arg(color.name())
        .toUtf8();
}

// White with a one-unit black stripe from x = 7 to 8.
QByteArray StripeSvg() {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
           "<rect width='16' height='16' fill='#FFFFFF'/><rect x='7' width='1' height='16' fill='#000000'/></svg>";
}

// The pixmap is sized in device pixels and given the device pixel ratio, so the widget paints as
// on a screen of that scale: a 16x16 widget at scale 2 gives a 32x32 image.
QImage Render(QWidget* widget, qreal scale) {
    QPixmap pixmap(widget->size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap);
    return pixmap.toImage();
}

// Enter and leave go straight to the control, as the window would send them.
void Hover(QWidget* widget) {
    // The window and global positions are mapped from the same local centre, so a handler reading
    // any of the three sees one consistent point.
    const QPointF centre = QRectF(widget->rect()).center();
    QEnterEvent enter(centre, widget->mapTo(widget->window(), centre), widget->mapToGlobal(centre));
    QCoreApplication::sendEvent(widget, &enter);
}

// A plain Leave event carries no position; the control only learns that the mouse has gone.
void Leave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        FHost = std::make_unique<QWidget>();
        FHost->resize(304, 404);
        // A window-wide label rule the link labels must override.
        FHost->setStyleSheet("QLabel { color: #333333; text-decoration: underline; }");
        // The host is shown first, so each child shown later is really visible, which grab(),
        // childAt and the visibility checks depend on.
        FHost->show();
        // Every picture this fixture writes goes into this folder.
        FFolder = TestUtils::NewTempDir();
    }

    // Controls load pictures by path, so the SVG bytes go through a file named within FFolder.
    QString Picture(const QString& name, const QByteArray& svg) const {
        const QString path = FFolder + "/" + name;
        TestUtils::WriteAll(path, svg);
        return path;
    }

    // At exactly 16x16 units, one SVG unit is one logical pixel; the red normal and blue hover
    // pictures let tests tell the state from the centre pixel alone.
    TVyImage* NewImage() {
        auto* image = new TVyImage(FHost.get());
        image->setGeometry(10, 10, 16, 16);
        image->SetDefaultMultiResBitmap(Picture("normal.svg", SquareSvg(Red)));
        image->SetHoverMultiResBitmap(Picture("hover.svg", SquareSvg(Blue)));
        image->show();
        return image;
    }

    // Only the position is set; the label keeps the size it gets by default.
    TVylabel* NewLabel() {
        auto* label = new TVylabel(FHost.get());
        label->setText("Forgot password?");
        label->move(10, 40);
        label->show();
        return label;
    }

    // Owns every control as a Qt child; destroying it with the fixture deletes them all.
    std::unique_ptr<QWidget> FHost;
    QString FFolder;
};

// grab() paints the widget at once, so no event loop is needed; the centre of a 16x16 rect is (7,
// 7), well inside the flat square.
QColor CentreColor(QWidget* widget) {
    return widget->grab().toImage().pixelColor(widget->rect().center());
}

// --- TVyImage ---

TEST_F(Controls, ImageShowsTheHoverPictureWhileTheMouseIsOverIt) {
    TVyImage* image = NewImage();
    EXPECT_EQ(image->CurrentBitmap(), image->DefaultMultiResBitmap());
    EXPECT_EQ(CentreColor(image), Red);

    // Both the reported bitmap and the painted pixels must change on enter and change back on
    // leave.
    Hover(image);
    EXPECT_EQ(image->CurrentBitmap(), image->HoverMultiResBitmap());
    EXPECT_EQ(CentreColor(image), Blue);

    Leave(image);
    EXPECT_EQ(image->CurrentBitmap(), image->DefaultMultiResBitmap());
    EXPECT_EQ(CentreColor(image), Red);
}

TEST_F(Controls, ImageShowsANewDefaultPictureAtOnce) {
    TVyImage* image = NewImage();
    Hover(image);
    // The new default shows even while hovered: the centre turns black, not the blue hover
    // picture.
    image->SetDefaultMultiResBitmap(Picture("other.svg", SquareSvg(Black)));
    EXPECT_EQ(CentreColor(image), Black);
}

// A PNG checks that non-SVG files load; switching back to SVG afterwards checks that the raster
// picture does not linger.
TEST_F(Controls, ImageDrawsRasterPictures) {
    TVyImage* image = NewImage();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Red);
    const QString path = FFolder + "/red.png";
    ASSERT_TRUE(red.save(path));
    image->SetDefaultMultiResBitmap(path);
    EXPECT_EQ(CentreColor(image), Red);
    image->SetDefaultMultiResBitmap(Picture("blue.svg", SquareSvg(Blue)));
    EXPECT_EQ(CentreColor(image), Blue) << "from a raster picture back to an SVG";
}

// At scale 2 a one-unit stripe is two whole device pixels, not a blend of a
// scaled-up one.
TEST_F(Controls, ImageSvgIsCrispAtScaleTwo) {
    TVyImage* image = NewImage();
    image->SetDefaultMultiResBitmap(Picture("stripe.svg", StripeSvg()));
    const QImage twice = Render(image, 2);
    ASSERT_EQ(twice.size(), QSize(32, 32));
    // The stripe covers units 7 to 8, which at scale 2 are device columns 14 and 15; columns 13
    // and 16 are its white neighbours, and row 16 is mid-height.
    EXPECT_EQ(twice.pixelColor(13, 16), White);
    EXPECT_EQ(twice.pixelColor(14, 16), Black);
    EXPECT_EQ(twice.pixelColor(15, 16), Black);
    EXPECT_EQ(twice.pixelColor(16, 16), White);
}

// The drawing is kept between paints, and made again for a new size or
// scale: the stripe stays whole device pixels, wherever it lands.
TEST_F(Controls, ImageSvgIsDrawnAgainForANewSizeOrScale) {
    struct TStep {
        int Side;
        qreal Scale;
        int FirstBlack; // the stripe's first device pixel column
        int Width;      // and its width in device pixels
    };
    // FirstBlack is 7 units times Side/16 times Scale, and Width is 1 unit scaled the same way:
    // side 32 at scale 2 gives 7*2*2 = 28 and 1*2*2 = 4. The third step returns to side 16 at
    // scale 1 after scale 2, so a kept drawing that is not replaced fails.
    const TStep steps[] = {{16, 1, 7, 1}, {16, 2, 14, 2}, {16, 1, 7, 1}, {32, 1, 14, 2}, {32, 2, 28, 4}};
    TVyImage* image = NewImage();
    image->SetDefaultMultiResBitmap(Picture("stripe.svg", StripeSvg()));
    for (const TStep& s : steps) {
        image->resize(s.Side, s.Side);
        const QImage picture = Render(image, s.Scale);
        // The middle row lies inside the full-height stripe for every size and scale.
        const int y = picture.height() / 2;
        const std::string where = std::to_string(s.Side) + " units at scale " + std::to_string(s.Scale);
        // The columns just before and after the stripe must stay white, so a blurred or shifted
        // stripe fails as well as a missing one.
        EXPECT_EQ(picture.pixelColor(s.FirstBlack - 1, y), White) << where;
        for (int x = s.FirstBlack; x < s.FirstBlack + s.Width; ++x)
            EXPECT_EQ(picture.pixelColor(x, y), Black) << where << ", column " << x;
        EXPECT_EQ(picture.pixelColor(s.FirstBlack + s.Width, y), White) << where;
    }
}

// The press is always at (8, 8), inside the 16x16 image; Release is where the button comes up and
// Clicks is the expected signal count.
struct TClickCase {
    const char* Name;
    Qt::MouseButton Button;
    QPoint Release;
    int Clicks;
};

void PrintTo(const TClickCase& c, std::ostream* out) {
    *out << c.Name;
}

// ReleasedOutside lets go at x 40, beyond the image's 16-unit width, so a click needs both press
// and release inside; RightButton shows that only the left button counts.
const TClickCase ClickCases[] = {
    {"LeftInside", Qt::LeftButton, {8, 8}, 1},
    {"ReleasedOutside", Qt::LeftButton, {40, 8}, 0},
    {"RightButton", Qt::RightButton, {8, 8}, 0},
};

class ImageClicks : public Controls, public ::testing::WithParamInterface<TClickCase> {};

TEST_P(ImageClicks, ClickedOnlyForALeftPressAndReleaseInside) {
    const TClickCase& c = GetParam();
    TVyImage* image = NewImage();
    EXPECT_EQ(image->cursor().shape(), Qt::PointingHandCursor);
    QSignalSpy clicked(image, &TVyImage::clicked);
    // The release is sent to the image even when its point lies outside it, as a mouse grab would
    // deliver it.
    QTest::mousePress(image, c.Button, {}, QPoint(8, 8));
    QTest::mouseRelease(image, c.Button, {}, c.Release);
    EXPECT_EQ(clicked.count(), c.Clicks);
}

// gtest builds each test's name from Name, so names must stay alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, ImageClicks, ::testing::ValuesIn(ClickCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- TVylabel ---

struct TLinkCase {
    // The four Is fields and LinkColor are passed to the matching setters; HoveredColor and the
    // two underline flags are the expected results.
    const char* Name;
    bool IsLink;
    bool IsUnderLine;
    bool IsUnderLineAlways;
    bool IsShowLinkColor;
    QColor LinkColor; // invalid: the default
    QColor HoveredColor;
    bool HoveredUnderlined;
    bool RestingUnderlined;
};

void PrintTo(const TLinkCase& c, std::ostream* out) {
    *out << c.Name;
}

// LoginLink sets a link colour and no underline; LinkWithoutLinkColour keeps the Prompt colour on
// hover; PlainLabel shows that a non-link ignores every link flag.
const TLinkCase LinkCases[] = {
    // The login view's links.
    {"LoginLink", true, false, false, true, LoginLinkHover, LoginLinkHover, false, false},
    {"LinkWithDefaults", true, true, false, true, QColor(), DefaultLinkColor, true, false},
    {"AlwaysUnderlined", true, true, true, true, QColor(), DefaultLinkColor, true, true},
    {"LinkWithoutLinkColour", true, true, false, false, QColor(), Prompt, true, false},
    {"PlainLabel", false, true, true, true, QColor(), Prompt, false, false},
};

class LinkLabels : public Controls, public ::testing::WithParamInterface<TLinkCase> {
protected:
    // The shown colour is read from the palette's WindowText, which the host's style sheet colour
    // must not replace.
    static QColor ShownColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }
};

TEST_P(LinkLabels, FollowTheAppearanceRule) {
    const TLinkCase& c = GetParam();
    TVylabel* label = NewLabel();
    label->SetIsLink(c.IsLink);
    label->SetIsUnderLine(c.IsUnderLine);
    label->SetIsUnderLineAlways(c.IsUnderLineAlways);
    label->SetIsShowLinkColor(c.IsShowLinkColor);
    // Cases without a colour skip the setter, so the default link colour is what gets tested.
    if (c.LinkColor.isValid())
        label->SetLinkColor(c.LinkColor);
    label->SetFontNormalColor(Prompt);
    EXPECT_EQ(ShownColor(label), Prompt) << "the window's label colour does not apply";
    EXPECT_EQ(label->IsUnderlined(), c.RestingUnderlined);

    Hover(label);
    EXPECT_TRUE(label->IsHovered());
    EXPECT_EQ(label->CurrentColor(), c.HoveredColor);
    EXPECT_EQ(ShownColor(label), c.HoveredColor);
    EXPECT_EQ(label->IsUnderlined(), c.HoveredUnderlined);
    // Qt sets WA_SetCursor when setCursor is called and clears it on unsetCursor, so this shows
    // that the label sets a cursor only for a hovered link and drops it on leave.
    EXPECT_EQ(label->testAttribute(Qt::WA_SetCursor), c.IsLink) << "hand cursor for a link";
    if (c.IsLink) {
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    }

    Leave(label);
    EXPECT_FALSE(label->IsHovered());
    EXPECT_EQ(ShownColor(label), Prompt);
    EXPECT_EQ(label->IsUnderlined(), c.RestingUnderlined);
    EXPECT_FALSE(label->testAttribute(Qt::WA_SetCursor)) << "back to the default cursor";
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkLabels, ::testing::ValuesIn(LinkCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A normal colour shows at once, but a link colour set during a hover takes effect only at the
// next hover: the current one keeps DefaultLinkColor.
TEST_F(Controls, LabelNormalColourAppliesAtOnceLinkColourAtTheNextHover) {
    TVylabel* label = NewLabel();
    label->SetIsLink(true);
    label->SetFontNormalColor(Prompt);
    EXPECT_EQ(label->CurrentColor(), Prompt);

    Hover(label);
    label->SetLinkColor(LoginLinkHover);
    EXPECT_EQ(label->CurrentColor(), DefaultLinkColor);
    Leave(label);
    Hover(label);
    EXPECT_EQ(label->CurrentColor(), LoginLinkHover);
}

TEST_F(Controls, LabelEmitsClicked) {
    TVylabel* label = NewLabel();
    QSignalSpy clicked(label, &TVylabel::clicked);
    // The label is not a link here, so clicked is emitted whatever the link settings are.
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    EXPECT_EQ(clicked.count(), 1);
}

// --- TVyListBox ---

TEST_F(Controls, ListBoxKeepsOneSelectedRow) {
    // Clicking row 0 and then row 2 without modifiers must leave only row 2 selected.
    auto* list = new TVyListBox(FHost.get());
    list->setGeometry(10, 80, 200, 120);
    list->addItems({"Team A", "Team B", "Team C"});
    list->show();
    for (const int row : {0, 2}) {
        // visualItemRect is in viewport coordinates, so the clicks go to the viewport rather than
        // to the list itself.
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first()->text(), "Team C");
}

} // namespace
