#include "MainWindow.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kel;

TEST(MainWindow, BuildsAndRenders) {
    MainWindow w(Edition::current());
    w.InitTables();
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(1024, 768));
    w.grab().save("/tmp/kel-mainwindow.png");
}
