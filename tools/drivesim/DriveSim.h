#pragma once
// A simulated servo drive: a Modbus RTU slave on a pseudo-terminal.
//
// Typical use in a test:
//
//     drivesim::DriveSim drive;              // demo register map, station 1, any baud rate
//     ASSERT_TRUE(drive.start());            // or start("/tmp/ttyKEL") for a stable link
//     port.setPort(drive.portName());        // the program opens this name
//     ... run the program ...
//     EXPECT_EQ(drive.requests().size(), 1u);
//     EXPECT_EQ(drive.reg(drivesim::demo::SpeedRef), 1500);
//
// The drive serves requests on its own thread and answers functions 03, 06,
// 16, 05 and 0x5A (register descriptor). Requests for other stations are
// ignored; addresses outside the map give exception 02, unknown functions
// exception 01, bad quantities or values exception 03. Faults can be injected
// for the next N requests addressed to the drive.
//
// Every public member is thread-safe and may be called while the drive runs.

#include "RegisterRecord.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace drivesim {

// CRC-16/MODBUS (init 0xFFFF, reflected polynomial 0xA001), the drive's own.
uint16_t crc16(const uint8_t *data, int len);
// frame + CRC (low byte first).
QByteArray withCrc(const QByteArray &frame);

// Addresses of the built-in demo map (see DriveSim::demoRecords()).
namespace demo {
constexpr uint16_t CtrlWord = 0x0000;       // REG_CTL, 2 bytes, register No. 1
constexpr uint16_t EepromCtrl = 0x0001;     // REG_EEC, 2 bytes
constexpr uint16_t SpeedRef = 0x0010;       // REG_SET, 2 bytes, default 1000
constexpr uint16_t TorqueOffset = 0x0011;   // _REG_SET, 2 bytes, default -20
constexpr uint16_t CommTimeout = 0x0012;    // REG_SET, 1 byte, default 10
constexpr uint16_t PositionGain = 0x0014;   // REG_SET, 4 bytes (0x14, 0x15), default 100000
constexpr uint16_t CurrentLoopBw = 0x0016;  // FREG_SET, 4 bytes (0x16, 0x17), default 1.5
constexpr uint16_t BusVoltage = 0x0100;     // REG_SEE, 2 bytes, 310
constexpr uint16_t MotorSpeed = 0x0101;     // _REG_SEE, 2 bytes, -12
constexpr uint16_t RunTime = 0x0102;        // REG_SEE, 4 bytes (0x102, 0x103), 123456
constexpr uint16_t MotorTemp = 0x0104;      // FREG_SEE, 4 bytes (0x104, 0x105), 36.5
constexpr uint16_t PhaseCurrents = 0x0200;  // ARR_2SEE, 8 bytes (0x200 .. 0x203)
constexpr uint16_t SoftwareVersion = 0x0300; // ARR_SWV, 4 bytes, "V1.0"
constexpr uint16_t HardwareVersion = 0x0302; // ARR_HWV, 4 bytes, "H2.1"
constexpr uint16_t WaveCtrl = 0x0400;       // ARR_WAV, 12 bytes: the waveform sampler's control register
constexpr uint16_t AlarmCode = 0x0106;      // REG_ALM, 2 bytes, 0 = no alarm
constexpr uint16_t VirtualKey = 0x0002;     // REG_KEY, 2 bytes: the panel's key codes are written here
constexpr int CtrlWordNo = 1;               // register number of the control word
constexpr int VirtualKeyNo = 17;            // register number of the key register
}  // namespace demo

enum class Fault {
    NoReply,        // the request is carried out, its reply is lost
    BadCrc,         // the reply's CRC is wrong
    WrongStation,   // the reply carries station + 1 (with a CRC that matches it)
    ShortReply,     // the last `param` bytes of the reply are cut
    LateReply,      // the reply starts `param` ms late
    NoiseByte,      // one byte (`param`, 0..255) goes out before the reply
    Gap,            // a pause of `param2` ms after the first `param` bytes of the reply
    DuplicateReply, // the reply goes out once more, `param` ms after its last byte
};

class DriveSim {
public:
    DriveSim();    // demo map, station 1, answers at any baud rate
    ~DriveSim();   // stop()
    DriveSim(const DriveSim &) = delete;
    DriveSim &operator=(const DriveSim &) = delete;

    // ---- register map ------------------------------------------------------
    // Each record covers ceil(StorageLength / 2) registers (at least one) from
    // the low 16 bits of its VirtualAddress. Scalars start at their Default
    // (integers two's complement, FREG_ as a single, 32-bit values low register
    // first); arrays and texts start at zero. Coils are a separate space.
    static std::vector<kel::RegisterRecord> demoRecords();
    void useDemoMap();                    // demo records plus their texts ("V1.0", "H2.1")
    void setRecords(const std::vector<kel::RegisterRecord> &records);
    // Loads a .rrc library (a sequence of 576-byte record images).
    bool loadLibrary(const QString &rrcPath, QString *error = nullptr);
    std::vector<kel::RegisterRecord> records() const;

    static bool writeLibrary(const QString &path, const std::vector<kel::RegisterRecord> &records,
                             QString *error = nullptr);
    // Creates the file's folder when it is missing.
    static bool writeDemoLibrary(const QString &path, QString *error = nullptr);
    // kelGUI's settings for a try-out with the demo library: the serial port
    // `port`, one slave "Demo" with the library "demo.rrc", selected. Keys the
    // file holds already are replaced, every other line is kept; the file is
    // GBK with CR LF line ends, as kelGUI reads and writes it. Creates the
    // file's folder when it is missing.
    static bool writeDemoSettings(const QString &path, const QString &port, QString *error = nullptr);

    bool hasRegister(uint16_t address) const;
    uint16_t reg(uint16_t address) const;            // 0 outside the map
    void setReg(uint16_t address, uint16_t value);   // adds the register when outside the map
    // 32-bit values occupy two registers, the low register first.
    uint32_t reg32(uint16_t address) const;
    void setReg32(uint16_t address, uint32_t value);
    float regFloat(uint16_t address) const;
    void setRegFloat(uint16_t address, float value);
    // Text registers: each register holds two characters, the first in its
    // low byte ("V1.0" goes out as 31 56 30 2E). Missing bytes are zero.
    QByteArray text(uint16_t address, int bytes) const;
    void setText(uint16_t address, const QByteArray &text, int bytes);

    void setCoilCount(int n);             // coils 0 .. n-1 exist (default 64)
    bool coil(uint16_t address) const;
    void setCoil(uint16_t address, bool on);

    // ---- line --------------------------------------------------------------
    void setStation(int station);         // default 1
    int station() const;
    // The drive's baud rate; 0 answers at any rate. Requests sent while the
    // line is set to another rate are heard as garbage and ignored.
    void setBaudRate(int bps);
    int baudRate() const;

    // Opens the pseudo-terminal (raw) and starts serving. With a link path a
    // symbolic link to the terminal is made there (an old link is replaced).
    bool start(const QString &linkPath = QString(), QString *error = nullptr);
    // Stops serving, closes the terminal, removes the link.
    void stop();
    bool running() const;
    QString portName() const;             // the link path when given, else /dev/pts/N
    QString slaveName() const;            // /dev/pts/N
    // Closes the terminal (the device vanishes under the program); the link
    // stays and dangles until stop().
    void closeLine();
    // The rate the program has set on the line (bits per second), 0 when closed.
    int lineBaudRate() const;

    // ---- faults ------------------------------------------------------------
    // Applies `fault` to the next `count` requests addressed to the drive.
    // Several kinds may be active at once. A further call for the same kind
    // replaces its count and parameters.
    void injectFault(Fault fault, int count = 1, int param = 0, int param2 = 0);
    void clearFaults();
    // A drive that is deaf while busy: whatever arrives while it carries out a
    // request and sends its reply (a late one included) is dropped unheard.
    void setDropWhileBusy(bool on);
    // Reply-time jitter, as behind a USB serial adapter: every reply starts
    // a random 0 .. maxMs ms later than it would (uniform, in microseconds),
    // on top of any injected LateReply. The reply itself goes out whole and
    // unchanged. 0 (the default) turns it off. Without a seed the sequence of
    // delays differs from run to run; with one it is the same every time.
    void setReplyJitter(int maxMs);
    void setReplyJitter(int maxMs, uint32_t seed);
    int replyJitter() const;
    // How often `fault` was carried out since start or the last
    // clearFaultsDone(): a reply withheld (NoReply), a reply sent with its
    // fault (BadCrc .. Gap) once its last byte went out, a copy (DuplicateReply)
    // once the copy's last byte went out. A fault injected but not reached
    // (no request came, the drive stopped, the line stalled) is not counted,
    // so a test can tell that the line really misbehaved before it judges
    // what the program made of it.
    int faultsDone(Fault fault) const;
    // Waits until `fault` has been carried out at least n times; false on time-out.
    bool waitForFaultsDone(Fault fault, int n, int timeoutMs) const;
    void clearFaultsDone();
    // Bytes that came while the drive was deaf and busy (setDropWhileBusy)
    // and were dropped unheard: a request that met a copy or a late reply of
    // a deaf drive shows here and nowhere on the line.
    int bytesUnheard() const;

    // ---- request log ---------------------------------------------------------
    // Every complete request frame heard (any station), CRC included. A
    // request is logged once it has been carried out, before its reply goes out.
    std::vector<QByteArray> requests() const;
    int requestCount() const;
    void clearRequests();
    // Waits until at least n requests have been heard; false on time-out.
    bool waitForRequests(int n, int timeoutMs) const;
    // Called on the serving thread after each request heard, with the reply
    // as sent (empty when none went out: another station, a lost reply).
    void setMonitor(std::function<void(const QByteArray &request, const QByteArray &reply)> monitor);
    // Extension point for protocols beyond the register map (waveform blocks,
    // boot loader): called on the serving thread for every request addressed
    // to the drive, before the map answers it. Returning true makes `reply`
    // the answer (empty: no answer); faults and pacing still apply.
    void setRequestHandler(std::function<bool(const QByteArray &request, QByteArray *reply)> handler);

private:
    struct FaultState { int count = 0; int param = 0; int param2 = 0; };
    struct ReplyPlan {
        QByteArray bytes;
        bool send = true;
        int lateMs = 0;
        int gapAfter = -1;
        int gapMs = 0;
        int duplicateAfterMs = -1;   // -1: sent once
        int jitterUs = 0;            // added before the first byte
        std::vector<Fault> faults;   // carried out by this reply (DuplicateReply by its copy)
    };
    void faultDone(Fault fault);

    void serve();
    void processBuffer(QByteArray &buf, bool silence);
    void handleFrame(const QByteArray &frame);
    QByteArray buildReply(const QByteArray &frame);
    ReplyPlan applyFaults(QByteArray reply);
    void sendReply(const ReplyPlan &plan, int requestLen);
    bool sleepUntil(std::chrono::steady_clock::time_point t);   // false when stopping
    // A drive deaf while busy drops what came while it answered.
    void dropUnheard();
    bool writeAll(const char *data, int n);
    bool rateMatches() const;
    void initValue(const kel::RegisterRecord &rec);
    void closeFds();

    mutable std::mutex m_mu;   // map, faults, log, settings
    mutable std::condition_variable m_logCv;
    std::vector<kel::RegisterRecord> m_records;
    std::map<uint16_t, uint16_t> m_regs;
    std::vector<uint8_t> m_coils;
    int m_station = 1;
    int m_baud = 0;
    bool m_dropWhileBusy = false;
    int m_jitterMs = 0;
    std::mt19937 m_jitterRng;
    std::map<Fault, FaultState> m_faults;
    std::map<Fault, int> m_faultsDone;
    int m_bytesUnheard = 0;
    std::vector<QByteArray> m_requests;
    std::function<void(const QByteArray &, const QByteArray &)> m_monitor;
    std::mutex m_monitorCall;   // held while the monitor runs
    std::function<bool(const QByteArray &, QByteArray *)> m_handler;

    int m_master = -1;
    int m_slave = -1;          // kept open so the line never hangs up while the program is away
    int m_wake[2] = {-1, -1};  // stop signal for the serving thread
    QString m_slaveName;
    QString m_link;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
};

}  // namespace drivesim
