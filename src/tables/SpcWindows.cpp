// The two special-function windows: their lists kept current while shown,
// their progress bars fed by a progress register of the drive, the requests
// of their edit path, and window 2's slider writes.

#include "PanelJobs.h"

#include "BoundRegs.h"
#include "Dispatcher.h"
#include "JobSlots.h"
#include "LinkState.h"
#include "MainWindow.h"
#include "Tables.h"
#include "Text.h"
#include "Transport.h"
#include "ValueCodec.h"

#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace kel {

namespace {

void beginProgress(MainWindow &frm, QProgressBar *bar, int32_t &progressMax, int32_t max) {
    if (max == 0) return;
    progressMax = max;
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->show();
    frm.repaint();
}

void setProgress(QProgressBar *bar, StatusPane *pane, int32_t &progressMax, int32_t value) {
    pane->setCaption(QString::number(value));
    if (progressMax == 0) progressMax = 1;
    // Formed in 64 bits, so a large value cannot wrap; the bar shows 0..100.
    const int64_t percent = int64_t(value) * 100 / progressMax;
    bar->setValue(int(std::clamp<int64_t>(percent, 0, 100)));
}

}  // namespace

void PanelJobs::BeginSpcProgress1(int32_t max) { beginProgress(m_frm, m_frm.pbSpcProgBar1, SpcProgress1Max, max); }
void PanelJobs::BeginSpcProgress2(int32_t max) { beginProgress(m_frm, m_frm.pbSpcProgBar2, SpcProgress2Max, max); }

void PanelJobs::SetSpcProgress1(int32_t value) {
    setProgress(m_frm.pbSpcProgBar1, m_frm.rzspSpcProgBar1Val, SpcProgress1Max, value);
}
void PanelJobs::SetSpcProgress2(int32_t value) {
    setProgress(m_frm.pbSpcProgBar2, m_frm.rzspSpcProgBar2Val, SpcProgress2Max, value);
}

// The names of one window.
struct PanelJobs::SpcWindow {
    int stampSlot;
    double periodMs;
    uint8_t &watchOn;
    QWidget *page;
    GridView *list;
    RegisterRecord &progress;
    void (PanelJobs::*setProgress)(int32_t);
    uint8_t &reqPending;
    int32_t &reqCode;
};

PanelJobs::SpcWindow PanelJobs::spcWindow(int w) {
    if (w == 1)
        return {StampSpcWindow1,
                25,
                m_jobs.SpcWindow1WatchOn,
                m_frm.tsSpcWindow1,
                m_frm.sgSpcWindow1,
                m_regs.Prog1Reg,
                &PanelJobs::SetSpcProgress1,
                m_jobs.SpcWindow1ReqPending,
                m_jobs.SpcWindow1ReqCode};
    return {StampSpcWindow2,
            40,
            m_jobs.SpcWindow2WatchOn,
            m_frm.tsSpcWindow2,
            m_frm.sgSpcWindow2,
            m_regs.Prog2Reg,
            &PanelJobs::SetSpcProgress2,
            m_jobs.SpcWindow2ReqPending,
            m_jobs.SpcWindow2ReqCode};
}

void PanelJobs::spcWindowJob(int w) {
    SpcWindow win = spcWindow(w);
    TextGrid &list = *win.list->grid();

    // Rows and progress, while the window is the page shown.
    if (m_dispatcher.SelfTimed(win.stampSlot, win.periodMs) && win.watchOn == 1 &&
        m_frm.pgcView->activePage() == win.page) {
        if (list.rows() - 1 == 0) win.watchOn = 0;
        // Rows and progress are live values: held, like the panel's, until
        // the line has been looked at after them.
        Pass pass = beginPass();
        readRows(pass, list);
        RegisterRecord &prog = win.progress;
        if (prog.StorageLength != 0) {
            QByteArray bytes;
            pass.sent = true;
            const QString text = m_transport.ReadRegisterValue(prog, &bytes);
            if (text.isEmpty()) {
                // A lost link leaves the requests and slider writes pending.
                if (CountCommFailure(m_link)) return;
            } else {
                // A progress register read as a fraction counts its whole part;
                // a text that is no number is not shown.
                bool ok = false;
                const double x = std::trunc(toDoubleOr(text, 0, &ok));
                if (ok && std::isfinite(x)) {
                    const int32_t v = int32_t(std::clamp(x, -2147483648.0, 2147483647.0));
                    const auto setProgress = win.setProgress;
                    pass.items.push_back({[&prog, v] { return v != prog.Value; },
                                          [this, &prog, v, bytes, setProgress] {
                                              (this->*setProgress)(v);
                                              prog.Value = v;
                                              prog.ValueHex = ValueBytesToHex(prog.StorageLength, bytes).left(10);
                                          }});
                }
            }
        }
        endPass(std::move(pass));
    }

    // The window's own requests, on every pass.
    if (win.reqPending) {
        switch (win.reqCode) {
        case jcRestorePrevious: m_tables.RestorePreviousRows(list); break;
        case jcRestoreDefault: m_tables.RestoreDefaultRows(list); break;
        case jcModify: m_tables.ModifyRows(list); break;
        default: break;
        }
        win.reqCode = 0;
        win.reqPending = 0;
    }

    // Window 2 also sends the sliders' pending writes, blue, red, green.
    if (w == 2) {
        const struct {
            uint8_t &pending;
            const RegisterRecord &rec;
            NumEdit *value;
        } sliders[] = {{m_jobs.BlueSliderWritePending, m_regs.BlueSliderReg, m_frm.edtBSld},
                       {m_jobs.RedSliderWritePending, m_regs.RedSliderReg, m_frm.edtRSld},
                       {m_jobs.GreenSliderWritePending, m_regs.GreenSliderReg, m_frm.edtGSld}};
        for (const auto &s : sliders) {
            if (!s.pending) continue;
            m_tables.WriteParameterValue(s.rec, s.value->value());
            s.pending = 0;
        }
    }
}

void PanelJobs::JobSpcWindow1() { spcWindowJob(1); }
void PanelJobs::JobSpcWindow2() { spcWindowJob(2); }

void PanelJobs::spcWindowClick(int w) {
    SpcWindow win = spcWindow(w);
    m_tables.EditTarget = etNone;
    TextGrid &list = *win.list->grid();
    if (list.currentRow() == 0 || !m_tables.SelectRegRow(list)) return;
    if (m_link.Linked || m_link.HandshakeFailed || !ConnectSlave) return;
    win.list->setEnabled(false);
    ConnectSlave();
    win.list->setEnabled(true);
}

void PanelJobs::sgSpcWindow1Click() { spcWindowClick(1); }
void PanelJobs::sgSpcWindow2Click() { spcWindowClick(2); }

}  // namespace kel
