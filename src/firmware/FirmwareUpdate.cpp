/*
 * Drives the firmware page: choosing a file loads its text into the page's buffer and sets
 * HexReloaded, and programming reloads that buffer first if the file's time stamp has changed.
 * When HexReloaded is set, programming rebuilds the record table from the buffer; otherwise it
 * reuses the table from the last run. RunIapSequence then opens the port and takes the drive
 * through query or enter, chip information, unlock, erase, records and reset. Each of these steps
 * counts only after the quiet check that follows its reply. Port time-outs, heartbeat, busy flags
 * and buttons are restored by an OnExit guard, however the click ends.
 */
#include "FirmwareUpdate.h"

#include "Dialogs.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MainWindow.h"
#include "Paths.h"
#include "SerialPort.h"
#include "SlaveSettings.h"
#include "Text.h"
#include "Widgets.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kel {
namespace {

// Flash sizes by chip ID, for the usage figure.
double flashBytes(int32_t chipId) {
    // A chip ID not listed gives 0. The usage figure then shows 0 and the overload check cannot
    // stop the update.
    switch (chipId) {
    case 0x9F: return 262144.0;
    case 0x6F: return 131072.0;
    default: return 0.0;
    }
}

// Keeps only the low byte and prints two uppercase digits, so 0x57 gives "57" and -1 gives "FF".
QString hex2(int32_t v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

// Runs a function when the scope ends, also when it is left by an exception.
template <typename F>
struct OnExit {
    // Aggregate with a deduction guide, so `OnExit done{[..]{..}};` takes the lambda's type
    // without naming it.
    F f;
    ~OnExit() { f(); }
};
template <typename F>
OnExit(F) -> OnExit<F>;

}  // namespace

// The station given to boot here is only a start value; RunIapSequence sets it again from the
// slave's current address before each run.
FirmwareUpdate::FirmwareUpdate(MainWindow &frm_, LineGate &gate_, LinkState &link_, const SlaveSettings &slave_,
                               LogSink &log_, Dialogs &dialogs_, FirmwareVars vars)
    : boot(gate_, slave_.Address), frm(frm_), port(gate_.port()), link(link_), slave(slave_), log(log_), dialogs(dialogs_),
      v(vars) {}

void FirmwareUpdate::wireWindow() {
    connect(frm.btnIAP_selHexFile, &QPushButton::clicked, this, [this] { btnIAP_selHexFileClick(); });
    connect(frm.btnIAP_Prog, &QPushButton::clicked, this, [this] { btnIAP_ProgClick(); });
}

int32_t FirmwareUpdate::fileAge(const QString &path) {
    const QFileInfo fi(path);
    if (!fi.exists()) return -1;
    // Seconds since the epoch, cut to int32_t. Only equality with the stored value is ever tested,
    // so the figure serves as a change stamp.
    return int32_t(fi.lastModified().toSecsSinceEpoch());
}

bool FirmwareUpdate::loadBuffer(const QString &path) {
    // The buffer is cleared before the file is opened, so any failure below leaves it empty rather
    // than holding the previous file.
    frm.redtIAP_hexFiletBuf->clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    QString text = fromGbk(bytes);
    // "\r\n" must be replaced before the lone '\r'; the other order would turn each CRLF into two
    // line ends and add empty lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Without the chop, "a\nb\n" would split into three lines, the last one empty.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);   // the last line's end makes no line of its own
    frm.redtIAP_hexFiletBuf->setPlainText(text);
    return true;
}

QStringList FirmwareUpdate::bufferLines() const {
    const QString text = frm.redtIAP_hexFiletBuf->toPlainText();
    // QString::split on an empty text gives one empty string; returning an empty list lets the
    // caller treat the buffer as empty.
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}

// ---- 选择固件... -------------------------------------------------------------

void FirmwareUpdate::btnIAP_selHexFileClick() {
    FileDialogOptions options;
    options.title = QStringLiteral("打开.hex文件...");
    options.filter = DialogFilter(QStringLiteral("Hex File(.h)|*.hex|All File(*.*)|*.*"));
    const QString entry = frm.cbbIAP_hexFileName->currentText();
    if (entry.isEmpty()) {
        options.initialDir = odlgIAP_hexFileHistory.isEmpty() ? exeDir() : beforeLastSeparator(odlgIAP_hexFileHistory.first());
    } else {
        options.initialDir = beforeLastSeparator(entry);
        options.fileName = afterLastSeparator(entry);
    }
    QString path;
    if (!dialogs.openFile(options, &path)) return;
    // Removing the path before prepending keeps the history free of duplicates, with the newest
    // choice first.
    odlgIAP_hexFileHistory.removeAll(path);
    odlgIAP_hexFileHistory.prepend(path);

    {
        QFile test(path);
        // Only checks that the chosen file can be opened; the real read happens in loadBuffer
        // below.
        if (!test.open(QIODevice::ReadOnly | QIODevice::Text)) {
            log.LogMessage(LogKind::Error, QStringLiteral("文件打开失败，固件文件不存在:") + path);
            return;
        }
    }

    QComboBox *cb = frm.cbbIAP_hexFileName;
    int found = -1;
    for (int i = 0; i < cb->count(); ++i)
        if (cb->itemText(i).toUpper() == path.toUpper()) {
            found = i;
            break;
        }
    {
        // Blocks the combo's signals while its item and index change, so no handler runs on this
        // programmatic selection.
        const QSignalBlocker block(cb);
        if (found < 0) {
            cb->insertItem(0, path);
            found = 0;
        }
        cb->setCurrentIndex(found);
    }

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    frm.btnIAP_selHexFile->setEnabled(false);
    OnExit done{[this] {
        frm.btnIAP_selHexFile->setEnabled(true);
        // Set even when loading fails. The next 编 程 then sees an empty buffer, clears the table
        // and sends nothing.
        v.HexReloaded = 1;
        QGuiApplication::restoreOverrideCursor();
    }};
    const bool loaded = loadBuffer(path);
    // The path and time stamp are stored before the load result is checked, so a file that failed
    // to load is still the one 编 程 will try to reload.
    v.HexFilePath = path;
    v.HexFileAge = fileAge(path);
    const QString when = fileDateTimeText(path);
    frm.stpnIAP_hexFileInfo->setCaption(path);
    frm.stpnIAP_hexFileModiTime->setCaption(QStringLiteral("Last changed: ") + when);
    if (!loaded) {
        // The buffer is left empty, so 编 程 cannot send another file's text.
        log.LogMessage(LogKind::Error, QStringLiteral("固件文件读取失败：") + path);
        return;
    }
    log.LogMessage(LogKind::None, QStringLiteral("----------"));
    log.LogMessage(LogKind::Ok, QStringLiteral("已打开固件文件(") + afterLastSeparator(path) +
                                             QStringLiteral(")，文件最后被修改时间：") + when);
}

// ---- 编 程 -------------------------------------------------------------------

void FirmwareUpdate::btnIAP_ProgClick() {
    if (v.HexFilePath.isEmpty()) return;

    frm.btnIAP_Prog->setEnabled(false);
    frm.btnIAP_selHexFile->setEnabled(false);
    link.IapBusy = 1;
    // The time-outs in force before the update are saved so the guard can put them back after
    // every SetReadTimeouts below.
    const SerialTimeouts timeouts = port.timeouts();
    // Whatever happens below, the port is left closed, the heartbeat runs
    // again and connecting is allowed.
    OnExit done{[this, timeouts] {
        port.close();
        port.setTimeouts(timeouts);
        link.DispatcherBusy = 0;
        frm.tmrHeartbeat->start();
        link.IapBusy = 0;
        frm.btnIAP_Prog->setEnabled(true);
        frm.btnIAP_selHexFile->setEnabled(true);
    }};
    port.close();
    link.Linked = 0;
    link.DispatcherBusy = 1;
    frm.tmrHeartbeat->stop();

    const QString path = v.HexFilePath;
    const int32_t age = fileAge(path);
    // Also true when the file has vanished (fileAge -1). loadBuffer then fails, the buffer stays
    // empty and the table is cleared below.
    if (age != v.HexFileAge) {
        const bool loaded = loadBuffer(path);
        v.HexFileAge = age;
        const QString when = fileDateTimeText(path);
        frm.stpnIAP_hexFileModiTime->setCaption(QStringLiteral("Last changed: ") + when);
        log.LogMessage(LogKind::None, QStringLiteral("----------"));
        if (loaded)
            log.LogMessage(LogKind::Ok, QStringLiteral("已重新载入 .hex 文件(") + afterLastSeparator(path) +
                                                     QStringLiteral(")，Last changed: ") + when);
        else
            log.LogMessage(LogKind::Error, QStringLiteral("固件文件读取失败：") + path);
        v.HexReloaded = 1;
    }

    // The table is rebuilt only after the buffer changed. Otherwise the table from the last build
    // is sent again without parsing.
    if (v.HexReloaded) {
        const QStringList lines = bufferLines();
        if (lines.isEmpty()) {
            // An empty buffer ends the click silently with an empty table, so RunIapSequence is
            // not reached.
            image.clear();
            return;
        }
        QString why;
        // Build restarts HexExtAddress at 0 and clears the table itself on refusal. HexReloaded
        // stays set, so the next click parses again.
        if (!image.Build(lines, v.HexExtAddress, iap::MaxRecordData, &why)) {
            // Nothing of a refused image goes to the drive; the table stays empty
            // and is built again by the next 编 程.
            clearOutput();
            out(QStringLiteral(" 固件文件有误：") + why + QStringLiteral("，未编程！"));
            log.LogMessage(LogKind::Error, QStringLiteral("固件文件有误(") + afterLastSeparator(path) +
                                                        QStringLiteral(")：") + why);
            return;
        }
    }

    try {
        RunIapSequence();
    } catch (const std::exception &e) {
        // Nothing may escape into the event loop; the port is closed on the way out.
        const QString what = QString::fromLocal8Bit(e.what());
        out(QStringLiteral(" 内部错误：") + what);
        log.LogMessage(LogKind::Error, QStringLiteral("内部错误：") + what);
    }
}

void FirmwareUpdate::RunIapSequence() {
    const int32_t count = image.HexRecordCount;
    // No records means no port activity at all.
    if (count == 0) return;

    clearOutput();
    if (v.HexReloaded) {
        // Cleared only here, once a table is about to be used, so the reload notice is shown on
        // the first run after a load.
        v.HexReloaded = 0;
        out(QStringLiteral(" 已重新载入 .hex 文件！"));
    }

    // The port callbacks are optional. When the system reports no ports, clearing the port name
    // routes the run into the "no port" message.
    if (CountSerialPorts && CountSerialPorts() == 0) port.setPort(QString());
    const QString portName = port.port();
    if (portName.isEmpty()) {
        out(QStringLiteral(" 没有端口可用！"));
        return;
    }

    if (RefreshPortCombos) RefreshPortCombos();
    bool opened = false;
    QString why;   // the system's reason when the port cannot be opened
    try {
        port.open();
        // Success is judged by isOpen(), not by the lack of an exception; the exception only adds
        // the system's reason to the message.
        opened = port.isOpen();
    } catch (const SerialPortError &e) {
        opened = false;
        why = QString::fromUtf8(e.what());
    }
    if (!opened) {
        port.close();
        QString line = QStringLiteral(" 打开端口 ") + portName + QStringLiteral(" 时出错：端口可能不存在或者已被占用！");
        if (!why.isEmpty()) line += QStringLiteral("（") + why + QStringLiteral("）");
        out(line);
        return;
    }
    out(QStringLiteral(" 打开端口 ") + portName + QStringLiteral(" 成功！"));

    boot.setStation(slave.Address);
    // Cleared so a failed query cannot leave bytes from an earlier run that read as the 'W','P'
    // boot-loader answer.
    boot.IapChipId = 0;
    boot.IapChipRev = 0;
    boot.SetReadTimeouts(2000);
    // The query's reply counts only when nothing follows it; a failed query
    // leaves the enter step to decide.
    int32_t q = boot.IapQueryState();
    if (q == iap::Ok) q = boot.IapQuietCheck();
    // Only a successful, quiet query sets the flag. After a failed query the flag keeps whatever
    // value the previous run left.
    if (q == iap::Ok) v.SlaveInBootLoader = boot.IapChipId == iap::LetterW && boot.IapChipRev == iap::LetterP;

    if (!v.SlaveInBootLoader) {
        outEmpty();
        out(QStringLiteral(" 从机 IAP 进入中..."));
        boot.SetReadTimeouts(2000);
        int32_t c = boot.IapEnter();
        if (c == iap::Ok) c = boot.IapQuietCheck();
        if (c != iap::Ok) {
            fail(QStringLiteral(" IAP 进入失败！"), c);
            return;
        }
        out(QStringLiteral(" IAP 进入成功！"));
        v.SlaveInBootLoader = 1;
    }

    // Progress units: the first 34 % of the record count go to the steps before programming, then
    // one unit per record index. For 200 records the maximum is 68 + 199 = 267, which the last
    // record (index 199) reaches.
    BeginIapProgress(count * 34 / 100 + count - 1);

    // Chip information: a failure is reported and the update goes on.
    outEmpty();
    out(QStringLiteral(" 芯片信息读取中..."));
    boot.SetReadTimeouts(2000);
    int32_t c = iap::Ok;
    for (int attempt = 0; attempt < 10; ++attempt)
        if ((c = stepCommand(iap::CmdChipInfo, 0x43, 0x49)) == iap::Ok) break;
    if (c != iap::Ok) {
        out(QStringLiteral(" 读取失败！"));
        outNoTime(QStringLiteral("错误代码：") + QString::number(c));
        repaintOutput();
    } else {
        out(QStringLiteral(" Chip ID:") + hex2(boot.IapChipId));
        out(QStringLiteral(" Chip Rev:") + hex2(boot.IapChipRev));
        const double flash = flashBytes(boot.IapChipId);
        const double usage = flash > 0 ? double(image.HexDataBytes) * 100.0 / flash : 0.0;
        // Rounded to four decimals before formatting. For example, 65536 data bytes on a
        // 262144-byte chip show 25.
        out(QStringLiteral(" Flash 占用率：") + formatG(std::round(usage * 10000.0) / 10000.0) + QStringLiteral("%"));
        if (usage > 100.0) {
            out(QStringLiteral(" 警告：Flash 过载！"));
            // An overload stops the run before unlocking. It closes the port without an error
            // code, since no exchange failed.
            port.close();
            return;
        }
        // Progress values are absolute, not added. The unlock step below sets the same 2 % mark,
        // and erase jumps to 30 %.
        SetIapProgress(count * 2 / 100);
    }

    outEmpty();
    out(QStringLiteral(" Flash 解锁中..."));
    boot.SetReadTimeouts(3000);
    for (int attempt = 0; attempt < 10; ++attempt)
        if ((c = stepCommand(iap::CmdUnlock, 0x55, 0x4C)) == iap::Ok) break;
    if (c != iap::Ok) {
        fail(QStringLiteral(" 解锁失败！"), c);
        return;
    }
    out(QStringLiteral(" 解锁成功！"));
    SetIapProgress(count * 2 / 100);

    outEmpty();
    out(QStringLiteral(" Flash 擦除中..."));
    // Erasing gets a 25 s read time-out and only three tries, against 2–3 s and ten tries for the
    // earlier commands.
    boot.SetReadTimeouts(25000);
    for (int attempt = 0; attempt < 3; ++attempt)
        if ((c = stepCommand(iap::CmdErase, 0x45, 0x52)) == iap::Ok) break;
    if (c != iap::Ok) {
        fail(QStringLiteral(" 擦除失败！"), c);
        return;
    }
    out(QStringLiteral(" 擦除成功！"));
    SetIapProgress(count * 30 / 100);

    outEmpty();
    out(QStringLiteral(" Flash 烧写中..."));
    boot.SetReadTimeouts(2000);
    c = boot.IapProgramRecords(image, [this, count](int pass, int32_t index) {
        // The output is repainted only on every hundredth pass to limit redraws. The progress bar
        // and record counter update on every frame.
        if (pass % 100 == 0) repaintOutput();
        SetIapProgress(count * 34 / 100 + index);
        frm.lblHexRec_Cnt->setText(QString::number(index));
        frm.lblHexRec_Cnt->repaint();
    });
    // Every record has been acknowledged in turn, the last one followed by silence.
    if (c != iap::Ok) {
        fail(QStringLiteral(" 烧写失败！"), c);
        return;
    }
    out(QStringLiteral(" 烧写成功！"));
    // Counted as soon as programming succeeds, before the reset, so a failed reset still leaves
    // the success count raised.
    ++v.IapSuccessCount;
    frm.lblIAP_Cnt->setText(QString::number(v.IapSuccessCount));
    frm.lblIAP_Cnt->repaint();

    outEmpty();
    out(QStringLiteral(" 从机复位中..."));
    boot.SetReadTimeouts(2000);
    // Two resets with reply, each followed by the quiet check like every
    // other step, then one without.
    int32_t s = stepCommand(iap::CmdReset, 0x53, 0x52);
    s += stepCommand(iap::CmdReset, 0x53, 0x52);
    // Its result is ignored, since without wait it reads nothing.
    boot.IapCommand(iap::CmdReset, 0x53, 0x52, false);
    // Nonzero if either reset with a reply failed. The code shown is the sum of both, so 0 and 8
    // show 8.
    if (s != 0) {
        fail(QStringLiteral(" 复位失败！"), s);
        return;
    }
    out(QStringLiteral(" 复位成功！"));
    port.close();
    // The boot-loader flag is cleared only after a successful reset; on any failure it stays set
    // and the next run may skip entering.
    v.SlaveInBootLoader = 0;
}

int32_t FirmwareUpdate::stepCommand(uint8_t cmd, uint8_t p1, uint8_t p2) {
    const int32_t c = boot.IapCommand(cmd, p1, p2, true);
    // The step's reply counts only when nothing follows it.
    return c == iap::Ok ? boot.IapQuietCheck() : c;
}

void FirmwareUpdate::fail(const QString &what, int32_t code) {
    out(what);
    outNoTime(QStringLiteral("错误代码：") + QString::number(code));
    repaintOutput();
    // Closed here so the port is released before the message is read; the exit guard closes it
    // again harmlessly.
    port.close();
}

// ---- progress and output -------------------------------------------------------

void FirmwareUpdate::BeginIapProgress(int32_t max) {
    // A maximum of 0 (one record: 0 + 1 - 1) leaves the bar hidden and IapProgressMax as it was.
    if (max == 0) return;
    IapProgressMax = max;
    // The bar always runs 0–100. SetIapProgress converts positions to percent of IapProgressMax,
    // so large record counts fit the bar.
    frm.pbIAP_Prog->setRange(0, 100);
    frm.pbIAP_Prog->setValue(0);
    frm.pbIAP_Prog->setVisible(true);
    frm.repaint();
}

void FirmwareUpdate::SetIapProgress(int32_t pos) {
    if (IapProgressMax == 0) IapProgressMax = 1;
    // Truncates rather than rounds: position 68 of 267 gives 25.47, shown as 25. Out-of-range
    // positions are clamped to 0–100.
    const double pct = std::trunc(double(pos) * 100.0 / double(IapProgressMax));
    frm.pbIAP_Prog->setValue(int(std::clamp(pct, 0.0, 100.0)));
    frm.pbIAP_Prog->repaint();
}

void FirmwareUpdate::outAppend(const QString &line) {
    QTextEdit *e = frm.redtIAP_InfoOutput;
    QTextCursor cur(e->document());
    cur.movePosition(QTextCursor::End);
    // A new block is inserted only from the second line on, so the output never starts with an
    // empty line; clearOutput resets the count.
    if (m_outputLines++ > 0) cur.insertBlock();
    cur.insertText(line);
    e->verticalScrollBar()->setValue(e->verticalScrollBar()->maximum());
}

void FirmwareUpdate::out(const QString &text) {
    // The time is followed directly by the text; callers begin their text with a space.
    outAppend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + text);
    repaintOutput();
}

void FirmwareUpdate::clearOutput() {
    frm.redtIAP_InfoOutput->clear();
    m_outputLines = 0;
}

void FirmwareUpdate::outNoTime(const QString &text) { outAppend(text); }

void FirmwareUpdate::outEmpty() { outAppend(QString()); }

void FirmwareUpdate::repaintOutput() { frm.redtIAP_InfoOutput->viewport()->repaint(); }

}  // namespace kel
