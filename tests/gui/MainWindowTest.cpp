#include "Views/Form/FormMain.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

TEST(MainWindow, FixedFramelessWindowWithItsCaption) {
    TForm_Main window;
    window.show();
    EXPECT_EQ(window.objectName(), "Form_Main");
    EXPECT_EQ(window.windowTitle(), "Lumivex Cloud");
    EXPECT_EQ(window.size(), QSize(304, 404));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the user cannot resize it";
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));

    QDir().mkpath(PAGORA_SCREENSHOT_DIR);
    EXPECT_TRUE(window.grab().save(QString(PAGORA_SCREENSHOT_DIR) + "/main-window.png"));
}

TEST(MainWindow, ClosingItEndsTheEventLoop) {
    auto* window = new TForm_Main;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    EXPECT_EQ(QApplication::exec(), 0); // returns once the last window closed
}
