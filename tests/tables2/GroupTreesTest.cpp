// Group trees and the class filters of the parameter and state lists.

#include "Fixture.h"
#include "OperLog.h"

#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

using namespace kel;
using namespace kel::test;

namespace {

QStringList nodeTexts(const QTreeWidget *tree) {
    QStringList out;
    const QTreeWidgetItem *root = tree->topLevelItem(0);
    if (!root) return out;
    out << root->text(0);
    for (int i = 0; i < root->childCount(); ++i) out << root->child(i)->text(0);
    return out;
}

QTreeWidgetItem *node(QTreeWidget *tree, const QString &text) {
    QTreeWidgetItem *root = tree->topLevelItem(0);
    if (root->text(0) == text) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == text) return root->child(i);
    return nullptr;
}

using GroupTrees2 = Tables2World;

}  // namespace

TEST_F(GroupTrees2, TreesShowGroupsInOrderOfFirstUseAllTicked) {
    EXPECT_EQ(nodeTexts(frm.trPara), (QStringList{"全部参数", "A", "其它", "B"}));
    EXPECT_EQ(nodeTexts(frm.trRTPrj), (QStringList{"全部状态", "S", "A", "T"}));
    for (QTreeWidget *tree : {frm.trPara, frm.trRTPrj}) {
        EXPECT_TRUE(tree->isEnabled());
        EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_EQ(tree->topLevelItem(0)->sizeHint(0).height(), 20);
        for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i) {
            EXPECT_EQ(tree->topLevelItem(0)->child(i)->checkState(0), Qt::Checked);
            EXPECT_EQ(tree->topLevelItem(0)->child(i)->sizeHint(0).height(), 20);
        }
    }

    // Building reports no change: the list is not rebuilt.
    para().setCell(1, 3, "42");
    trees.BuildParaTree();
    EXPECT_EQ(para().cell(1, 3), "42");

    // A list without registers gives the root alone.
    fill(para(), {});
    para().setRows(2);
    trees.BuildParaTree();
    EXPECT_EQ(nodeTexts(frm.trPara), QStringList{"全部参数"});
}

TEST_F(GroupTrees2, TicksDecideTheRowsInLibraryOrder) {
    para().setCell(2, 3, "7");
    para().setCell(2, 0, "*");
    para().setCell(2, 7, "1");

    node(frm.trPara, "A")->setCheckState(0, Qt::Unchecked);
    // 其它 and B: 偏置, then 带宽 and the EEPROM-save register, whose mode
    // counts as a parameter; values, stars and history empty.
    EXPECT_EQ(column(para(), 1), (QStringList{"2", "4", "8"}));
    EXPECT_EQ(column(para(), 2), (QStringList{"偏置", "带宽", "保存"}));
    for (int c : {0, 3, 4, 6, 7, 8}) EXPECT_EQ(column(para(), c), (QStringList{"", "", ""})) << c;
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[0/3]");
    EXPECT_EQ(frm.edtSearch->text(), "偏置");   // the current row was selected again
    EXPECT_EQ(frm.trPara->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);

    node(frm.trPara, "A")->setCheckState(0, Qt::Checked);
    // The control word is listed now; the register of group S (a node of
    // the state tree only) never is.
    EXPECT_EQ(column(para(), 1), (QStringList{"1", "2", "3", "4", "6", "8"}));
    EXPECT_EQ(progress.max, kLibSize);
    EXPECT_EQ(progress.positions.size(), size_t(kLibSize));
}

TEST_F(GroupTrees2, NothingTickedLeavesOneBlankRowAndAsksForNothing) {
    link.HandshakeFailed = 0;
    link.Linked = 1;
    frm.trPara->topLevelItem(0)->setCheckState(0, Qt::Unchecked);   // cascades to every group
    EXPECT_EQ(para().rows(), 2);
    EXPECT_EQ(para().cell(1, 1), "");
    EXPECT_EQ(jobs.ParaJobPending, 0);
    EXPECT_EQ(connects, 0);
}

TEST_F(GroupTrees2, RefreshIsRequestedOnlyWithUpdateAfterSelect) {
    link.HandshakeFailed = 0;
    link.Linked = 1;
    frm.chkPara_UpdateAfterSlct->setChecked(false);
    node(frm.trPara, "B")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(jobs.ParaJobPending, 0);
    EXPECT_EQ(column(para(), 3), (QStringList{"", "", "", ""}));

    frm.chkPara_UpdateAfterSlct->setChecked(true);
    node(frm.trPara, "B")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(jobs.ParaJobPending, 1);
    EXPECT_EQ(jobs.ParaJobCode, jcRefreshAll);

    // Offline: the request connects first (and this connect fails).
    jobs.ParaJobPending = 0;
    link.Linked = 0;
    backup.ConnectSlave = t.ConnectSlave = [this] {
        ++connects;
        link.HandshakeFailed = 1;
    };
    node(frm.trPara, "B")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(connects, 1);
}

TEST_F(GroupTrees2, StateTreeRebuildsTheStateList) {
    frm.chbRTPrjSlctAll->setChecked(true);
    node(frm.trRTPrj, "T")->setCheckState(0, Qt::Unchecked);
    // The control word listed at configuration time leaves the state list;
    // the select-all box stars every row.
    EXPECT_EQ(column(state(), 1), (QStringList{"5", "7"}));
    EXPECT_EQ(column(state(), 0), (QStringList{"*", "*"}));
    EXPECT_EQ(frm.lblRTPrj_SlctCnt->text(), "[2/2]");
}

TEST_F(GroupTrees2, RootClickRebuildsOncePerChangedNode) {
    const int before = progress.hides;
    frm.trPara->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(progress.hides - before, 4) << "the root and its three groups";
    EXPECT_EQ(column(para(), 1), QStringList{""});
    frm.trPara->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(progress.hides - before, 8);
    EXPECT_EQ(column(para(), 1), (QStringList{"1", "2", "3", "4", "6", "8"}));
    EXPECT_EQ(progress.positions.size(), size_t(kLibSize)) << "every rebuild counts every library row";
}

// Offline, with a port that cannot be opened and so no failed handshake to
// stop the next request: one click on the root still rebuilds once per
// changed node, but asks for one refresh, after the last rebuild.
TEST_F(GroupTrees2, RootClickAsksForOneRefreshAfterTheLastRebuild) {
    link.HandshakeFailed = 0;
    link.Linked = 0;
    std::vector<int> rebuildsAtConnect;
    t.ConnectSlave = [&] {
        ++connects;
        rebuildsAtConnect.push_back(progress.hides);
    };
    QTreeWidgetItem *root = frm.trPara->topLevelItem(0);
    root->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(connects, 0) << "an empty list asks for nothing";
    const int before = progress.hides;
    root->setCheckState(0, Qt::Checked);
    EXPECT_EQ(progress.hides - before, 4) << "the root and its three groups";
    EXPECT_EQ(rebuildsAtConnect, std::vector<int>{before + 4});

    // Linked: the one request posts the refresh.
    link.Linked = 1;
    root->setCheckState(0, Qt::Unchecked);
    root->setCheckState(0, Qt::Checked);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(jobs.ParaJobPending, 1);
    EXPECT_EQ(jobs.ParaJobCode, jcRefreshAll);
}

// A root click counts the list it leaves; a rebuild outside such a click
// counts again.
TEST_F(GroupTrees2, RootClickLeavesTheCountOfTheFinalList) {
    QTreeWidgetItem *root = frm.trPara->topLevelItem(0);
    root->setCheckState(0, Qt::Unchecked);
    root->setCheckState(0, Qt::Checked);
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[0/6]");
    frm.lblPara_SlctCnt->clear();
    trees.FilterParaView();
    EXPECT_EQ(frm.lblPara_SlctCnt->text(), "[0/6]");
}

// Every rebuild starts from the working library and the ticks as they are
// now, even when it lists the same rows as the one before.
TEST_F(GroupTrees2, EachRebuildStartsAfresh) {
    frm.trPara->topLevelItem(0)->setCheckState(0, Qt::Checked);   // no change: no rebuild
    trees.FilterParaView();
    ASSERT_EQ(column(para(), 1), (QStringList{"1", "2", "3", "4", "6", "8"}));

    // Values, history and stars written since are cleared.
    para().setCell(1, 3, "42");
    para().setCell(2, 7, "9");
    para().setCell(3, 0, "*");
    trees.FilterParaView();
    for (int c : {0, 3, 7}) EXPECT_EQ(column(para(), c), QStringList(6, QString())) << c;

    // A changed library row is listed as it is now: alias, unit, group, mode.
    lib().setCell(NoSpeed, LibColAlias, "新速度");
    lib().setCell(NoGain, LibColUnit, "rpm");
    trees.FilterParaView();
    EXPECT_EQ(para().cell(1, 2), "新速度");
    EXPECT_EQ(para().cell(3, 5), "rpm");
    node(frm.trPara, "A")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(column(para(), 1), (QStringList{"2", "4", "8"}));
    lib().setCell(NoSpeed, LibColGroup, "B");
    lib().setCell(NoLimit, LibColGroup, "B");
    lib().setCell(NoBand, LibColWatchMode, "REG_SEE");
    trees.FilterParaView();
    EXPECT_EQ(column(para(), 1), (QStringList{"1", "2", "8", "9"}));

    // Rows dropped from the end and rows added back are written in full.
    para().setCell(4, 3, "5");
    node(frm.trPara, "B")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(column(para(), 1), QStringList{"2"});
    node(frm.trPara, "B")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(column(para(), 1), (QStringList{"1", "2", "8", "9"}));
    EXPECT_EQ(column(para(), 3), QStringList(4, QString()));
}

// However long the library, a rebuild moves the bar only where its shown
// percentage goes up, the last row included, and hides it at the end; a
// rebuild that lists the same rows again does the same.
TEST_F(GroupTrees2, RebuildMovesTheBarOncePerShownPercent) {
    const std::vector<RegisterRecord> base = groupedLibrary();
    for (const int n : {10, 99, 100, 101, 250, 1234}) {
        std::vector<RegisterRecord> recs;
        for (int i = 0; i < n; ++i) recs.push_back(base[size_t(i % kLibSize)]);
        setLibrary(testkit::indexed(recs));
        // Where the bar's percentage (row * 100 / n, truncated) goes up;
        // the parameters among the rows.
        std::vector<int> steps;
        int listed = 0;
        for (int a = 1; a <= n; ++a) {
            if (a * 100 / n > (a - 1) * 100 / n) steps.push_back(a);
            listed += QList<int>{NoSpeed, NoOffset, NoGain, NoBand, NoCtrl, NoSave}.contains((a - 1) % kLibSize + 1);
        }
        for (int pass = 0; pass < 2; ++pass) {
            const int hides = progress.hides;
            trees.FilterParaView();
            EXPECT_EQ(progress.max, n) << n;
            EXPECT_EQ(progress.positions, steps) << n << " pass " << pass;
            EXPECT_EQ(progress.hides, hides + 1) << n;
        }
        EXPECT_EQ(para().rows() - 1, listed) << n;
    }
}

namespace {

struct PaintedWindow : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent *) override { ++paints; }
};

struct PaintedBar : QProgressBar {
    using QProgressBar::QProgressBar;
    int paints = 0;
    void paintEvent(QPaintEvent *e) override {
        ++paints;
        QProgressBar::paintEvent(e);
    }
};

}  // namespace

// Showing and hiding the bar brings the window on screen up to date at once
// (the bar painted, or the place it left), but within one user action at most
// once in 100 ms; the percentages stay exact.
TEST(ProgressRepaint, AtMostOneForcedRepaintPer100msWithinOneAction) {
    PaintedWindow window;
    window.resize(300, 60);
    PaintedBar bar(&window);
    bar.setGeometry(10, 10, 250, 20);
    bar.setVisible(false);
    FakeClock clock;   // milliseconds
    ProgressBar p(&bar, &window, &clock);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    window.paints = bar.paints = 0;
    for (int k = 0; k < 50; ++k) {   // fifty rebuilds in a row
        p.BeginProgress(9);
        p.SetProgress(5);
        EXPECT_EQ(bar.value(), 55);
        p.SetProgress(9);
        EXPECT_EQ(bar.value(), 100);
        p.HideProgress();
        clock.now += 1;
    }
    EXPECT_EQ(bar.paints, 1) << "the first one only";
    clock.now += 100;
    p.BeginProgress(3);
    EXPECT_EQ(bar.paints, 2) << "100 ms later";
    EXPECT_TRUE(bar.isVisible());

    // Back in the event loop the action is over: the next one repaints at once.
    QCoreApplication::processEvents();
    window.paints = 0;
    p.HideProgress();
    EXPECT_GE(window.paints, 1) << "the place the bar left";
    EXPECT_FALSE(bar.isVisible());
}
