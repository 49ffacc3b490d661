// Virtual keys: the panel's key buttons post a key code, and the job writes
// it to the drive's key register at least 100 ms after the press.

#include "PanelJobs.h"

#include "BoundRegs.h"
#include "Colors.h"
#include "Dispatcher.h"
#include "JobSlots.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Transport.h"

#include <QPalette>
#include <QPushButton>

#include <cmath>

namespace kel {

namespace {

void setBase(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

void paintKey(QPushButton *key, bool highlighted) {
    setButtonColors(key, highlighted ? clHighlight : clBtnShadow, highlighted ? clWindow : clWindowText);
    QFont f = key->font();
    f.setBold(highlighted);
    key->setFont(f);
}

int32_t truncatedMax(double max) {
    const double t = std::trunc(max);
    if (!(t > -2147483648.0)) return INT32_MIN;
    if (!(t < 2147483647.0)) return INT32_MAX;
    return int32_t(t);
}

}  // namespace

void PanelJobs::RequestVirtualKey(int32_t code) {
    if (!m_link.Linked && !m_link.HandshakeFailed && ConnectSlave) ConnectSlave();
    if (!m_link.Linked || m_jobs.VirtualKeyPending) return;
    m_jobs.VirtualKeyPending = 1;
    m_frm.edtVKeyVal->setValue(code);
    setBase(m_frm.edtVKeyVal, clLime);
    m_jobs.VirtualKeyStamp = m_dispatcher.Now();
}

void PanelJobs::JobVirtualKey() {
    if (!m_jobs.VirtualKeyPending) return;
    if (m_dispatcher.ElapsedMs(m_jobs.VirtualKeyStamp) < 100) return;
    const RegisterRecord key = m_regs.VKeyReg;
    const double v = std::trunc(m_frm.edtVKeyVal->value());
    const int32_t c = (v >= -2147483648.0 && v <= 2147483647.0) ? int32_t(v) : 0;
    const uint32_t u = uint32_t(c);
    QByteArray bytes;
    if (key.StorageLength == 1 || key.StorageLength == 2) {
        bytes.append(char((u >> 8) & 255)).append(char(u & 255));
    } else if (key.StorageLength == 4) {
        bytes.append(char((u >> 8) & 255)).append(char(u & 255));
        bytes.append(char((u >> 24) & 255)).append(char((u >> 16) & 255));
    }
    // Without a key register, or with one of any other length (no defined
    // layout), nothing is sent: the press is refused and logged.
    if (bytes.isEmpty()) {
        const QString code = QStringLiteral("，按键码") + QString::number(c) + QStringLiteral("未发送。");
        if (key == RegisterRecord())
            m_log.LogMessage(LogKind::Error,
                             QStringLiteral("没有虚拟按键寄存器（寄存器库中没有REG_KEY或[VKEY]寄存器）") + code);
        else
            m_log.LogMessage(LogKind::Error, registerPrefix(key) + QStringLiteral("：虚拟按键寄存器的数据长度") +
                                                 QString::number(key.StorageLength) + QStringLiteral("无效") +
                                                 code);
    } else {
        // The acknowledgement counts only when it answered this write: the
        // line stays in step up to the whole check time after it (a late
        // echo of an earlier key looks the same). A key is never sent twice,
        // so a doubtful one stays unconfirmed.
        const Transport::WriteCheck check{Transport::Check::Full, registerPrefix(key) + QStringLiteral("：应答与请求错位，按键") +
                                                    QString::number(c) + QStringLiteral("未确认！")};
        if (m_transport.WriteRegisterValue(key, bytes, check) != 0) setBase(m_frm.edtVKeyVal, clWindow);
    }
    if (c == 49 && RequestDisconnect) RequestDisconnect();
    m_jobs.VirtualKeyPending = 0;
}

void PanelJobs::ConnectWithUiLock() {
    if (m_transport.port().isOpen() || m_link.Linked) return;
    if (LockControlsForConnect) LockControlsForConnect();
    if (ConnectSlave) ConnectSlave();
    if (UnlockControlsAfterConnect) UnlockControlsAfterConnect();
}

// ------------------------------------------------------------- keys

void PanelJobs::fKeyClick(QPushButton *key, int32_t code) {
    // The highlight follows every click, also when the press is dropped.
    for (QPushButton *k : {m_frm.btnF1, m_frm.btnF2, m_frm.btnF3, m_frm.btnF4, m_frm.btnF5, m_frm.btnF6})
        paintKey(k, k == key);
    RequestVirtualKey(code);
}

void PanelJobs::btnF1Click() { fKeyClick(m_frm.btnF1, 15); }
void PanelJobs::btnF2Click() { fKeyClick(m_frm.btnF2, 14); }
void PanelJobs::btnF3Click() { fKeyClick(m_frm.btnF3, 24); }
void PanelJobs::btnF4Click() { fKeyClick(m_frm.btnF4, 46); }
void PanelJobs::btnF5Click() { fKeyClick(m_frm.btnF5, 49); }
void PanelJobs::btnF6Click() { fKeyClick(m_frm.btnF6, 50); }

void PanelJobs::btnS1F1Click() {
    BeginSpcProgress1(truncatedMax(m_regs.Prog1Reg.Max));
    RequestVirtualKey(17);
}
void PanelJobs::btnS1F2Click() { RequestVirtualKey(18); }
void PanelJobs::btnS1F3Click() { RequestVirtualKey(19); }
void PanelJobs::btnS2F1Click() {
    BeginSpcProgress2(truncatedMax(m_regs.Prog2Reg.Max));
    RequestVirtualKey(16);
}
void PanelJobs::btnS2F2Click() { RequestVirtualKey(20); }
void PanelJobs::btnS2F3Click() { RequestVirtualKey(21); }
void PanelJobs::btnClrAlarmClick() { RequestVirtualKey(8); }
void PanelJobs::btnSaveChangeClick() { RequestVirtualKey(35); }
void PanelJobs::btnFwdTestClick() { RequestVirtualKey(15); }
void PanelJobs::btnRevTestClick() { RequestVirtualKey(14); }

// ------------------------------------------------- the hidden key edit

int PanelJobs::VirtualKeyCode(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 0x70 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
    }
}

void PanelJobs::edtVKeyValKeyDown(int key) {
    const int code = VirtualKeyCode(key);
    if (code == 0) return;  // a key without a Windows key code is not sent
    ConnectWithUiLock();
    m_frm.edtVKeyVal->setValue(code);
    RequestVirtualKey(code);
}

void PanelJobs::edtVKeyValDblClick() {
    ConnectWithUiLock();
    const double v = std::trunc(m_frm.edtVKeyVal->value());
    RequestVirtualKey((v >= -2147483648.0 && v <= 2147483647.0) ? int32_t(v) : 0);
}

}  // namespace kel
