// Panel bindings: Enter in a binding edit rebinds a display or gauge, Enter
// in a slider's edits rebinds the slider and sets its limits; slider moves
// by the user become pending writes (sent by special-function window 2's
// job) and clicks on the digital boxes pending single-coil writes.

#include "PanelJobs.h"

#include "BoundRegs.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "MainWindow.h"

#include <QCheckBox>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

constexpr int kEnter = 13;

// The whole-number value of an edit, within the 32-bit range.
int wholeNumber(const NumEdit *e) {
    const double v = std::trunc(e->value());
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int(v);
}

}  // namespace

// ------------------------------------------------ displays and gauges

struct PanelJobs::Binding {
    NumEdit *edit;
    RegisterRecord &rec;
    QLabel *unit;
};

PanelJobs::Binding PanelJobs::binding(int which) {
    MainWindow &f = m_frm;
    switch (which) {
    case 0: return {f.edtBlueSegm, m_regs.BlueSegmReg, f.lblBlueSegm};
    case 1: return {f.edtRedSegm, m_regs.RedSegmReg, f.lblRedSegm};
    case 2: return {f.edtGreenSegm, m_regs.GreenSegmReg, f.lblGreenSegm};
    case 3: return {f.edtAnalogOut1, m_regs.AnalogOut1Reg, f.lblAnalogOut1};
    default: return {f.edtAnalogOut2, m_regs.AnalogOut2Reg, f.lblAnalogOut2};
    }
}

void PanelJobs::bindingKeyPress(int which, int ch) {
    if (ch != kEnter) return;
    Binding b = binding(which);
    GetRegByNo(*m_frm.sgApp_RegLib->grid(), wholeNumber(b.edit), &b.rec);
    b.unit->setText(b.rec.Unit);
}

void PanelJobs::edtBlueSegmKeyPress(int ch) { bindingKeyPress(0, ch); }
void PanelJobs::edtRedSegmKeyPress(int ch) { bindingKeyPress(1, ch); }
void PanelJobs::edtGreenSegmKeyPress(int ch) { bindingKeyPress(2, ch); }
void PanelJobs::edtAnalogOut1KeyPress(int ch) { bindingKeyPress(3, ch); }
void PanelJobs::edtAnalogOut2KeyPress(int ch) { bindingKeyPress(4, ch); }

// ------------------------------------------------------------ sliders

struct PanelJobs::Slider {
    ValueSlider *slider;
    NumEdit *value;
    NumEdit *addr, *min, *max;
    RegisterRecord &rec;
    QLabel *unit;
    uint8_t &pending;
};

PanelJobs::Slider PanelJobs::slider(int which) {
    MainWindow &f = m_frm;
    switch (which) {
    case 0:
        return {f.isldB,          f.edtBSld,
                f.edtBSliderAddr, f.edtBSliderMin,
                f.edtBSliderMax,  m_regs.BlueSliderReg,
                f.lblBSld,        m_jobs.BlueSliderWritePending};
    case 1:
        return {f.isldR,         f.edtRSld,           f.edtRSliderAddr, f.edtRSliderMin,
                f.edtRSliderMax, m_regs.RedSliderReg, f.lblRSld,        m_jobs.RedSliderWritePending};
    default:
        return {f.isldG,          f.edtGSld,
                f.edtGSliderAddr, f.edtGSliderMin,
                f.edtGSliderMax,  m_regs.GreenSliderReg,
                f.lblGSLd,        m_jobs.GreenSliderWritePending};
    }
}

void PanelJobs::sliderLimitKeyPress(int which, bool addressEdit, int ch) {
    if (ch != kEnter) return;
    Slider s = slider(which);
    // The record carries the slider's limits, so the range check of the
    // write tests against them.
    GetRegByNo(*m_frm.sgApp_RegLib->grid(), wholeNumber(s.addr), &s.rec);
    s.rec.Min = s.min->value();
    s.rec.Max = s.max->value();
    s.slider->setPositionMin(s.rec.Min);
    s.slider->setPositionMax(s.rec.Max);
    s.value->setValue(s.slider->position());  // the limits may have moved the slider
    if (addressEdit) s.unit->setText(s.rec.Unit);
}

void PanelJobs::edtBSliderAddrKeyPress(int ch) { sliderLimitKeyPress(0, true, ch); }
void PanelJobs::edtBSliderMinKeyPress(int ch) { sliderLimitKeyPress(0, false, ch); }
void PanelJobs::edtBSliderMaxKeyPress(int ch) { sliderLimitKeyPress(0, false, ch); }
void PanelJobs::edtRSliderAddrKeyPress(int ch) { sliderLimitKeyPress(1, true, ch); }
void PanelJobs::edtRSliderMinKeyPress(int ch) { sliderLimitKeyPress(1, false, ch); }
void PanelJobs::edtRSliderMaxKeyPress(int ch) { sliderLimitKeyPress(1, false, ch); }
void PanelJobs::edtGSliderAddrKeyPress(int ch) { sliderLimitKeyPress(2, true, ch); }
void PanelJobs::edtGSliderMinKeyPress(int ch) { sliderLimitKeyPress(2, false, ch); }
void PanelJobs::edtGSliderMaxKeyPress(int ch) { sliderLimitKeyPress(2, false, ch); }

void PanelJobs::applySliderSteps() {
    // Wheel notch and arrow key: one step; page: ten steps.
    const double step = m_frm.edtPara_SliderStep->value();
    for (ValueSlider *s : {m_frm.isldB, m_frm.isldR, m_frm.isldG}) s->setStep(step);
}

void PanelJobs::sliderPositionChange(int which) {
    Slider s = slider(which);
    applySliderSteps();

    const double old = s.value->value();
    s.value->setValue(s.slider->position());
    if (s.slider->hasFocus() && old != s.slider->position()) {
        s.pending = 1;
        // Shown as it is; the set-value edit's own limits belong to the
        // selected row, not to the slider.
        NumEdit *e = m_frm.edtParaSetVal;
        e->setText(e->formatValue(s.value->value()));
    }
}

void PanelJobs::isldBPositionChange() { sliderPositionChange(0); }
void PanelJobs::isldRPositionChange() { sliderPositionChange(1); }
void PanelJobs::isldGPositionChange() { sliderPositionChange(2); }

// ------------------------------------------------------ digital boxes

void PanelJobs::RequestBitWrite(QCheckBox *box, int32_t kind, int32_t n) {
    if (!m_link.Linked && !m_link.HandshakeFailed && ConnectSlave) ConnectSlave();
    if (!m_link.Linked || m_jobs.BitWritePending) return;  // dropped; the box keeps its tick
    m_jobs.BitWritePending = 1;
    m_jobs.BitWriteKind = kind;
    m_jobs.BitWriteNumber = n;
    m_jobs.BitWriteValue = box->isChecked() ? 255 : 0;
}

}  // namespace kel
