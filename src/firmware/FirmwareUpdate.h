#pragma once
// The firmware page "IAP": choosing an Intel HEX file and programming it into
// the drive through its boot loader over the serial port of the normal link.
// The update takes the port for itself: it closes the link, stops the
// heartbeat, makes connecting refuse while it runs, and reports every step
// with the time of day in the page's own output.

#include "BootProtocol.h"
#include "HexReader.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kel {

class Dialogs;
class LogSink;
class MainWindow;
class SerialPort;
struct LinkState;
struct SlaveSettings;

// The firmware-update variables that start-up clears; they live with the
// application and are used here by reference.
struct FirmwareVars {
    QString &HexFilePath;         // file last opened with 选择固件...
    int32_t &HexFileAge;          // its time stamp when it was loaded
    int32_t &HexExtAddress;       // extended linear address while parsing
    int32_t &IapSuccessCount;     // successful programmings since start-up
    uint8_t &HexReloaded;         // the buffer was (re)loaded since the table was last used
    uint8_t &SlaveInBootLoader;   // the slave is known to run its boot loader
};

class FirmwareUpdate : public QObject {
    Q_OBJECT
public:
    FirmwareUpdate(MainWindow &frm, LineGate &gate, LinkState &link, const SlaveSettings &slave, LogSink &log,
                   Dialogs &dialogs, FirmwareVars vars);

    // Connects the page's buttons.
    void wireWindow();

    // From the serial link: counts the system's ports (logging when there is
    // none) and refreshes the port combos from the port's settings.
    std::function<int()> CountSerialPorts;
    std::function<void()> RefreshPortCombos;

    void btnIAP_selHexFileClick();
    void btnIAP_ProgClick();
    void RunIapSequence();
    void BeginIapProgress(int32_t max);
    void SetIapProgress(int32_t pos);

    HexImage image;                      // the record table of the loaded file
    BootLoaderLink boot;                 // chip bytes and record index of the last run
    int32_t IapProgressMax = 0;
    QStringList odlgIAP_hexFileHistory;  // files chosen in the dialog during this run, newest first

    // Last-write time stamp of a file (seconds), -1 when it does not exist.
    static int32_t fileAge(const QString &path);

private:
    bool loadBuffer(const QString &path);   // false (buffer empty) when the file cannot be read
    QStringList bufferLines() const;
    void out(const QString &text);          // time of day + text
    void outNoTime(const QString &text);
    void outEmpty();
    void outAppend(const QString &line);
    void clearOutput();
    void repaintOutput();
    void fail(const QString &what, int32_t code);   // "what", "错误代码：" + code, port closed
    // One boot-loader command that waits for its reply, followed by the quiet check.
    int32_t stepCommand(uint8_t cmd, uint8_t p1, uint8_t p2);

    MainWindow &frm;
    SerialPort &port;
    LinkState &link;
    const SlaveSettings &slave;
    LogSink &log;
    Dialogs &dialogs;
    FirmwareVars v;
    int m_outputLines = 0;   // lines in the output since it was last emptied
};

}  // namespace kel
