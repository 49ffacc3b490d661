// Colours that must stay apart: a lit LED on the red flag bar.

#include "MainWindow.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kel;

namespace {

int distance(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace

TEST(Colours, LitLedStandsOutOnTheRedBar) {
    MainWindow w{Edition::current()};
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (Led *led : {w.ledGreen, w.ledYellow, w.ledRed, w.ledBlue, w.ledPink}) {
        SCOPED_TRACE(led->objectName().toStdString());
        led->setBackgroundColor(clRed);   // the flag bars' colour
        led->setActive(false);
        const QColor off = led->grab().toImage().pixelColor(led->rect().center());
        led->setActive(true);
        const QColor on = led->grab().toImage().pixelColor(led->rect().center());
        EXPECT_GE(distance(on, clRed), 200) << on.name().toStdString();   // lit: not the bar's colour
        EXPECT_GE(distance(on, off), 200) << on.name().toStdString();     // and not the unlit look
    }
}
