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

bool PanelJobs::readSlaveInfoRows(int first, int last) {
    TextGrid &info = *m_frm.sgSlaveInfo->grid();
    const QString caption = QStringLiteral("从机信息");
    for (int run = 0; run < 2; ++run) {
        // The texts are written only when the whole run stayed in step: a
        // reply taken for another row's request would show that row's text.
        const uint64_t mark = m_transport.gate().Mark();
        std::vector<std::pair<int, QString>> texts;
        for (int row = first; row <= last; ++row) {
            const QString no = trimText(info.cell(row, 2));
            if (no.isEmpty()) continue;
            RegisterRecord rec;
            GetRegByNo(*m_frm.sgApp_RegLib->grid(), toIntOr(no, 0), &rec);
            texts.emplace_back(row, m_transport.ReadRegisterValue(rec, nullptr));
        }
        if (texts.empty()) return true;
        if (m_transport.port().isOpen() && m_transport.InStepSince(mark)) {
            for (const auto &t : texts) info.setCell(t.first, 1, t.second);
            return true;
        }
        if (!m_transport.port().isOpen()) return false;
        if (run == 0 && m_link.Linked && !m_link.LinkLost)
            m_log.LogMessage(LogKind::Tips, caption + QStringLiteral("：应答与请求错位，读到的值已作废，重新读取。"));
        else
            m_log.LogMessage(LogKind::Error, caption + QStringLiteral("：应答与请求错位，读到的值已作废，读取失败！"));
    }
    return false;
}

// Runs after the power-down-save row was read (its text is in column 1).
void PanelJobs::applyPowerDownSaveRule() {
    TextGrid &info = *m_frm.sgSlaveInfo->grid();
    const QString read = info.cell(PowerDownSaveRow, 1);
    // A bound row left empty: the drive's state is unknown, so the row says
    // the read failed and the box keeps what it showed. Unticking it here
    // would tell the user the drive keeps nothing, and a later tick or
    // untick of theirs would start from a state never read.
    if (!trimText(info.cell(PowerDownSaveRow, 2)).isEmpty() && read.isEmpty()) {
        info.setCell(PowerDownSaveRow, 1, QStringLiteral("读取失败"));
        return;
    }
    const bool on = read == QLatin1String("1");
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
    if (readSlaveInfoRows(0, info.rows() - 1)) applyPowerDownSaveRule();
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
        if (readSlaveInfoRows(row, row) && row == PowerDownSaveRow) applyPowerDownSaveRule();
    }
    m_jobs.SlaveInfoJobCode = 0;
    m_jobs.SlaveInfoJobPending = 0;
}

}  // namespace kel
