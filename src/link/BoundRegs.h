#pragma once
// Registers bound to a role by the slave configuration; refilled by every apply.

#include "RegisterRecord.h"

namespace kel {

struct BoundRegs {
    RegisterRecord CtrlWordReg, EepromCtrlReg, VKeyReg, AlarmListReg, StateListReg, DistReg, DostReg,
        PlotControlReg, ScopeControlReg, AnalogOut1Reg, AnalogOut2Reg, BlueSegmReg, RedSegmReg,
        GreenSegmReg, BlueSliderReg, RedSliderReg, GreenSliderReg, Prog1Reg, Prog2Reg;

    void clearAll() { *this = BoundRegs(); }
};

}  // namespace kel
