// The serial port and the link with the slave: port list, start-up settings,
// connecting with the control-word handshake and the baud-rate search, the
// linked and not-linked states of the window, disconnecting, port events.

#include "Colors.h"
#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"
#include "IniFile.h"
#include "Text.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace kel {
namespace {

void selectText(QComboBox *cb, const QString &text) {
    int i = cb->findText(text, Qt::MatchExactly);
    const QSignalBlocker block(cb);
    if (i >= 0) cb->setCurrentIndex(i);
}

// The not-linked state is applied on every heartbeat pass while no link
// exists: each setter touches its widget only when the state differs, so an
// idle pass changes nothing and costs next to nothing.
void setEnabledIfDiffers(QWidget *w, bool on) {
    if (w->testAttribute(Qt::WA_ForceDisabled) != !on) w->setEnabled(on);
}

void setFillIfDiffers(QWidget *w, const QColor &c) {
    const QPalette &p = w->palette();
    if (w->autoFillBackground() && p.color(QPalette::Base) == c && p.color(QPalette::Button) == c &&
        p.color(QPalette::Window) == c)
        return;
    setFill(w, c);
}

// True when the fill shows c in every colour group of the control.
bool filledInEveryGroup(const QWidget *w, const QColor &c) {
    const QPalette &p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole r : {QPalette::Base, QPalette::Button, QPalette::Window})
            if (p.color(g, r) != c) return false;
    return true;
}

template <typename W>
void setTextIfDiffers(W *w, const QString &text) {
    if (w->text() != text) w->setText(text);
}

}  // namespace

int KelApp::CountSerialPorts() {
    int n = int(ports.ports().size());
    if (n == 0)
        log.LogMessage(LogKind::Error,
                       QStringLiteral("本系统无串口可用，请确认系统配置或“以管理员身份运行”本程序！"));
    return n;
}

int KelApp::ScanSerialPorts() {
    const QStringList names = ports.ports();
    if (names.isEmpty()) {
        frm->comcbbPort->setCurrentIndex(-1);
        frm->comcbbPort->setEditText(QString());
        log.LogMessage(LogKind::Error,
                       QStringLiteral("本系统无串口可用，请确认系统配置或”以管理者身份运行“本程序！"));
        return 0;
    }
    for (const QString &name : names)
        if (frm->comcbbPort->findText(name, Qt::MatchExactly) < 0) frm->comcbbPort->addItem(name);
    frm->comcbbPort->showPopup();
    return 1;
}

QString KelApp::PortSummary(bool opened) const {
    return cmprtComm.port() + QStringLiteral("(") + baudRateText(cmprtComm.baudRateCode()) + QStringLiteral(",") +
           parityText(cmprtComm.parity()) + QStringLiteral(",") + QString::number(cmprtComm.dataBits()) +
           QStringLiteral(",") + stopBitsText(cmprtComm.stopBits()) + QStringLiteral(")") +
           (opened ? QStringLiteral(" Opened") : QStringLiteral(" Closed"));
}

QString KelApp::PortParamText(int baudCode) const {
    if (cmprtComm.port().isEmpty()) return {};
    if (baudCode < 0) baudCode = cmprtComm.baudRateCode();
    return QStringList{cmprtComm.port(), baudRateText(baudCode), QString::number(cmprtComm.dataBits()),
                       stopBitsText(cmprtComm.stopBits()), parityText(cmprtComm.parity())}
        .join(QStringLiteral(", "));
}

void KelApp::RefreshPortCombos(bool withPort) {
    if (withPort) {
        QComboBox *cb = frm->comcbbPort;
        const QString name = cmprtComm.port();
        if (!name.isEmpty() && cb->findText(name, Qt::MatchExactly) < 0) cb->addItem(name);
        selectText(cb, name);
    }
    {
        const QSignalBlocker block(frm->comcbbBaudRate);
        frm->comcbbBaudRate->setCurrentIndex(cmprtComm.baudRateCode());
    }
    selectText(frm->comcbbDataBits, QString::number(cmprtComm.dataBits()));
    selectText(frm->comcbbStopBits, stopBitsText(cmprtComm.stopBits()));
    selectText(frm->comcbbParity, parityText(cmprtComm.parity()));
}

void KelApp::InitSerialPort() {
    cmprtComm.beginUpdate();
    {
        IniFile ini(settingsPath());
        cmprtComm.loadSettings(ini);
    }
    if (auto *sys = dynamic_cast<SystemPortList *>(&ports)) sys->setExtraPorts({cmprtComm.port()});
    if (CountSerialPorts() > 0) {
        RefreshPortCombos(true);
        CurSlave.BaudRate = uint8_t(cmprtComm.baudRateCode());
        frm->lblSlv1_ComParams->setText(PortSummary(false));
    } else {
        cmprtComm.setPort(QString());
        RefreshPortCombos(false);
        frm->lblSlv1_ComParams->setText(QStringLiteral("本系统无串口可用，故无法连接！"));
    }
    try {
        cmprtComm.endUpdate();
    } catch (const SerialPortError &) {
        // settings of a closed port are applied at the next open
    }
}

void KelApp::btnLinkClick() {
    frm->btnLink->setEnabled(false);
    if (cmprtComm.isOpen() || link.Linked) {
        RequestDisconnect();
    } else {
        LockControlsForConnect();
        ConnectSlave();
        UnlockControlsAfterConnect();
    }
    frm->btnLink->setEnabled(true);
}

namespace {

// The buttons, lists, trees and the set-value edit that a connect from the
// button locks; every button is enabled afterwards, whatever it was before.
void setConnectControlsEnabled(MainWindow *frm, bool on) {
    for (QAbstractButton *b : frm->windowButtons()) b->setEnabled(on);
    for (QWidget *w : {static_cast<QWidget *>(frm->sgPara), static_cast<QWidget *>(frm->sgRTPrj),
                       static_cast<QWidget *>(frm->sgSlaveInfo), static_cast<QWidget *>(frm->trPara),
                       static_cast<QWidget *>(frm->trRTPrj), static_cast<QWidget *>(frm->edtParaSetVal)})
        w->setEnabled(on);
}

}  // namespace

// Clicks and keys that came while the connect blocked the window are
// discarded before the controls come back: they were aimed at a locked window.
void KelApp::LockControlsForConnect() {
    setConnectControlsEnabled(frm, false);
    inputLock.lock();
}

void KelApp::UnlockControlsAfterConnect() {
    inputLock.unlock();
    setConnectControlsEnabled(frm, true);
}

void KelApp::ConnectSlave() {
    if (link.IapBusy && edition.hasFirmwareUpdate) return;
    link.LinkLost = 0;
    link.CommFailCount = 0;
    if (CountSerialPorts() == 0) cmprtComm.setPort(QString());
    if (cmprtComm.port().isEmpty() || cmprtComm.isOpen() || link.Linked) return;

    const bool timerWasOn = frm->tmrHeartbeat->isActive();
    frm->tmrHeartbeat->stop();
    struct Restore {
        QTimer *t;
        bool on;
        ~Restore() {
            if (on) t->start();
            else t->stop();
        }
    } restore{frm->tmrHeartbeat, timerWasOn};

    if (frm->cbbSlave->currentIndex() <= 0) {
        frm->cbbSlave->showPopup();
        log.LogMessage(LogKind::Error, QStringLiteral("连接之前，请首先选择从机！"));
        return;
    }
    frm->lblSlv1_ComParams->setText(PortSummary(false));

    RefreshPortCombos(true);
    // A port that cannot be opened is a failed connect like a failed
    // handshake: the requests of the same user action do not try again.
    try {
        cmprtComm.open();
    } catch (const SerialPortError &e) {
        cmprtComm.close();
        log.LogMessage(LogKind::Error, QStringLiteral("打开端口 ") + cmprtComm.port() +
                                           QStringLiteral(" 时出错：端口可能不存在或者已被占用！（") +
                                           QString::fromUtf8(e.what()) + QStringLiteral("）"));
        link.HandshakeFailed = 1;
        return;
    }
    if (!cmprtComm.isOpen()) {
        cmprtComm.close();
        log.LogMessage(LogKind::Error,
                       QStringLiteral("尝试打开端口 ") + cmprtComm.port() + QStringLiteral(" 时失败！"));
        link.HandshakeFailed = 1;
        return;
    }

    frm->cbbSlave->setEnabled(false);
    frm->szpnlCommSet->setEnabled(false);
    frm->szpnlSlaveSet->setEnabled(false);

    if (TryHandshake()) {
        if (link.LinkForLibUpdate) link.LinkForLibUpdate = 0;
        else if (RequestSlaveInfoRefresh) RequestSlaveInfoRefresh();
        CurSlave.BaudRate = uint8_t(frm->comcbbBaudRate->currentIndex());
        return;
    }

    sleeper.sleep(100);
    if (frm->chbAutoBaudRate->isChecked()) {
        progress.BeginProgress(9);
        for (int code = 13; code >= 4; --code) {
            {
                const QSignalBlocker block(frm->comcbbBaudRate);
                frm->comcbbBaudRate->setCurrentIndex(code);
            }
            int refusedCode = -1;
            try {
                cmprtComm.setBaudRateCode(code);
            } catch (const SerialPortError &) {
                refusedCode = code;   // this device cannot take the rate: this try fails
            }
            progress.SetProgress(13 - code);
            sleeper.sleep((13 - code) * 50);
            if (TryHandshake(refusedCode)) {
                CurSlave.BaudRate = uint8_t(frm->comcbbBaudRate->currentIndex());
                progress.HideProgress();
                break;
            }
        }
        progress.HideProgress();
    }

    if (!link.Linked) {
        frm->cbbSlave->setEnabled(true);
        frm->szpnlCommSet->setEnabled(true);
        frm->szpnlSlaveSet->setEnabled(true);
        {
            const QSignalBlocker block(frm->comcbbBaudRate);
            frm->comcbbBaudRate->setCurrentIndex(CurSlave.BaudRate);
        }
        try {
            cmprtComm.setBaudRateCode(CurSlave.BaudRate);
        } catch (const SerialPortError &) {
        }
        log.LogMessage(LogKind::Error,
                       QStringLiteral("握手失败！请确认从机是否已经上电或（和）通信电缆是否已经连接。"));
        cmprtComm.close();
        link.LinkedOnce = 0;
        link.HandshakeFailed = 1;
    }
    if (link.LinkForLibUpdate) link.LinkForLibUpdate = 0;
    else if (RequestSlaveInfoRefresh) RequestSlaveInfoRefresh();
}

void KelApp::logHandshakeAttempt(int baudCode) {
    log.LogMessage(LogKind::None, QStringLiteral("kelGUI[") + PortParamText(baudCode) + QStringLiteral("]正在尝试与 “") +
                                  CurSlave.Name + QStringLiteral("” 进行握手..."));
}

bool KelApp::TryHandshake(int refusedCode) {
    SlaveSettingsToGlobals();
    logHandshakeAttempt(refusedCode);
    bool ok;
    if (refusedCode >= 0) {
        ok = false;   // the line cannot run at the rate tried: nothing is sent
    } else if (edition.is340) {
        // The earlier edition picks the handshake by the slave's protocol text.
        if (CurSlave.Protocol == QLatin1String("Modbus:RTU")) ok = HandshakeSlave(CurSlave.Retry);
        else ok = false;   // "Free" sends nothing and fails; any other text fails without I/O
    } else {
        ok = HandshakeSlave(CurSlave.Retry);
    }
    if (!ok) return false;
    SetLinkedUi();
    log.LogMessage(LogKind::Ok, QStringLiteral("握手成功！通信开始..."));
    jobs.NormalStateWatchOn = 1;
    jobs.SpcWindow1WatchOn = 1;
    jobs.SpcWindow2WatchOn = 1;
    return true;
}

bool KelApp::HandshakeSlave(int retries) {
    if (cmprtComm.port().isEmpty() || !cmprtComm.isOpen()) return false;
    const int len = regs.CtrlWordReg.StorageLength;
    if (len <= 0 || len > 4) {
        log.LogMessage(LogKind::Error, QStringLiteral("控制字数据长度非法，请在“从机设置”中重新设置。"));
        return false;
    }
    if (retries < 0) return false;
    const int attempts = retries == INT32_MAX ? INT32_MAX : retries + 1;
    return transport.ProbeRead(CurSlave.Address, regs.CtrlWordReg.VirtualAddress, (len + 1) / 2, attempts);
}

void KelApp::SetLinkedUi() {
    frm->cbbSlave->setEnabled(false);
    frm->szpnlCommSet->setEnabled(false);
    frm->szpnlSlaveSet->setEnabled(false);
    jobs.clearRunAndWatch();
    frm->btnLink->setText(QStringLiteral("断 开"));
    frm->miDevice_Link->setText(QStringLiteral("断 开(&L)"));
    frm->btnPlot_Auto->setText(QStringLiteral("自 动"));
    frm->btnScope->setText(QStringLiteral("启 动"));
    frm->btnPlot_Single->setEnabled(true);
    frm->btnPlot_Normal->setEnabled(true);
    link.Linked = 1;
    link.LinkedOnce = 1;
    link.HandshakeFailed = 0;
    frm->tmrHeartbeat->start();
    setFill(frm->cbbSlave, clLime);
    frm->lblSlv1_ComParams->setText(PortSummary(true));
}

std::array<QWidget *, 5> KelApp::unlinkedEnables() const {
    return {frm->btnPlot_Single, frm->btnPlot_Normal, frm->cbbSlave, frm->szpnlCommSet, frm->szpnlSlaveSet};
}

void KelApp::SetUnlinkedUi() {
    jobs.clearRunAndWatch();
    MainWindow &f = *frm;
    const QString plotAuto = QStringLiteral("自 动"), scopeStart = QStringLiteral("启 动"),
                  linkCaption = QStringLiteral("连 接"), linkItem = QStringLiteral("连 接(&L)");
    const std::array<QCheckBox *, 2> watchBoxes{f.chbRTPrj_MultiWatch, f.chbAssignMonitor_MultiWatch};
    // Since a pass that found everything right, no control reported a change
    // of its enabled state or colours and the menu item none of its text; what
    // changes without telling (the buttons' captions, check marks, fill flags)
    // is compared here: nothing to put right.
    if (m_unlinkedWatch.settled() && f.btnPlot_Auto->text() == plotAuto && f.btnScope->text() == scopeStart &&
        f.btnLink->text() == linkCaption && f.cbbSlave->autoFillBackground() &&
        std::all_of(watchBoxes.begin(), watchBoxes.end(),
                    [](const QCheckBox *cb) { return cb->autoFillBackground() && !cb->isChecked(); })) {
        if (StopPlot) StopPlot();
        if (StopScope) StopScope();
        return;
    }
    setTextIfDiffers(f.btnPlot_Auto, plotAuto);
    setTextIfDiffers(f.btnScope, scopeStart);
    setTextIfDiffers(f.btnLink, linkCaption);
    setTextIfDiffers(f.miDevice_Link, linkItem);
    for (QWidget *w : unlinkedEnables()) setEnabledIfDiffers(w, true);
    if (StopPlot) StopPlot();
    if (StopScope) StopScope();
    setFillIfDiffers(f.cbbSlave, clWindow);
    for (QCheckBox *cb : watchBoxes) {
        setFillIfDiffers(cb, clBtnFace);
        if (cb->isChecked()) cb->setChecked(false);
    }
    // Everything is right now; the watch may skip the next passes when the
    // fills hold whatever colour group the controls show (activation and
    // visibility change the group without a palette event).
    if (filledInEveryGroup(f.cbbSlave, clWindow) &&
        std::all_of(watchBoxes.begin(), watchBoxes.end(),
                    [](const QCheckBox *cb) { return filledInEveryGroup(cb, clBtnFace); }))
        m_unlinkedWatch.settle();
}

void KelApp::RequestDisconnect() {
    if (link.LinkLost) return;
    if (link.DispatcherBusy) {
        link.LinkLost = 1;
        return;
    }
    cmprtComm.close();
    link.Linked = 0;
}

void KelApp::cmprtCommAfterOpen() {
    link.OnlineTicks = 0;
    link.AssignMonitorBlink = 0;
    link.RTPrjBlink = 0;
    log.LogMessage(LogKind::Ok, cmprtComm.port() + QStringLiteral(" 已经打开。"));
}

void KelApp::cmprtCommAfterClose() {
    SetUnlinkedUi();
    log.LogMessage(LogKind::Ok, QStringLiteral("连接已断开，") + cmprtComm.port() + QStringLiteral(" 已经关闭。"));
}

void KelApp::cmprtCommError(const QString &what) {
    log.LogMessage(LogKind::Error, QStringLiteral("串口错误：") + what);
    SetUnlinkedUi();
    cmprtComm.close();
}

void KelApp::cmprtCommBreak() {
    SetUnlinkedUi();
    cmprtComm.close();
}

void KelApp::wirePortCombos() {
    // Each combo applies its choice to the port at once.
    auto apply = [](auto fn) {
        try {
            fn();
        } catch (const SerialPortError &) {
            // a rate the open device refuses; the next connect reports the port
        }
    };
    connect(frm->comcbbPort, &QComboBox::activated, this,
            [this, apply](int) { apply([this] { cmprtComm.setPort(frm->comcbbPort->currentText()); }); });
    connect(frm->comcbbBaudRate, &QComboBox::activated, this,
            [this, apply](int i) { apply([this, i] { cmprtComm.setBaudRateCode(i); }); });
    connect(frm->comcbbDataBits, &QComboBox::activated, this, [this, apply](int) {
        apply([this] { cmprtComm.setDataBits(frm->comcbbDataBits->currentText().toInt()); });
    });
    connect(frm->comcbbStopBits, &QComboBox::activated, this, [this, apply](int) {
        StopBits s;
        if (stopBitsFromText(frm->comcbbStopBits->currentText(), &s)) apply([this, s] { cmprtComm.setStopBits(s); });
    });
    connect(frm->comcbbParity, &QComboBox::activated, this, [this, apply](int) {
        Parity p;
        if (parityFromText(frm->comcbbParity->currentText(), &p)) apply([this, p] { cmprtComm.setParity(p); });
    });
}

void KelApp::wireLink() {
    wirePortCombos();
    // The controls the not-linked state enables or colours report their changes.
    for (QWidget *w : unlinkedEnables()) m_unlinkedWatch.watch(w);
    m_unlinkedWatch.watch(frm->chbRTPrj_MultiWatch);
    m_unlinkedWatch.watch(frm->chbAssignMonitor_MultiWatch);
    m_unlinkedWatch.watch(frm->miDevice_Link);
    connect(frm->btnLink, &QPushButton::clicked, this, [this] { btnLinkClick(); });
    connect(frm->miDevice_Link, &QAction::triggered, this, [this] { btnLinkClick(); });
    connect(frm->btnSearchSComm, &QPushButton::clicked, this, [this] { ScanSerialPorts(); });
    connect(&cmprtComm, &SerialPort::afterOpen, this, [this] { cmprtCommAfterOpen(); });
    connect(&cmprtComm, &SerialPort::afterClose, this, [this] { cmprtCommAfterClose(); });
    connect(&cmprtComm, &SerialPort::errorEvent, this, [this](const QString &what) { cmprtCommError(what); });
    connect(&cmprtComm, &SerialPort::breakEvent, this, [this] { cmprtCommBreak(); });
}

}  // namespace kel
