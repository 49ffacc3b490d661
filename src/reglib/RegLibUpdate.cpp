// The library update from the drive's register descriptors, and applying the
// library open in the editor as the working library.

#include "RegLibEditor.h"

#include "IniFile.h"
#include "JobSteps.h"
#include "JobSlots.h"
#include "LibGrids.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "SerialPort.h"
#include "Text.h"
#include "Transport.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kel {

namespace {

// A single from four bytes, least significant first; 0 when erased.
double limitFrom(const uint8_t *b) {
    if (b[3] == 0xFF) return 0;
    const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return double(f);
}

QString comparablePath(const QString &path) {
    QString p = trimText(path);
    if (p.isEmpty()) return p;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p).toUpper();
}

}  // namespace

RegisterDescriptor DecodeDescriptor(const QString &lengthHex, const uint8_t bytes[16]) {
    RegisterDescriptor d;
    d.StorageLength = int32_t(lengthHex.toUInt(nullptr, 16) & 0xFFFF);
    d.Min = limitFrom(bytes + 0);
    d.Default = limitFrom(bytes + 4);
    d.Max = limitFrom(bytes + 8);
    const uint8_t *a = bytes + 12;   // D14 D15 D16 D17: low register first
    d.Address = int32_t(uint32_t(a[2]) << 24 | uint32_t(a[3]) << 16 | uint32_t(a[0]) << 8 | uint32_t(a[1]));
    return d;
}

void RegLibEditor::btnRegLibUpdateClick() {
    MainWindow &f = m_frm;
    f.btnRegLibUpdate->setEnabled(false);
    if (!RegLibOpen) return;
    m_jobs.RegLibUpdateWasLinked = m_link.Linked;
    if (!m_link.Linked) {
        m_link.LinkForLibUpdate = 1;
        if (ConnectSlave) ConnectSlave();
        // The flag is meant for this connect only, also when it gave up early.
        m_link.LinkForLibUpdate = 0;
    }
    if (m_link.Linked && !m_jobs.RegLibUpdateReq) m_jobs.RegLibUpdateReq = 1;
    f.btnRegLibUpdate->setEnabled(true);
}

void RegLibEditor::JobRegLibUpdate() {
    if (!m_jobs.RegLibUpdateReq || m_frm.pgcView->activePage() != m_frm.tsRegLib) return;
    const int32_t n = UpdateRegLibFromSlave();
    if (n > 0)
        m_log.LogMessage(LogKind::None, QStringLiteral("寄存器库编辑：更新了") + QString::number(n) +
                                        QStringLiteral("个寄存器的长度。"));
    m_jobs.RegLibUpdateReq = 0;
}

int32_t RegLibEditor::UpdateRegLibFromSlave() {
    MainWindow &f = m_frm;
    TextGrid &g = grid();
    m_progress.BeginProgress(g.rows());
    int failures = 3;
    int32_t count = 0;
    // The records are written only once the whole run is known to be in
    // step: a reply taken for another register's request would put that
    // register's length, limits and address into this record.
    struct Update {
        int row;
        RegisterRecord rec;
        bool zeroLength;
        bool read;   // the descriptor was read (a failed row keeps its record)
    };
    std::vector<Update> updates;
    // Each row is a step of the job: a fault voids only the rows read since
    // the last sync point, and the update reads them again.
    JobSteps steps(m_transport.gate(), &m_link);
    bool inStep = RegLibCount < 1;
    for (int row = 1; row <= RegLibCount;) {
        steps.Begin(row);
        RegisterRecord rec;
        RegFromRegLibRow(g, row, &rec);
        uint8_t bytes[16] = {};
        bool zeroLength = false;
        bool brokeOff = false;
        const QString length = m_transport.ReadRegisterDescriptor(rec, bytes);
        if (!length.isEmpty()) {
            const RegisterDescriptor d = DecodeDescriptor(length, bytes);
            rec.StorageLength = d.StorageLength;
            rec.Min = d.Min;
            rec.Default = d.Default;
            rec.Max = d.Max;
            rec.Address = d.Address;
            if (rec.StorageLength == 0) {
                rec.StorageLength = 2;
                zeroLength = true;
            }
        } else if (--failures == 0) {
            f.btnLink->setText(QStringLiteral("连 接"));
            m_link.Linked = 0;
            f.btnRegLibUpdate->setEnabled(true);
            m_log.LogMessage(LogKind::Error, QStringLiteral("寄存器信息更新：通信中断！"));
            m_link.LinkLost = 1;
            brokeOff = true;
        }
        if (!brokeOff) {
            updates.push_back({row, rec, zeroLength, !length.isEmpty()});
            m_progress.SetProgress(row);
        }
        int next = row + 1;
        const JobSteps::Go go = steps.After(brokeOff || row == RegLibCount, &next);
        // After the link broke off, what was read is kept only when it stands as it is.
        if (go == JobSteps::Go::Back && !brokeOff) {
            updates.erase(std::find_if(updates.begin(), updates.end(), [&](const Update &u) { return u.row >= next; }),
                          updates.end());
            m_log.LogMessage(LogKind::Tips, QStringLiteral("寄存器信息更新：应答与请求错位，从No.") +
                                                QString::number(next) + QStringLiteral("起重新读取。"));
            row = next;
            continue;
        }
        inStep = go == JobSteps::Go::Done;
        if (go != JobSteps::Go::On) break;
        ++row;
    }
    const bool open = m_transport.port().isOpen();
    inStep = inStep || updates.empty();
    if (inStep) {
        for (const Update &u : updates) {
            if (u.read) ++count;
            if (u.zeroLength) {
                m_log.LogMessage(LogKind::Error, QStringLiteral("No.") + QString::number(u.row) + QLatin1Char(' ') +
                                                     u.rec.Alias + QStringLiteral("：存储长度更新出错，但已强制设置为2"));
                g.setCell(u.row, LibColMark, QStringLiteral("*"));
            }
            if (!writeRecord(u.row - 1, u.rec)) break;
            ShowRegLibRow(g, u.row, u.rec);
        }
    } else {
        if (open)
            m_log.LogMessage(LogKind::Error,
                             QStringLiteral("寄存器库编辑：应答与请求错位，读到的寄存器信息已作废，未写入文件！"));
    }
    m_progress.HideProgress();
    CountRegLibSelection();
    m_jobs.RegLibUpdateReq = 0;
    if (!m_jobs.RegLibUpdateWasLinked && RequestDisconnect) RequestDisconnect();
    return count;
}

void RegLibEditor::btnRegLibAppClick() {
    MainWindow &f = m_frm;
    if (!RegLibOpen) {
        m_log.LogMessage(LogKind::Error, QStringLiteral("请首先打开寄存器库！"));
        return;
    }
    const QString mine = comparablePath(RegLibPath);
    if (WorkLibPath && mine == comparablePath(WorkLibPath())) {
        if (ApplySlaveConfig) ApplySlaveConfig();
    } else {
        const IniFile ini(settingsPath());
        const QString slaves = QStringLiteral("从机");
        const int n = ini.readInteger(slaves, QStringLiteral("从机个数"), 0);
        int match = 0;
        // Only a slave of the list can be chosen: the count is not read past it.
        const int listed = std::min(n, f.cbbSlave->count() - 1);
        for (int k = 1; k <= listed && match == 0; ++k) {
            const QString name = trimText(ini.readString(slaves, slaves + QString::number(k)));
            const QString file = ini.readString(name, QStringLiteral("寄存器库文件"));
            if (!file.isEmpty() && comparablePath(libDir() + QLatin1Char('/') + file) == mine) match = k;
        }
        if (match == 0 || match >= f.cbbSlave->count()) return;
        {
            const QSignalBlocker block(f.cbbSlave);
            f.cbbSlave->setCurrentIndex(match);
        }
        if (ApplySlaveConfig) ApplySlaveConfig();
    }
    m_log.LogMessage(LogKind::Ok, QStringLiteral("已成功应用寄存器库！"));
    f.pgcOutput->setActivePage(f.tsOperInfo);
}

}  // namespace kel
