// Start-up of the main window, the title and status panes kept by the
// heartbeat, and the close sequence.

#include "KelApp.h"
#include "MainWindow.h"
#include "Paths.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <exception>

namespace kel {

void KelApp::FormCreate() {
    MainWindow &f = *frm;

    // Firmware-update state.
    if (edition.hasFirmwareUpdate) {
        HexFilePath.clear();
        HexFileAge = 0;
        link.IapBusy = 0;
        HexExtAddress = 0;
        IapSuccessCount = 0;
        HexReloaded = 0;
        SlaveInBootLoader = 0;
    }

    // The operator panel's flag bars and the LEDs on them.
    f.stbFlag1->setColor(clRed);
    f.stbFlag2->setColor(clRed);
    for (Led *led : {f.ledGreen, f.ledYellow, f.ledRed, f.ledBlue, f.ledPink}) led->setBackgroundColor(f.stbFlag1->color());

    // Window: 1024 x 768, centred, normal state.
    f.setWindowTitle(edition.caption);
    f.setWindowState(Qt::WindowNoState);
    f.resize(1024, 768);
    if (QScreen *screen = f.screen() ? f.screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        f.move(avail.center() - QPoint(f.frameGeometry().width() / 2, f.frameGeometry().height() / 2));
    }
    f.pbProgBar->setFixedWidth(250);

    // Counter frequency and the job stamps.
    dispatcher.InitStamps();

    // Link and job flags.
    link.Linked = 0;
    link.LinkedOnce = 0;
    link.HandshakeFailed = 0;
    link.LinkLost = 0;
    link.LinkForLibUpdate = 0;
    jobs.AssignMonitorWatchOn = 0;
    jobs.NormalStateWatchOn = 0;
    jobs.RTPrjWatchOn = 0;
    jobs.ParaJobPending = 0;
    jobs.SlaveInfoJobPending = 0;
    jobs.RTPrjJobPending = 0;
    jobs.RegLibUpdateReq = 0;
    jobs.CmdJobPending = 0;
    jobs.SpcWindow1WatchOn = 0;
    jobs.SpcWindow2WatchOn = 0;

    // Tables, serial port, plot and scope defaults, the settings file.
    f.InitTables();
    InitSerialPort();
    if (InitPlotSettings) InitPlotSettings();
    if (InitScopeSettings) InitScopeSettings();
    LoadSettings();

    // The first slave page; the caption the title is built on (the slave's name is added while linked).
    f.pgcSlave->setActivePage(f.tsSlave_1);
    BaseCaption = f.windowTitle();

    f.tmrHeartbeat->start();
}

void KelApp::UpdateTitleAndStatus() {
    MainWindow &f = *frm;
    auto setTitle = [&f](const QString &t) {
        if (f.windowTitle() != t) f.setWindowTitle(t);
    };
    if (link.Linked) {
        m_titleWatch.unsettle();
        setTitle(BaseCaption + QStringLiteral(" -- ") + CurSlave.Name);
        return;
    }
    // Not linked, the title is the base caption: unless the caption changed or
    // the window reported a new title, it is still the one set before.
    if (!m_titleWatch.settled() || m_unlinkedTitle != BaseCaption) {
        setTitle(BaseCaption);
        m_unlinkedTitle = BaseCaption;
        // An empty caption shows a title made from the window's file path,
        // which changes without telling.
        if (!BaseCaption.isEmpty()) m_titleWatch.settle();
    }
    f.stpnSlaveAlarm->setCaption(QString());
    f.stpnSlaveAlarm->setBlinking(false);
    f.stpnSlaveAlarm->setFillColor(clBtnFace);
    f.stpnSlaveState->setCaption(QString());
    f.stpnLinkTime->setCaption(QStringLiteral("[离线] "));
    f.stpnLinkTime->setFillColor(clBtnFace);
}

void KelApp::FormCloseQuery() {
    // Closing is never refused, whatever fails on the way.
    if (RegLibOpen) {
        RegLibOpen = 0;
        try {
            if (CloseRegLibFile) CloseRegLibFile();
        } catch (const std::exception &) {
        }
    }
    // A settings file that cannot be written is told to the user before the
    // window goes: the settings of this run are lost otherwise without a word.
    QString why;
    bool saved = false;
    try {
        saved = SaveSettings(&why);
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    if (!saved) {
        const QString line = QStringLiteral("设置文件保存失败：") + settingsPath() + QStringLiteral("（") + why +
                             QStringLiteral("），本次运行的设置没有保存。");
        log.LogMessage(LogKind::Error, line);
        dialogs.message(line);
    }
    RequestDisconnect();
}

void KelApp::wireSettings() {
    m_titleWatch.watch(frm);
    dispatcher.UpdateTitleAndStatus = [this] { UpdateTitleAndStatus(); };
    frm->onCloseQuery = [this] { FormCloseQuery(); };
    connect(frm->cbbSlave, &QComboBox::activated, this, [this](int) { cbbSlaveChange(); });
    connect(frm->cbbRegWatchMode, &QComboBox::activated, this, [this](int) { cbbSlaveChange(); });
}

}  // namespace kel
