#pragma once
// Column widths of the window's tables and the sizes of the panels beside
// them, computed from the current widths of the controls. Pure: the window
// gathers the input from its controls, calls computeFormLayout and applies
// the result (MainWindow::FormCanResize).
//
// A value "limited to a … b" becomes b when above b and then a when below
// a; widths that come out negative are taken as 0.
//
// The fixed widths were chosen for a font with narrower digits than the one
// the window renders; FormLayoutInput::fit carries the widths the rendered
// font needs for the texts of those columns, and a fixed width below that
// grows to it (zero keeps the design width).
//
// The common-parameter and command lists sit in the narrow operation area,
// where their name column at its lower limit of 200 would push the DEC
// column past the grid's right edge. Given the room the grid has for its
// columns (FormLayoutInput::sgAssignMonitorRoom, sgCmdRoom), the name column
// gives up what the DEC column lacks, down to kNameColumnFloor; a grid too
// narrow even for that keeps the 200.

#include <array>

namespace kel {

// Widths (pixels, margins included) the rendered font needs for a column's
// longest text; 0 = no minimum.
struct TextFit {
    int decimal = 0;    // a 32-bit value in decimal, "-2147483648"
    int hex = 0;        // a 32-bit value in hexadecimal, "FFFFFFFF"
};

struct FormLayoutInput {
    // Current widths of the grids.
    int sgPara = 0, sgRTPrj = 0, sgParaBak = 0, sgRegInfo = 0, sgSlaveInfo = 0;
    int sgAssignMonitor = 0, sgCmd = 0, sgNormalMonitor = 0, sgSpcWindow1 = 0, sgSpcWindow2 = 0;
    // Width the two operation-area lists show of their columns (inside the
    // frame, beside the vertical scroll bar); 0 = not known.
    int sgAssignMonitorRoom = 0, sgCmdRoom = 0;
    int sgPlotState = 0, sgPlotData = 0, sgSlaveAlarm = 0, sgSlaveState = 0, sgRegLib = 0;
    // Current column widths the formulas keep.
    int sgRegInfoCol0 = 0, sgSlaveInfoCol0 = 0;
    std::array<int, 4> sgSlaveAlarmCols{}, sgSlaveStateCols{};
    // Current widths of the panels and bars.
    int rzpnlPara_Oper = 0, pnlWatch_Oper = 0;
    int pltPlot = 0, stbPlot_XStatus = 0;
    std::array<int, 4> stbPlot_Ch{}, stpnPlot_ChVal{};
    int pnlModifyHeight = 0;
    TextFit fit;
};

struct FormLayout {
    std::array<int, 9> sgPara{}, sgRTPrj{}, sgAssignMonitor{}, sgCmd{};
    std::array<int, 9> sgNormalMonitor{}, sgSpcWindow1{}, sgSpcWindow2{};
    std::array<int, 4> sgParaBak{};     // columns 0..3 (the others keep theirs)
    int sgRegInfoCol1 = 0, sgSlaveInfoCol1 = 0;
    std::array<int, 5> sgPlotState{};
    std::array<int, 6> sgPlotData{};
    int sgSlaveAlarmCol2 = 0, sgSlaveStateCol2 = 0;
    int rzpnlPara_Oper = 0, pnlWatch_Oper = 0;
    int grpImportPrmLeft = 2, grpImportPrmWidth = 0;
    int stbPlot_XStatusTop = 3, stbPlot_XStatusLeft = 0;
    std::array<int, 4> stbPlot_ChSel{};
    int cbbRegLibFileName = 0;
    int gbxModifyTop = 29, gbxModifyHeight = 0;
};

// The least the name column of the operation-area lists gives way to:
// below it the DEC column is left partly out of view.
constexpr int kNameColumnFloor = 150;

// b when above b, then a when below a.
int limitTo(int v, int a, int b);

FormLayout computeFormLayout(const FormLayoutInput &in);

}  // namespace kel
