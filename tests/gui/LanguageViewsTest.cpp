/*
 * Tests the window that lists missing language strings, and the widget view that shows it and
 * plain messages as modal dialogs. The first two tests build the window directly and check its
 * texts, including that its OK button follows the loaded language table. The last drives the modal
 * calls through a timer that acts on the dialog once it is up.
 */
#include "Views/FormLanguageStringError.h"

#include "Language/LanguageManager.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs `act` on the modal window once it is shown.
void WhenModalShown(std::function<void(QWidget*)> act) {
    // The modal calls block in their own event loop, so this timer, firing inside that loop, looks
    // for the dialog every millisecond. It has no parent and deletes itself after acting once.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start(1);
}

} // namespace

TEST(LanguageViews, MissingStringWindowListsOneKeyPerLine) {
    TFrmLanguageStringError window("String resource is missing",
                                   "Failed to load:", "Keyword: Cancel is missing\r\nKeyword: Yes is missing\r\n");
    window.show();
    EXPECT_EQ(window.windowTitle(), "String resource is missing");
    EXPECT_EQ(window.size(), QSize(500, 300));
    EXPECT_EQ(window.findChild<QLabel*>("Lab_Title")->text(), "Failed to load:");
    auto* memo = window.findChild<QPlainTextEdit*>("Memo_Error");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    // The CR LF line ends arrive in the memo as plain line feeds.
    EXPECT_EQ(memo->toPlainText(), "Keyword: Cancel is missing\nKeyword: Yes is missing\n");
    EXPECT_EQ(memo->document()->blockCount(), 3); // two keys and the empty line after the last CR LF
    auto* ok = window.findChild<QPushButton*>("Btn_Ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK") << "no table loaded";

    QDir().mkpath(PAGORA_SCREENSHOT_DIR);
    window.grab().save(QString(PAGORA_SCREENSHOT_DIR) + "/language-string-error.png");
    ok->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
}

TEST(LanguageViews, OkButtonSaysWhatTheLoadedTableSays) {
    const struct {
        const char* key;
        const char* ok;
    } cases[] = {{"zh-CN", "确定"}, {"zh-TW", "確定"}, {"en-US", "OK"}};
    // Switching changes the shared message table that the window reads its button text from, so
    // each window is built after its switch.
    TLanguageManager manager;
    for (const auto& c : cases) {
        ASSERT_TRUE(manager.SwitchLanguage(c.key));
        TFrmLanguageStringError window("Caption", "Title", "Keyword: X is missing\r\n");
        EXPECT_EQ(window.findChild<QPushButton*>("Btn_Ok")->text(), QString::fromUtf8(c.ok)) << c.key;
    }
    // Resets the shared table so later tests see the window's built-in texts.
    LumiMessageStrs() = {}; // as before any table was loaded
}

TEST(LanguageViews, WidgetViewShowsModalWindows) {
    TWidgetLanguageErrorView view;
    QString seen;
    WhenModalShown([&](QWidget* modal) {
        seen = modal->windowTitle();
        modal->findChild<QPushButton*>("Btn_Ok")->click();
    });
    view.ShowStringError("Caption", "Title", "Keyword: X is missing\r\n");
    EXPECT_EQ(seen, "Caption");

    WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = box->text();
        // accept closes the box and lets ShowMessage return.
        box->accept();
    });
    view.ShowMessage("Error loading default language.");
    EXPECT_EQ(seen, "Error loading default language.");
}
