/*
 * Checks computeFormLayout, which turns the measured widths of the window's grids, panels and plot
 * bars (FormLayoutInput) into column widths, panel sizes and positions (FormLayout). The widths
 * table fixes every result at the design size, in a wide window and in a very narrow one. A second
 * test makes the name column give way so that the DEC column ends inside the room the grid shows.
 * A third checks, with default input, the columns that never stretch. limitTo, the clamp used for
 * the limited widths, is tested alone.
 */
#include "FormLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kel;

namespace {

// Widths of the controls for one window size, and what the layout must give.
struct Case {
    // The twenty expectation fields are filled by position, in declaration order, after `in`.
    // Reordering them would silently shift every expectation.
    std::string name;
    FormLayoutInput in;
    // expectations
    int paraCol2, rzpnlPara, stateCol2, pnlWatch, grpImport;
    int bakCol2, regInfoCol1, slaveInfoCol1, assignCol2, cmdCol2, normalCol2, spc1Col2;
    int plotStateCol, plotDataCol, xStatusLeft, chSel0, regLibCombo, gbxHeight, alarmCol2, stateListCol2;
};

// Takes the varying widths in this order and fixes the rest. The first columns are 64 and 55, the
// channel value panes 100 each, and the X status bar 240.
FormLayoutInput input(int para, int rzpnl, int state, int watch, int bak, int regInfo, int slaveInfo, int assign,
                      int cmd, int normal, int spc, int plotState, int plotData, int alarm, int stateList, int regLib,
                      int plot, int chBar, int modifyH) {
    FormLayoutInput in;
    in.sgPara = para;
    in.rzpnlPara_Oper = rzpnl;
    in.sgRTPrj = state;
    in.pnlWatch_Oper = watch;
    in.sgParaBak = bak;
    in.sgRegInfo = regInfo;
    in.sgRegInfoCol0 = 64;
    in.sgSlaveInfo = slaveInfo;
    in.sgSlaveInfoCol0 = 55;
    in.sgAssignMonitor = assign;
    in.sgCmd = cmd;
    in.sgNormalMonitor = normal;
    in.sgSpcWindow1 = spc;
    in.sgSpcWindow2 = spc;
    in.sgPlotState = plotState;
    in.sgPlotData = plotData;
    in.sgSlaveAlarm = alarm;
    in.sgSlaveAlarmCols = {40, 60, 999, 80};     // column 2 does not count
    in.sgSlaveState = stateList;
    // Column 2 is 999 here as well, and the expected results show it is ignored.
    in.sgSlaveStateCols = {30, 50, 999, 50};
    in.sgRegLib = regLib;
    in.pltPlot = plot;
    in.stbPlot_XStatus = 240;
    in.stbPlot_Ch = {chBar, chBar, chBar, chBar};
    in.stpnPlot_ChVal = {100, 100, 100, 100};
    in.pnlModifyHeight = modifyH;
    return in;
}

}  // namespace

// limitTo(value, lower, upper). When lower exceeds upper the lower limit wins: 5 falls to 3, then
// rises to 10.
TEST(FormLayout, LimitTo) {
    EXPECT_EQ(limitTo(150, 200, 500), 200);
    EXPECT_EQ(limitTo(350, 200, 500), 350);
    EXPECT_EQ(limitTo(900, 200, 500), 500);
    EXPECT_EQ(limitTo(5, 10, 3), 10);   // upper limit first, then the lower one
}

// In the very narrow case the limited columns stay at 200. The unlimited widths drop to 0, while
// the X status bar's left edge may go negative (-145).
TEST(FormLayout, WidthsTable) {
    const Case cases[] = {
        // The window at 1024 x 768.
        {"design size",
         input(556, 100, 556, 100, 323, 323, 384, 323, 323, 658, 534, 323, 323, 658, 217, 650, 650, 270, 150),
         305, 100, 305, 100, 96, 176, 253, 323, 200, 200, 424, 300, 65, 53, 405, 160, 650, 120, 455, 64},
        // A wide window: stretched columns at their upper limits, side panels within theirs.
        {"wide",
         input(1000, 100, 1000, 100, 1000, 500, 600, 900, 900, 1200, 1200, 500, 500, 1200, 1000, 1200, 1200, 400, 300),
         500, 136, 500, 200, 132, 853, 430, 539, 400, 400, 500, 500, 109, 88, 955, 290, 1200, 270, 500, 847},
        // Very narrow: limited columns never below 200, unlimited widths not negative.
        {"very narrow",
         input(50, 100, 40, 150, 20, 30, 20, 10, 10, 10, 10, 10, 10, 10, 10, 0, 100, 50, 10),
         200, 100, 200, 100, 96, 0, 0, 0, 200, 200, 200, 200, 0, 0, -145, 0, 0, 0, 200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FormLayout l = computeFormLayout(c.in);
        EXPECT_EQ(l.sgPara[2], c.paraCol2);
        EXPECT_EQ(l.rzpnlPara_Oper, c.rzpnlPara);
        EXPECT_EQ(l.sgRTPrj[2], c.stateCol2);
        EXPECT_EQ(l.pnlWatch_Oper, c.pnlWatch);
        // The group's left edge, the X status bar's top (3) and the modify box's top (29) are
        // expected to be the same in all three cases.
        EXPECT_EQ(l.grpImportPrmLeft, 2);
        EXPECT_EQ(l.grpImportPrmWidth, c.grpImport);
        EXPECT_EQ(l.sgParaBak[2], c.bakCol2);
        EXPECT_EQ(l.sgRegInfoCol1, c.regInfoCol1);
        EXPECT_EQ(l.sgSlaveInfoCol1, c.slaveInfoCol1);
        EXPECT_EQ(l.sgAssignMonitor[2], c.assignCol2);
        EXPECT_EQ(l.sgCmd[2], c.cmdCol2);
        EXPECT_EQ(l.sgNormalMonitor[2], c.normalCol2);
        EXPECT_EQ(l.sgSpcWindow1[2], c.spc1Col2);
        EXPECT_EQ(l.sgSpcWindow2[2], c.spc1Col2);
        for (int i = 1; i < 5; ++i) EXPECT_EQ(l.sgPlotState[i], c.plotStateCol);
        for (int i = 1; i < 6; ++i) EXPECT_EQ(l.sgPlotData[i], c.plotDataCol);
        EXPECT_EQ(l.stbPlot_XStatusTop, 3);
        EXPECT_EQ(l.stbPlot_XStatusLeft, c.xStatusLeft);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(l.stbPlot_ChSel[i], c.chSel0);
        EXPECT_EQ(l.cbbRegLibFileName, c.regLibCombo);
        EXPECT_EQ(l.gbxModifyTop, 29);
        EXPECT_EQ(l.gbxModifyHeight, c.gbxHeight);
        EXPECT_EQ(l.sgSlaveAlarmCol2, c.alarmCol2);
        EXPECT_EQ(l.sgSlaveStateCol2, c.stateListCol2);
    }
}

// The common-parameter and command lists: given the room the grid shows of
// its columns, the name column gives way so that the DEC column ends inside
// it, down to kNameColumnFloor; otherwise the limited width stands.
TEST(FormLayout, OperationListsKeepTheValueColumnInView) {
    // The room 0 means it is not known, so the limited width 200 stands. At 250, 250 − 50 − 88 =
    // 112 is below the floor, so 200 stands again. At 288, 288 − 50 − 88 gives exactly the floor.
    // In the wide case, 584 − 50 − 88 = 446 is more than 399, so the column keeps 399.
    const struct {
        const char *name;
        int width, room, decimal, col2;
    } cases[] = {
        {"room not known", 327, 0, 88, 200},
        {"design size", 327, 311, 88, 173},            // 311 - 15 - 35 - 88
        {"design widths of the font", 327, 311, 0, 190},   // DEC at its 71
        {"too narrow to help", 327, 250, 88, 200},     // the name would fall below the floor
        {"at the floor", 327, 288, 88, kNameColumnFloor},
        {"wide", 600, 584, 88, 399},                   // the limited width already leaves room
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FormLayoutInput in;
        // Both lists get the same input, and the loop checks both against one expectation.
        in.sgAssignMonitor = in.sgCmd = c.width;
        in.sgAssignMonitorRoom = in.sgCmdRoom = c.room;
        in.fit.decimal = c.decimal;
        const FormLayout l = computeFormLayout(in);
        for (const auto &cols : {l.sgAssignMonitor, l.sgCmd}) {
            EXPECT_EQ(cols[2], c.col2);
            // The DEC column is never narrowed: it is the font's decimal width, or 71 when that is
            // smaller.
            EXPECT_EQ(cols[3], std::max(71, c.decimal));   // the value column keeps its width
            // Columns 0 and 1 are 15 and 35.
            EXPECT_EQ(cols[0] + cols[1], 50);
        }
    }
}

TEST(FormLayout, FixedColumns) {
    const FormLayout l = computeFormLayout(FormLayoutInput{});
    using A = std::array<int, 9>;
    // Column 2 stretches with the input, so it is zeroed before the fixed columns are compared.
    auto fixed = [](A a) {
        a[2] = 0;
        return a;
    };
    EXPECT_EQ(fixed(l.sgPara), (A{15, 35, 0, 71, 54, 50, 71, 71, 71}));
    EXPECT_EQ(fixed(l.sgRTPrj), (A{15, 35, 0, 71, 54, 50, 1, 71, 71}));   // 改前值 hidden
    EXPECT_EQ(fixed(l.sgAssignMonitor), (A{15, 35, 0, 71, 54, 50, 50, 71, 71}));
    EXPECT_EQ(fixed(l.sgCmd), (A{15, 35, 0, 71, 54, 50, 50, 71, 71}));
    // The common-state list and both SPC windows share the state list's fixed columns, with column
    // 6 at 1.
    for (const A &a : {l.sgNormalMonitor, l.sgSpcWindow1, l.sgSpcWindow2})
        EXPECT_EQ(fixed(a), (A{15, 35, 0, 71, 54, 50, 1, 71, 71}));
    EXPECT_EQ(l.sgParaBak[0], 15);
    EXPECT_EQ(l.sgParaBak[1], 35);
    EXPECT_EQ(l.sgParaBak[3], 71);
    EXPECT_EQ(l.sgPlotState[0], 55);
    EXPECT_EQ(l.sgPlotData[0], 30);
}
