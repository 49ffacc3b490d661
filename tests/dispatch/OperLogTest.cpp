/*
 * Checks OperLog, which adds rows to a two-column QTreeWidget with the time in column 0, and
 * ProgressBar, which drives a QProgressBar. Each test builds its own widgets, makes calls and
 * reads back the rows, stored icon indices, blink counts and bar values. The first test walks a
 * table of log kinds. The others check the row cap and newest-first order, the row pitch under
 * uniform heights, and the progress percentages.
 */
#include "OperLog.h"

#include <QProgressBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kel;

namespace {
// Seven solid pixmaps of distinct hues, so every icon index the log picks, up to 6, exists in the
// list.
QList<QIcon> someIcons() {
    QList<QIcon> v;
    for (int i = 0; i < 7; ++i) {
        QPixmap p(8, 8);
        p.fill(QColor::fromHsv(i * 40, 200, 200));
        v.emplace_back(p);
    }
    return v;
}
// Reads the index OperLog stores under kIconRole, so a test can compare the icon choice as a
// number instead of comparing QIcon images.
int iconOf(QTreeWidgetItem *it) { return it->data(0, OperLog::kIconRole).toInt(); }
}  // namespace

TEST(OperLog, KindsDecideTextIconAndBlink) {
    struct Case { LogKind kind; bool text; int icon; bool blinks; };
    const Case cases[] = {
        {LogKind::Ok, true, 4, false},
        {LogKind::Tips, true, 2, false},        {LogKind::Error, true, 6, true},
        {LogKind::ErrorRdDataNum, false, -1, true}, {LogKind::ErrorRdPlotNum, false, -1, true},
        {LogKind::None, true, 2, false},
    };
    for (const Case &c : cases) {
        // A fresh list and log for each case, so each case starts with no rows and a blink count
        // of zero.
        QTreeWidget lv;
        lv.setColumnCount(2);
        OperLog log(&lv, someIcons(), true);
        log.LogMessage(c.kind, QStringLiteral("消息"));
        ASSERT_EQ(lv.topLevelItemCount(), 1) << int(c.kind);
        QTreeWidgetItem *it = lv.topLevelItem(0);
        EXPECT_EQ(it->text(1), c.text ? QStringLiteral("消息") : QString()) << int(c.kind);
        EXPECT_FALSE(it->text(0).isEmpty()) << int(c.kind);   // the time
        EXPECT_EQ(iconOf(it), c.icon) << int(c.kind);
        EXPECT_EQ(it->icon(0).isNull(), c.icon < 0) << int(c.kind);
        // Only the error kinds set the blink count, always to 3.
        EXPECT_EQ(log.ErrorBlinkCount, c.blinks ? 3 : 0) << int(c.kind);
    }
}

TEST(OperLog, KeepsAtMost499LinesNewestOnTop) {
    QTreeWidget lv;
    lv.setColumnCount(2);
    OperLog log(&lv, someIcons(), false);
    // Writes 600 Tips lines numbered 1 to 600; the cap drops the oldest 101 of them.
    for (int i = 1; i <= 600; ++i) log.LogMessage(LogKind::Tips, QString::number(i));
    EXPECT_EQ(lv.topLevelItemCount(), 499);
    EXPECT_EQ(lv.topLevelItem(0)->text(1), QStringLiteral("600"));
    // The newest line is on top, so row 498 holds 600 - 498 = 102.
    EXPECT_EQ(lv.topLevelItem(498)->text(1), QStringLiteral("102"));
}

// A line without an icon on top (the list's rows all take one height) keeps
// the pitch of the lines with icons: the icons below do not touch.
TEST(OperLog, LinesKeepOnePitchWithALineWithoutIcon) {
    QTreeWidget lv;
    lv.setColumnCount(2);
    lv.setRootIsDecorated(false);
    lv.setUniformRowHeights(true);
    lv.setIconSize(QSize(32, 32));   // taller than a line of text
    QList<QIcon> icons;
    for (int i = 0; i < 7; ++i) {
        QPixmap p(32, 32);
        p.fill(Qt::red);
        icons.emplace_back(p);
    }
    OperLog log(&lv, icons, true);
    lv.resize(300, 400);
    // Shown so that the rows are laid out before visualItemRect measures them.
    lv.show();
    log.LogMessage(LogKind::Ok, QStringLiteral("a"));
    // The first line has an icon, and its 32-pixel icon makes the row at least 32 tall; this
    // height is the pitch every later row must keep.
    const int pitch = lv.visualItemRect(lv.topLevelItem(0)).height();
    ASSERT_GE(pitch, 32);
    log.LogMessage(LogKind::Tips, QStringLiteral("b"));
    log.LogMessage(LogKind::ErrorRdDataNum, QStringLiteral("c"));
    ASSERT_TRUE(lv.topLevelItem(0)->icon(0).isNull());
    for (int i = 0; i < lv.topLevelItemCount(); ++i) {
        const QRect r = lv.visualItemRect(lv.topLevelItem(i));
        EXPECT_EQ(r.height(), pitch) << i;
        EXPECT_EQ(r.top(), i * pitch) << i;
    }
}

TEST(OperLog, ProgressShowsTruncatedClampedPercentage) {
    QWidget window;
    QProgressBar bar(&window);
    // Hidden first, so the checks below prove that BeginProgress shows the bar. isHidden is asked
    // instead of isVisible because the parent window is never shown.
    bar.setVisible(false);
    ProgressBar p(&bar, &window);
    p.BeginProgress(0);   // ignored
    EXPECT_EQ(p.ProgressMax, 0);
    p.BeginProgress(9);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.value(), 0);
    p.SetProgress(5);
    // 5 of 9 is 55.5 per cent, truncated to 55. 9 of 9 gives 100, and 12 and -3 are clamped to 100
    // and 0.
    EXPECT_EQ(bar.value(), 55);
    p.SetProgress(9);
    EXPECT_EQ(bar.value(), 100);
    p.SetProgress(12);
    EXPECT_EQ(bar.value(), 100);
    p.SetProgress(-3);
    EXPECT_EQ(bar.value(), 0);
    p.BeginProgress(3);
    p.SetProgress(2);
    // A new BeginProgress changes the scale: 2 of 3 is 66.6 per cent, shown as 66.
    EXPECT_EQ(bar.value(), 66);
    p.HideProgress();
    EXPECT_TRUE(bar.isHidden());
}
