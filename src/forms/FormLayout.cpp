#include "FormLayout.h"

#include <algorithm>
#include <numeric>

namespace kel {

namespace {

int nonNeg(int v) { return v < 0 ? 0 : v; }

// A nine-column value list: fixed widths, column 2 stretched. The value
// columns (DEC, HEX, before-write unless hidden, history) hold their texts.
std::array<int, 9> valueList(int w, int col6, int sumOfFirst, int margin, int hi, const TextFit &fit) {
    const int dec = std::max(71, fit.decimal);
    std::array<int, 9> c{15, 35, 0, dec, std::max(54, fit.hex), 50, col6 > 1 ? std::max(col6, fit.decimal) : col6,
                         dec, dec};
    int base = c[0] + c[1] + c[3] + c[4];
    if (sumOfFirst == 5) base += c[5];
    c[2] = limitTo(w - base - margin, 200, hi);
    return c;
}

int sum(const std::array<int, 9> &c) { return std::accumulate(c.begin(), c.end(), 0); }

// A list of the operation area: the name column gives way, down to
// kNameColumnFloor, so that the DEC column ends inside `room`.
std::array<int, 9> operationList(int w, int room, const TextFit &fit) {
    std::array<int, 9> c = valueList(w, 50, 4, 9, 400, fit);
    const int name = room - (c[0] + c[1] + c[3]);
    if (room > 0 && name < c[2] && name >= kNameColumnFloor) c[2] = name;
    return c;
}

}  // namespace

int limitTo(int v, int a, int b) {
    if (v > b) v = b;
    if (v < a) v = a;
    return v;
}

FormLayout computeFormLayout(const FormLayoutInput &in) {
    FormLayout o;
    o.sgPara = valueList(in.sgPara, 71, 5, 26, 500, in.fit);
    o.rzpnlPara_Oper = limitTo(in.sgPara + in.rzpnlPara_Oper - sum(o.sgPara) - 26, 100, 200);
    o.sgRTPrj = valueList(in.sgRTPrj, 1, 5, 26, 500, in.fit);
    o.pnlWatch_Oper = limitTo(in.sgRTPrj + in.pnlWatch_Oper - sum(o.sgRTPrj) - 26, 100, 200);
    o.grpImportPrmLeft = 2;
    o.grpImportPrmWidth = nonNeg(o.rzpnlPara_Oper - 4);

    o.sgParaBak = {15, 35, 0, std::max(71, in.fit.decimal)};
    o.sgParaBak[2] = nonNeg(in.sgParaBak - (15 + 35 + o.sgParaBak[3]) - 26);

    o.sgRegInfoCol1 = nonNeg(in.sgRegInfo - in.sgRegInfoCol0 - 6);

    o.sgAssignMonitor = operationList(in.sgAssignMonitor, in.sgAssignMonitorRoom, in.fit);
    o.sgCmd = operationList(in.sgCmd, in.sgCmdRoom, in.fit);
    o.sgNormalMonitor = valueList(in.sgNormalMonitor, 1, 5, 9, 500, in.fit);
    o.sgSpcWindow1 = valueList(in.sgSpcWindow1, 1, 5, 9, 500, in.fit);
    o.sgSpcWindow2 = valueList(in.sgSpcWindow2, 1, 5, 9, 500, in.fit);

    o.sgSlaveInfoCol1 = nonNeg(in.sgSlaveInfo - in.sgSlaveInfoCol0 - 6);

    o.sgPlotState[0] = 55;
    // The four channels share the grid's width: all stay in view, and a
    // statistic too long for its column is cut keeping its exponent.
    for (int i = 1; i < 5; ++i) o.sgPlotState[i] = nonNeg((in.sgPlotState - 55 - 8) / 4);
    o.sgPlotData[0] = 30;
    for (int i = 1; i < 6; ++i) o.sgPlotData[i] = nonNeg((in.sgPlotData - 30 - 27) / 5);

    o.stbPlot_XStatusTop = 3;
    o.stbPlot_XStatusLeft = in.pltPlot - in.stbPlot_XStatus - 5;
    for (int i = 0; i < 4; ++i) o.stbPlot_ChSel[i] = nonNeg(in.stbPlot_Ch[i] - in.stpnPlot_ChVal[i] - 10);

    o.cbbRegLibFileName = nonNeg(in.sgRegLib);
    o.gbxModifyTop = 29;
    o.gbxModifyHeight = nonNeg(in.pnlModifyHeight - 30);

    const auto &a = in.sgSlaveAlarmCols;
    o.sgSlaveAlarmCol2 = limitTo(in.sgSlaveAlarm - (a[0] + a[1] + a[3]) - 23, 200, 500);
    const auto &s = in.sgSlaveStateCols;
    o.sgSlaveStateCol2 = nonNeg(in.sgSlaveState - (s[0] + s[1] + s[3]) - 23);
    return o;
}

}  // namespace kel
