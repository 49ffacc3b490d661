// The slave-information table: the drive's identification texts and its
// power-down-save state, read after every connect, on the refresh button and
// row by row on a click.

#include "PanelJobs.h"

#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "MainWindow.h"
#include "Text.h"
#include "Transport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace kel {

void PanelJobs::postSlaveInfo(int32_t code, QWidget *disableWhileConnecting) {
    if (!m_link.Linked && !m_link.HandshakeFailed && ConnectSlave) {
        if (disableWhileConnecting) disableWhileConnecting->setEnabled(false);
        ConnectSlave();
        if (disableWhileConnecting) disableWhileConnecting->setEnabled(true);
    }
    if (m_link.Linked) PostTableJob(m_jobs.SlaveInfoJobPending, m_jobs.SlaveInfoJobCode, code);
}

void PanelJobs::RequestSlaveInfoRefresh() { postSlaveInfo(jcRefreshAll, nullptr); }

void PanelJobs::btnSlaveInfoUpdateClick() {
    QPushButton *b = m_frm.btnSlaveInfoUpdate;
    b->setEnabled(false);
    RequestSlaveInfoRefresh();
    b->setEnabled(true);
}

void PanelJobs::sgSlaveInfoClick() {
    const TextGrid &info = *m_frm.sgSlaveInfo->grid();
    if (trimText(info.cell(info.currentRow(), 2)).isEmpty()) return;
    postSlaveInfo(jcRefreshRow, m_frm.sgSlaveInfo);
}

void PanelJobs::readSlaveInfoRow(int row) {
    TextGrid &info = *m_frm.sgSlaveInfo->grid();
    const QString no = trimText(info.cell(row, 2));
    if (no.isEmpty()) return;
    RegisterRecord rec;
    GetRegByNo(*m_frm.sgApp_RegLib->grid(), toIntOr(no, 0), &rec);
    info.setCell(row, 1, m_transport.ReadRegisterValue(rec, nullptr));
}

void PanelJobs::applyPowerDownSaveRule() {
    TextGrid &info = *m_frm.sgSlaveInfo->grid();
    const bool on = info.cell(PowerDownSaveRow, 1) == QLatin1String("1");
    info.setCell(PowerDownSaveRow, 1, on ? QStringLiteral("是") : QStringLiteral("否，断电后不保存参数"));
    // The box shows what was read; reading must not write the flag back to
    // the drive, so its click handler does not run here.
    const QSignalBlocker quiet(m_frm.chkPara_SaveToEEPROM);
    m_frm.chkPara_SaveToEEPROM->setChecked(on);
}

bool PanelJobs::ReadSlaveInfo() {
    if (!m_link.Linked) return false;
    TextGrid &info = *m_frm.sgSlaveInfo->grid();
    if (trimText(info.cell(HwVersionRow, 2)).isEmpty()) return false;
    for (int row = 0; row < info.rows(); ++row) readSlaveInfoRow(row);
    applyPowerDownSaveRule();
    return true;
}

void PanelJobs::JobSlaveInfo() {
    if (!m_jobs.SlaveInfoJobPending) return;
    if (m_jobs.SlaveInfoJobCode == jcRefreshAll) {
        ReadSlaveInfo();
    } else if (m_jobs.SlaveInfoJobCode == jcRefreshRow) {
        TextGrid &info = *m_frm.sgSlaveInfo->grid();
        const int row = info.currentRow();
        info.setCell(row, 1, QString());
        readSlaveInfoRow(row);
        if (row == PowerDownSaveRow) applyPowerDownSaveRule();
    }
    m_jobs.SlaveInfoJobCode = 0;
    m_jobs.SlaveInfoJobPending = 0;
}

}  // namespace kel
