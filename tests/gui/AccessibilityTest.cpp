// What a screen reader and a keyboard see of the window: every control a
// user can click has a name in the current language and a fitting role, and
// the main choices work with the keyboard alone.
#include "gui/GuiTestSupport.h"
#include "gui/SmallPreview.h"

#include "AppFolders/AppFolders.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "preview-server/PreviewServer.h"
#include "support/SyntheticExport.h"
#include "Views/Error.h"
#include "support/TestUtils.h"
#include "Views/ClickRect.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Keyboard.h"
#include "Views/Main.h"
#include "Views/UploadSuccess.h"
#include "Views/VYControls.h"
#include "Views/VyImage.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <set>

using GuiTest::TWindowTest;

namespace {

// Pictures that only decorate: nothing happens on a click.
const std::set<QString> Decorations = {
    "Img_Logo",          "Img_CurrentProject", "Img_CurrentDoc",    "Img_Rect_ProjectArrow",
    "Img_Rect_DocArrow", "Img_Preview",        "Img_UploadSucceed", "Img_Update",
    "Img_Prototype",     "Img_Folder",         "Img_Open",          "Img_Project"};

// A control a user acts on: buttons, edits, lists and our clickable surfaces.
bool IsInteractive(const QWidget* AWidget) {
    if (qobject_cast<const QAbstractButton*>(AWidget) || qobject_cast<const QLineEdit*>(AWidget) ||
        qobject_cast<const QPlainTextEdit*>(AWidget) || qobject_cast<const QListWidget*>(AWidget))
        return true;
    if (const auto* label = qobject_cast<const TVylabel*>(AWidget))
        return label->IsLink();
    return qobject_cast<const TVyImage*>(AWidget) || qobject_cast<const TClickRect*>(AWidget);
}

class Accessibility : public TWindowTest {
protected:
    void TearDown() override {
        if (FPreview)
            FPreview->Stop();
        TWindowTest::TearDown();
    }

    // The controls of the window that are shown now and lack a name or a
    // role, one line each.
    QStringList Unnamed() const {
        QStringList missing;
        for (QWidget* widget : Window()->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !IsInteractive(widget) || Decorations.count(widget->objectName()))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
            const QAccessible::Role role = accessible ? accessible->role() : QAccessible::NoRole;
            const bool list = qobject_cast<QListWidget*>(widget) != nullptr;
            if ((name.trimmed().isEmpty() && !list) || role == QAccessible::NoRole || role == QAccessible::Client)
                missing << QStringLiteral("%1 (%2): name \"%3\", role %4")
                               .arg(widget->objectName(), widget->metaObject()->className(), name)
                               .arg(int(role));
        }
        return missing;
    }

    void OpenMainView() {
        RememberAccount("demo@example.com", "demo-pass");
        OpenWindow();
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Btn_Start") && !ViewManager().Indicator(); }));
    }

    // The main view with the preview found and the workspace in: the boxes
    // show, and no load is left to cover them with the busy indicator.
    void OpenWithPreview() {
        ServePreview();
        OpenMainView();
        ASSERT_TRUE(TestUtils::WaitUntil([&] {
            return Find("Lay_Upload")->isVisible() && FWindow->MainView()->IsWorkspaceLoaded() &&
                   !ViewManager().Indicator();
        }));
    }

    // A preview with a small export on the first searched port.
    void ServePreview() {
        FPreview = GuiTest::ServeSmallPreview(FPreviewFirstPort);
        ASSERT_NE(FPreview, nullptr);
    }

    static QWidget* Focused() { return QApplication::focusWidget(); }

    // Presses Tab until the control has the focus; false when a whole round
    // of the window's controls passed without it.
    static bool TabTo(const char* name) {
        for (int i = 0; i < 40; ++i) {
            if (Focused() && Focused()->objectName() == QLatin1String(name))
                return true;
            QTest::keyClick(Focused() ? Focused() : QApplication::activeWindow(), Qt::Key_Tab);
        }
        return false;
    }

    // Moves the current row of the focused list to the row read by that
    // name and chooses it with Enter.
    static bool ChooseRow(const QString& name) {
        auto* list = qobject_cast<QListWidget*>(Focused());
        if (!list || list->count() == 0)
            return false;
        list->setCurrentRow(0);
        while (list->currentItem()->data(Qt::AccessibleTextRole).toString() != name) {
            if (list->currentRow() + 1 >= list->count())
                return false;
            QTest::keyClick(list, Qt::Key_Down);
        }
        QTest::keyClick(list, Qt::Key_Return);
        return true;
    }

    static QString Text(TLumiMessageID id) { return LumiMessage(id); }

    std::unique_ptr<PreviewStandIn::TPreviewServer> FPreview;
};

// Every view and list a user meets, in each built-in language.
using AccessibilityInLanguage = GuiTest::TInEachLanguage<Accessibility>;

} // namespace

TEST_P(AccessibilityInLanguage, TheSignInViewNamesEveryControl) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Login") && !ViewManager().Indicator(); }));
    EXPECT_EQ(Unnamed(), QStringList());
}

TEST_P(AccessibilityInLanguage, TheMainViewItsMenusAndPickersNameEveryControl) {
    OpenWithPreview();
    EXPECT_EQ(Unnamed(), QStringList()) << "the main view";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Find("Img_Close"))->text(QAccessible::Name), Text(msgClose));

    QTest::mouseClick(Find("Img_Setting"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Pop_Setting")->isVisible(); }));
    EXPECT_EQ(Unnamed(), QStringList()) << "the settings menu";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Find("Rect_Language"))->text(QAccessible::Name), Text(msgLanguage));
    QTest::mouseClick(Find("Rect_Language"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Lst_Language") != nullptr; }));
    EXPECT_EQ(Unnamed(), QStringList()) << "the language list";
    QTest::keyClick(Window(), Qt::Key_Escape);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Lst_Language") == nullptr; }));

    QTest::mouseClick(Find("Rect_Project"), Qt::LeftButton);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Project") != nullptr; }));
    EXPECT_EQ(Unnamed(), QStringList()) << "the project picker";
}

INSTANTIATE_IN_EACH_LANGUAGE(AccessibilityInLanguage);

TEST_F(Accessibility, ARowIsReadByItsName) {
    OpenWithPreview();
    QTest::mouseClick(Find("Rect_Project"), Qt::LeftButton);
    auto* list = static_cast<QListWidget*>(nullptr);
    ASSERT_TRUE(
        TestUtils::WaitUntil([&] { return (list = FindOrNull<QListWidget>("Lst_Project")) && list->count() > 0; }));
    QStringList read;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(accessible, nullptr);
    for (int i = 0; i < accessible->childCount(); ++i)
        if (QAccessibleInterface* row = accessible->child(i))
            read << row->text(QAccessible::Name);
    EXPECT_TRUE(read.contains("Web projects")) << read.join(" | ").toStdString();
}

// Escape closes what lies on top, one layer a press, and the focus goes back
// where it was.
TEST_F(Accessibility, EscapeClosesTheTopLayer) {
    OpenWithPreview();
    QWidget* box = Find("Rect_Project");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Space);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Project") && Find("Frame_Project")->isAncestorOf(Focused()); }))
        << "the focus moves into the picker";
    ViewManager().ShowError("Something went wrong");
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return ViewManager().ErrorView() != nullptr; }));
    QTest::keyClick(Focused(), Qt::Key_Escape);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return ViewManager().ErrorView() == nullptr; }));
    EXPECT_NE(FindOrNull("Frame_Project"), nullptr) << "one layer a press";
    QTest::keyClick(Focused() ? Focused() : Window(), Qt::Key_Escape);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Project") == nullptr; }));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Focused() == Find("Rect_Project"); }))
        << (Focused() ? Focused()->objectName().toStdString() : "no focus");
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_TRUE(Window()->isVisible()) << "nothing on top: Escape does nothing";
}

// One round of Tab from the focused control: the controls reached, in order,
// with the point of each in the window.
static QList<QPair<QString, QPoint>> TabRound(QWidget* AWindow) {
    QList<QPair<QString, QPoint>> round;
    QWidget* first = QApplication::focusWidget();
    for (int i = 0; i < 60 && QApplication::focusWidget(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        round.append({focus->objectName(), focus->mapTo(AWindow, QPoint(0, 0))});
        QTest::keyClick(focus, Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
    }
    return round;
}

// Tab reads a view as the eye does: rows from the top, each row from the left;
// the round is a circle, read from its top-left control.
static QString OutOfReadingOrder(QList<QPair<QString, QPoint>> ARound) {
    constexpr int SameRow = 8;
    const auto first = std::min_element(ARound.begin(), ARound.end(), [](const auto& a, const auto& b) {
        return std::abs(a.second.y() - b.second.y()) < SameRow ? a.second.x() < b.second.x() : a.second.y() < b.second.y();
    });
    std::rotate(ARound.begin(), first, ARound.end());
    QStringList walked;
    for (const auto& control : ARound)
        walked << control.first;
    for (int i = 1; i < ARound.size(); ++i) {
        const QPoint before = ARound[i - 1].second;
        const QPoint now = ARound[i].second;
        const bool sameRow = std::abs(now.y() - before.y()) < SameRow;
        if ((sameRow && now.x() <= before.x()) || (!sameRow && now.y() < before.y()))
            return ARound[i].first + " after " + ARound[i - 1].first + " in " + walked.join(", ");
    }
    return {};
}

TEST_F(Accessibility, TabWalksEachViewInReadingOrder) {
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Focused() && Focused()->objectName() == "Edt_Account"; }));
    auto round = TabRound(Window());
    EXPECT_EQ(OutOfReadingOrder(round), "") << "the sign-in view";
    EXPECT_EQ(round.first().first, "Edt_Account");
    CloseWindow();

    OpenWithPreview();
    ASSERT_TRUE(TabTo("Img_Min"));
    round = TabRound(Window());
    EXPECT_EQ(OutOfReadingOrder(round), "") << "the main view";
    QStringList reached;
    for (const auto& control : round)
        reached << control.first;
    for (const char* name : {"Img_Close", "Img_Setting", "Rect_Project", "Rect_Doc"})
        EXPECT_TRUE(reached.contains(name)) << name << " in " << reached.join(", ").toStdString();
    // No project yet: the start is skipped by Tab and says why it cannot be used.
    ASSERT_FALSE(Find("Btn_Start")->isEnabled());
    EXPECT_FALSE(reached.contains("Btn_Start"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(Find("Btn_Start"))->state().disabled);

    ASSERT_TRUE(TabTo("Rect_Project"));
    QTest::keyClick(Focused(), Qt::Key_Space);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Project") && Find("Frame_Project")->isAncestorOf(Focused()); }));
    round = TabRound(Window());
    EXPECT_EQ(OutOfReadingOrder(round), "") << "the project picker";
    for (const auto& control : round)
        EXPECT_TRUE(Find("Frame_Project")->isAncestorOf(Window()->findChild<QWidget*>(control.first)))
            << control.first.toStdString() << ": Tab stays in the picker";
}

// Without the mouse: sign in, open the project box, walk into a folder,
// choose a project, upload, close the success box.
TEST_F(Accessibility, TheWholeUploadWithTheKeyboardAlone) {
    ServePreview();
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Focused() && Focused()->objectName() == "Edt_Account"; }));
    QTest::keyClicks(Focused(), "demo@example.com");
    ASSERT_TRUE(TabTo("Edt_Password"));
    QTest::keyClicks(Focused(), "demo-pass");
    QTest::keyClick(Focused(), Qt::Key_Return);
    ASSERT_TRUE(TestUtils::WaitUntil([&] {
        return FWindow->MainView() && Find("Lay_Upload")->isVisible() && FWindow->MainView()->IsWorkspaceLoaded() &&
               !ViewManager().Indicator();
    }));

    ASSERT_TRUE(TabTo("Rect_Project"));
    QTest::keyClick(Focused(), Qt::Key_Space);
    ASSERT_TRUE(TestUtils::WaitUntil([&] {
        auto* list = FindOrNull<QListWidget>("Lst_Project");
        return list && list->count() > 0 && FindOrNull("Frame_Project")->isAncestorOf(Focused());
    })) << (Focused() ? Focused()->objectName().toStdString() : "no focus");
    ASSERT_TRUE(TabTo("Lst_Project"));
    ASSERT_TRUE(ChooseRow("Web projects"));
    ASSERT_TRUE(TestUtils::WaitUntil([&] {
        auto* list = FindOrNull<QListWidget>("Lst_Project");
        return list && list->count() > 0 &&
               list->item(0)->data(Qt::AccessibleTextRole).toString() == "Back: Web projects";
    }));
    ASSERT_TRUE(TabTo("Lst_Project"));
    ASSERT_TRUE(ChooseRow("Shop"));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Project") == nullptr; }));
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), "Shop");

    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find<QPushButton>("Btn_Start")->isEnabled(); }));
    ASSERT_TRUE(TabTo("Btn_Start"));
    QTest::keyClick(Focused(), Qt::Key_Space);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_UploadSuccess*>() != nullptr; }));
    const std::string state = ServiceState();
    EXPECT_NE(state.find("Shop preview"), std::string::npos) << "a prototype under the preview's name";
    QTest::keyClick(Focused() ? Focused() : Window(), Qt::Key_Escape);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return Window()->findChild<TFrame_UploadSuccess*>() == nullptr; }));
}

// The settings menu's language list: the choice applies at once to the
// whole window, stays after a restart, and English brings the English texts back.
TEST_F(Accessibility, TheLanguageIsChosenInTheSettingsMenu) {
    OpenWithPreview();
    const auto choose = [&](const char* key) {
        QTest::mouseClick(Find("Img_Setting"), Qt::LeftButton);
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return Find("Pop_Setting")->isVisible(); }));
        QTest::mouseClick(Find("Rect_Language"), Qt::LeftButton);
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull(("Item_" + std::string(key)).c_str()) != nullptr; }));
        QTest::mouseClick(Find(("Item_" + std::string(key)).c_str()), Qt::LeftButton);
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Lst_Language") == nullptr; }));
        // The view is built anew: its loads done, nothing covers it.
        ASSERT_TRUE(TestUtils::WaitUntil([&] {
            return FWindow->MainView() && Find("Lay_Upload")->isVisible() && FWindow->MainView()->IsWorkspaceLoaded() &&
                   !ViewManager().Indicator();
        }));
    };
    const struct {
        const char* key;
        const char* start;
        const char* shown;
    } cases[] = {
        {"zh-CN", "上传", "简体中文"},
        {"zh-TW", "上傳", "繁體中文"},
        {"ja-JP", "アップロード", "日本語"},
        {"en-US", "Upload", "English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        choose(c.key);
        EXPECT_EQ(LanguageManager().CurrentLanguage().LangKey, c.key);
        EXPECT_EQ(Find<QPushButton>("Btn_Start")->text(), Text(msgStartUpload));
        EXPECT_EQ(Find<QPushButton>("Btn_Start")->text(), QString::fromUtf8(c.start));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(Find("Img_Close"))->text(QAccessible::Name), Text(msgClose));
        EXPECT_TRUE(TestUtils::ReadAll(GetConfigPath() + "/language.property").contains("langKey=" + QByteArray(c.key)));
    }

    choose("ja-JP");
    CloseWindow();
    ASSERT_TRUE(LanguageManager().LoadDefaultLanguage());
    ASSERT_TRUE(LanguageManager().LoadStartLanguage()) << "as the program starts";
    EXPECT_EQ(LanguageManager().CurrentLanguage().LangKey, "ja-JP");
    OpenWindow();
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Btn_Start") && !ViewManager().Indicator(); }));
    EXPECT_EQ(Find<QPushButton>("Btn_Start")->text(), QString::fromUtf8("アップロード"));
}

// The settings menu and the language list without the mouse: Up and Down
// move in the menu, Escape closes it, Enter chooses the language.
TEST_F(Accessibility, TheLanguageIsChosenWithTheKeyboard) {
    OpenWithPreview();
    // The pop-up has a focus of its own, which the keys reach while it is open.
    QWidget* menu = Find("Pop_Setting");
    const auto openMenu = [&] {
        ASSERT_TRUE(TabTo("Img_Setting"));
        QTest::keyClick(Focused(), Qt::Key_Space);
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return menu->isVisible() && menu->isAncestorOf(menu->focusWidget()); }));
    };
    openMenu();
    QTest::keyClick(menu->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return !menu->isVisible(); }));

    openMenu();
    for (int i = 0; i < 10 && menu->focusWidget()->objectName() != "Rect_Language"; ++i)
        QTest::keyClick(menu->focusWidget(), Qt::Key_Down);
    ASSERT_EQ(menu->focusWidget()->objectName(), "Rect_Language");
    QTest::keyClick(menu->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Lst_Language") && Focused() == Find("Lst_Language"); }));
    ASSERT_TRUE(ChooseRow(QString::fromUtf8("日本語")));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return LanguageManager().CurrentLanguage().LangKey == "ja-JP"; }));
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Btn_Start") && !ViewManager().Indicator(); }));
    EXPECT_EQ(Find<QPushButton>("Btn_Start")->text(), QString::fromUtf8("アップロード"));
}

