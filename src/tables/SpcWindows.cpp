// The two special-function windows: their progress bars fed by a progress
// register of the drive.

#include "PanelJobs.h"

#include "MainWindow.h"

#include <QProgressBar>

#include <algorithm>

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

}  // namespace kel
