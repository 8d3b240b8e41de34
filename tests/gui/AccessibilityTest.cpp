// What a screen reader and a keyboard see of the window: every control a
// user can click has a name in the current language and a fitting role, and
// the main choices work with the keyboard alone.
#include "gui/GuiTestSupport.h"

#include "Language/LanguageManager.h"
#include "Views/ClickRect.h"
#include "Views/Form/FormMain.h"
#include "Views/Form/ViewManager.h"
#include "Views/Keyboard.h"
#include "Views/VYControls.h"
#include "Views/VyImage.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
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
};

} // namespace

TEST_F(Accessibility, EveryControlHasANameInEachLanguage) {
    Views::InstallAccessibleControls();
    for (const char* language : {"en-US", "zh-CN", "zh-TW", "ja-JP"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(LanguageManager().SwitchLanguage(QString::fromLatin1(language)));
        OpenWindow();
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Login") && !ViewManager().Indicator(); }));
        EXPECT_EQ(Unnamed(), QStringList()) << "the sign-in view";
        CloseWindow();

        OpenMainView();
        EXPECT_EQ(Unnamed(), QStringList()) << "the main view";
        QTest::mouseClick(Find("Rect_Project"), Qt::LeftButton);
        ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Project") != nullptr; }));
        EXPECT_EQ(Unnamed(), QStringList()) << "the project picker";
        CloseWindow();
    }
    ASSERT_TRUE(LanguageManager().SwitchLanguage(QStringLiteral("en-US")));
}

TEST_F(Accessibility, ARowIsReadByItsName) {
    OpenMainView();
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

// Tab reaches the controls, Space and Enter click them, Enter chooses a row.
TEST_F(Accessibility, TheProjectIsChosenWithTheKeyboard) {
    OpenMainView();
    QWidget* box = Find("Rect_Project");
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Space);
    QListWidget* list = nullptr;
    ASSERT_TRUE(
        TestUtils::WaitUntil([&] { return (list = FindOrNull<QListWidget>("Lst_Project")) && list->count() > 0; }));
    list->setFocus(Qt::TabFocusReason);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->data(Qt::AccessibleTextRole).toString();
    list->setCurrentRow(0);
    while (list->currentItem()->data(Qt::AccessibleTextRole).toString() != "Web projects" &&
           list->currentRow() + 1 < list->count())
        QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentItem()->data(Qt::AccessibleTextRole).toString(), "Web projects")
        << rows.join(" | ").toStdString();
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(TestUtils::WaitUntil([&] {
        return list->count() > 0 && list->item(0)->data(Qt::AccessibleTextRole).toString() == "Back: Web projects";
    }));
    list->setCurrentRow(0);
    while (list->currentItem()->data(Qt::AccessibleTextRole).toString() != "Shop" &&
           list->currentRow() + 1 < list->count())
        QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentItem()->data(Qt::AccessibleTextRole).toString(), "Shop");
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(TestUtils::WaitUntil([&] { return FindOrNull("Frame_Project") == nullptr; }));
    EXPECT_EQ(Find<QLabel>("Lab_CurrentProject")->text(), "Shop");
}
