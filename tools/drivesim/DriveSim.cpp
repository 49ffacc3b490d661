/*
 * Simulates a drive that speaks Modbus RTU over a pseudo-terminal. The program opens the slave
 * side, or a symbolic link to it, while a serving thread reads the master side. Incoming bytes are
 * cut into frames by known function lengths or by a matching CRC, and a pause of kSilenceMs
 * discards partial frames. Each frame is logged, then answered by the optional request handler or
 * from the register map and coils. Injected faults reshape the reply, which is written at the
 * line's byte pace. The map, settings, faults and log are shared with the test thread under m_mu,
 * and m_logCv wakes waiters; start launches the thread, and stop or the destructor joins it.
 */
#include "DriveSim.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace drivesim {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes arriving after this much silence start a new frame: a partial frame
// left in the buffer is garbage.
constexpr int kSilenceMs = 20;
// processBuffer gives up on finding a CRC end beyond this many bytes and drops the front byte
// instead.
constexpr int kMaxFrame = 256;
// How long writeAll waits for the program to read before it abandons the rest of a reply.
constexpr int kWriteStallMs = 1000;

// The kernel's termios2: it carries the line rate as a number, which also
// covers rates without a B constant (56000, 128000, ...).
struct KernelTermios2 {
    // Field order and sizes must match the kernel's struct termios2, because the ioctl copies the
    // kernel struct straight into this one.
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
// Built the same way as the kernel's TCGETS2 request number, from the size of the struct above.
constexpr unsigned long kTcGets2 = _IOR('T', 0x2A, KernelTermios2);

// Only rates with a B constant are known; any other gives 0, which rateMatches treats as a
// mismatch unless the drive accepts any rate.
int speedValue(speed_t s) {
    switch (s) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

uint16_t be16(const QByteArray &b, int i) { return uint16_t(uint8_t(b[i]) << 8 | uint8_t(b[i + 1])); }

void putBe16(QByteArray &b, uint16_t v) {
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

// A 32-bit quantity as two registers, the low register first, each high byte first.
void put32(QByteArray &b, uint32_t v) {
    putBe16(b, uint16_t(v & 0xFFFF));
    putBe16(b, uint16_t(v >> 16));
}

// memcpy reinterprets the float's bits without breaking aliasing rules.
uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// NaN and infinities become 0, and the clamp keeps llround inside int64 range. 4294967295.0 stays
// 4294967295, which still fits the 32-bit mask applied later.
int64_t toInt(double v) {
    if (!std::isfinite(v)) return 0;
    return int64_t(std::llround(std::clamp(v, -9.0e18, 9.0e18)));
}

// len counts the two CRC bytes, low byte first, so the shortest checkable frame is station,
// function and CRC.
bool crcOk(const QByteArray &buf, int len) {
    if (len < 4 || buf.size() < len) return false;
    uint16_t c = crc16(reinterpret_cast<const uint8_t *>(buf.constData()), len - 2);
    return uint8_t(buf[len - 2]) == (c & 0xFF) && uint8_t(buf[len - 1]) == (c >> 8);
}

// Length of the request at the front of buf: > 0 when known, 0 when more
// bytes are needed to tell, -1 for a function the drive does not know.
int requestLength(const QByteArray &buf) {
    // Lengths include the CRC. Reads, single writes and descriptor requests are station, function,
    // two words and CRC. A multiple write is 7 header bytes, the byte count and the CRC: a byte
    // count of 2 gives 11.
    switch (uint8_t(buf[1])) {
    case 0x03:
    case 0x05:
    case 0x06:
    case 0x5A:
        return 8;
    case 0x10:
        return buf.size() < 7 ? 0 : 9 + uint8_t(buf[6]);
    case 0x61:   // boot-loader commands and program records carry their
    case 0x62:   // whole length in their third byte
    case 0x63:
    case 0x66:
    case 0x69:
        if (buf.size() < 3) return 0;
        // A length byte below 5 cannot hold a frame, so the frame falls back to the CRC search for
        // unknown functions.
        return uint8_t(buf[2]) >= 5 ? uint8_t(buf[2]) : -1;
    default:
        return -1;
    }
}

// The 5-byte Modbus exception reply: station, function with the high bit set, code, CRC.
QByteArray exception(uint8_t station, uint8_t fc, uint8_t code) {
    QByteArray r;
    r.append(char(station));
    r.append(char(fc | 0x80));
    r.append(char(code));
    return withCrc(r);
}

// The firmware address comes last but goes into Address; VirtualAddress is the address the map
// serves.
kel::RegisterRecord demoRecord(const char *name, const QString &alias, int len, int vaddr, const char *mode,
                               double min, double def, double max, const QString &unit, const QString &group,
                               int fwAddr, const QString &remark = QString()) {
    kel::RegisterRecord r;
    r.Name = QString::fromLatin1(name);
    r.Alias = alias;
    r.StorageLength = len;
    r.VirtualAddress = vaddr;
    r.Address = fwAddr;
    r.WatchMode = QString::fromLatin1(mode);
    r.Min = min;
    r.Default = def;
    r.Max = max;
    r.Unit = unit;
    r.Remark = remark;
    r.Group = group;
    return r;
}

}  // namespace

// The Modbus CRC-16: start 0xFFFF, reflected polynomial 0xA001, one byte at a time.
uint16_t crc16(const uint8_t *data, int len) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The CRC is appended low byte first, as crcOk expects.
QByteArray withCrc(const QByteArray &frame) {
    uint16_t c = crc16(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
    QByteArray r = frame;
    r.append(char(c & 0xFF));
    r.append(char(c >> 8));
    return r;
}

// ---- register map ----------------------------------------------------------

DriveSim::DriveSim() : m_coils(64, 0) { useDemoMap(); }

DriveSim::~DriveSim() { stop(); }

std::vector<kel::RegisterRecord> DriveSim::demoRecords() {
    const QString params = QStringLiteral("参数"), states = QStringLiteral("状态"), info = QStringLiteral("信息");
    const QString wave = QStringLiteral("[WAVE]");   // offered as a plot and scope channel
    std::vector<kel::RegisterRecord> v = {
        demoRecord("CtrlWord", QStringLiteral("控制字"), 2, demo::CtrlWord, "REG_CTL", 0, 0, 65535, QString(),
                   params, 0x20000000),
        demoRecord("EepromCtrl", QStringLiteral("参数保存"), 2, demo::EepromCtrl, "REG_EEC", 0, 0, 1, QString(),
                   params, 0x20000002),
        demoRecord("SpeedRef", QStringLiteral("速度给定"), 2, demo::SpeedRef, "REG_SET", 0, 1000, 3000,
                   QStringLiteral("rpm"), params, 0x20000010),
        demoRecord("TorqueOffset", QStringLiteral("转矩偏置"), 2, demo::TorqueOffset, "_REG_SET", -300, -20, 300,
                   QStringLiteral("0.1%"), params, 0x20000012),
        demoRecord("CommTimeout", QStringLiteral("通信超时"), 1, demo::CommTimeout, "REG_SET", 0, 10, 255,
                   QStringLiteral("ms"), params, 0x20000014),
        demoRecord("PositionGain", QStringLiteral("位置增益"), 4, demo::PositionGain, "REG_SET", 0, 100000, 1000000,
                   QStringLiteral("pulse"), params, 0x20000018),
        demoRecord("CurrentLoopBw", QStringLiteral("电流环带宽"), 4, demo::CurrentLoopBw, "FREG_SET", 0.1, 1.5, 10,
                   QStringLiteral("kHz"), params, 0x2000001C),
        demoRecord("BusVoltage", QStringLiteral("母线电压"), 2, demo::BusVoltage, "REG_SEE", 0, 310, 800,
                   QStringLiteral("V"), states, 0x20000100, wave),
        demoRecord("MotorSpeed", QStringLiteral("电机转速"), 2, demo::MotorSpeed, "_REG_SEE", -6000, -12, 6000,
                   QStringLiteral("rpm"), states, 0x20000102, wave),
        demoRecord("RunTime", QStringLiteral("运行时间"), 4, demo::RunTime, "REG_SEE", 0, 123456, 4294967295.0,
                   QStringLiteral("s"), states, 0x20000104),
        demoRecord("MotorTemp", QStringLiteral("电机温度"), 4, demo::MotorTemp, "FREG_SEE", -40, 36.5, 200,
                   QStringLiteral("℃"), states, 0x20000108, wave),
        demoRecord("PhaseCurrents", QStringLiteral("相电流采样"), 8, demo::PhaseCurrents, "ARR_2SEE", 0, 0, 65535,
                   QStringLiteral("mA"), states, 0x20000200, wave),
        demoRecord("SoftwareVersion", QStringLiteral("软件版本"), 4, demo::SoftwareVersion, "ARR_SWV", 0, 0, 0,
                   QString(), info, 0x08000100),
        demoRecord("HardwareVersion", QStringLiteral("硬件版本"), 4, demo::HardwareVersion, "ARR_HWV", 0, 0, 0,
                   QString(), info, 0x08000104),
        // The waveform sampler's control register and the alarm code (0: no alarm).
        demoRecord("WaveCtrl", QStringLiteral("波形控制"), 12, demo::WaveCtrl, "ARR_WAV", 0, 0, 0, QString(), info,
                   0x20000400),
        demoRecord("AlarmCode", QStringLiteral("报警代码"), 2, demo::AlarmCode, "REG_ALM", 0, 0, 65535, QString(),
                   states, 0x2000010C),
        // The key register: the operator panel's keys write their codes here.
        // A command register, not a parameter: it stays out of the parameter groups.
        demoRecord("VirtualKey", QStringLiteral("虚拟按键"), 2, demo::VirtualKey, "REG_KEY", 0, 0, 65535, QString(),
                   info, 0x20000004),
    };
    // Index follows the vector order, so it matches the record's position in the library.
    for (size_t i = 0; i < v.size(); ++i) v[i].Index = int32_t(i);
    return v;
}

// setRecords runs first because it clears every register. The text and phase-current values
// written after it would otherwise be lost.
void DriveSim::useDemoMap() {
    setRecords(demoRecords());
    setText(demo::SoftwareVersion, "V1.0", 4);
    setText(demo::HardwareVersion, "H2.1", 4);
    const uint16_t currents[4] = {1200, 1185, 1210, 0};
    for (int i = 0; i < 4; ++i) setReg(uint16_t(demo::PhaseCurrents + i), currents[i]);
}

// Every register is rebuilt from the records. Values set by setReg or setText before this call are
// gone, including registers that no record describes.
void DriveSim::setRecords(const std::vector<kel::RegisterRecord> &records) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_records = records;
    m_regs.clear();
    for (const auto &r : m_records) initValue(r);
}

// Called with m_mu held.
void DriveSim::initValue(const kel::RegisterRecord &rec) {
    // Each record maps (StorageLength + 1) / 2 registers, at least one: 1 byte gives 1 register
    // and 12 bytes give 6. Registers that would pass 0xFFFF are left out.
    const int addr = rec.VirtualAddress & 0xFFFF;
    const int n = std::max(1, (rec.StorageLength + 1) / 2);
    for (int i = 0; i < n && addr + i <= 0xFFFF; ++i) m_regs[uint16_t(addr + i)] = 0;
    auto set = [&](int i, uint16_t v) {
        if (addr + i <= 0xFFFF) m_regs[uint16_t(addr + i)] = v;
    };
    const QString &tag = rec.WatchMode;
    const bool isFloat = tag.startsWith(QLatin1String("FREG_"));
    const bool isInt = tag.startsWith(QLatin1String("REG_")) || tag.startsWith(QLatin1String("_REG_"));
    // Array and other tags stay zero. Only integer and float tags get their default.
    if (!isFloat && !isInt) return;
    // A 1-byte value keeps only its low byte. TorqueOffset's default of -20 in 2 bytes becomes
    // 0xFFEC.
    if (rec.StorageLength == 1) {
        set(0, uint16_t(toInt(rec.Default) & 0xFF));
    } else if (rec.StorageLength == 2) {
        set(0, uint16_t(toInt(rec.Default) & 0xFFFF));
    } else if (rec.StorageLength == 4) {
        // 4-byte values are split low word first. A float stores its IEEE bits; an integer stores
        // its two's complement. Lengths other than 1, 2 and 4 stay zero.
        uint32_t v = isFloat ? floatBits(float(rec.Default)) : uint32_t(toInt(rec.Default) & 0xFFFFFFFF);
        set(0, uint16_t(v & 0xFFFF));
        set(1, uint16_t(v >> 16));
    }
}

bool DriveSim::loadLibrary(const QString &rrcPath, QString *error) {
    QFile f(rrcPath);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(rrcPath, f.errorString());
        return false;
    }
    const QByteArray data = f.readAll();
    // A library is a whole number of fixed-size record images. An empty file or one with a partial
    // record is refused before the map is touched.
    const int n = int(data.size()) / kel::RegisterRecord::kImageSize;
    if (data.size() % kel::RegisterRecord::kImageSize != 0 || n == 0) {
        if (error) *error = QStringLiteral("%1 is not a register library (%2 bytes)").arg(rrcPath).arg(data.size());
        return false;
    }
    std::vector<kel::RegisterRecord> recs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        kel::RegisterRecord::fromImage(data.constData() + i * kel::RegisterRecord::kImageSize,
                                       kel::RegisterRecord::kImageSize, &recs[size_t(i)]);
    // Replaces the map only after the whole file has been parsed.
    setRecords(recs);
    return true;
}

std::vector<kel::RegisterRecord> DriveSim::records() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_records;
}

bool DriveSim::writeLibrary(const QString &path, const std::vector<kel::RegisterRecord> &records, QString *error) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot create %1: %2").arg(path, f.errorString());
        return false;
    }
    // An empty record list writes an empty file, which loadLibrary refuses.
    for (const auto &r : records) f.write(r.toImage());
    if (!f.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool DriveSim::writeDemoLibrary(const QString &path, QString *error) {
    // The folder may not exist yet (Lib beside a freshly built kelGUI).
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    return writeLibrary(path, demoRecords(), error);
}

bool DriveSim::writeDemoSettings(const QString &path, const QString &port, QString *error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    // The section and key names are what the program reads its port, its slaves and the demo
    // slave's library, station and control word from.
    kel::IniFile ini(path);
    ini.writeString(QStringLiteral("cmprtComm"), QStringLiteral("Port"), port);
    ini.writeString(QStringLiteral("cmprtComm"), QStringLiteral("BaudRate"), QStringLiteral("115200"));
    const QString slaves = QStringLiteral("从机"), slave = QStringLiteral("Demo");
    ini.writeInteger(slaves, QStringLiteral("从机个数"), 1);
    ini.writeString(slaves, QStringLiteral("从机1"), slave);
    ini.writeInteger(slaves, QStringLiteral("当前从机"), 1);
    ini.writeString(slave, QStringLiteral("寄存器库文件"), QStringLiteral("demo.rrc"));
    ini.writeInteger(slave, QStringLiteral("站号"), 1);
    ini.writeInteger(slave, QStringLiteral("控制字地址"), demo::CtrlWordNo);
    ini.writeInteger(slave, QStringLiteral("控制字长度"), 2);
    QString why;
    if (!ini.save(&why)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return true;
}

bool DriveSim::hasRegister(uint16_t address) const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_regs.count(address) != 0;
}

// An unmapped address reads as 0 without being added. Use hasRegister to tell the two apart.
uint16_t DriveSim::reg(uint16_t address) const {
    std::lock_guard<std::mutex> lock(m_mu);
    auto it = m_regs.find(address);
    return it == m_regs.end() ? 0 : it->second;
}

// Creates the register when absent, which makes the address readable and writable through the
// line.
void DriveSim::setReg(uint16_t address, uint16_t value) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_regs[address] = value;
}

// The low register comes first, mirroring setReg32.
uint32_t DriveSim::reg32(uint16_t address) const {
    return uint32_t(reg(address)) | uint32_t(reg(uint16_t(address + 1))) << 16;
}

void DriveSim::setReg32(uint16_t address, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_regs[address] = uint16_t(value & 0xFFFF);
    m_regs[uint16_t(address + 1)] = uint16_t(value >> 16);
}

float DriveSim::regFloat(uint16_t address) const {
    uint32_t u = reg32(address);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

void DriveSim::setRegFloat(uint16_t address, float value) { setReg32(address, floatBits(value)); }

// The low byte of each register is the earlier character: "V1" is stored as 0x3156.
QByteArray DriveSim::text(uint16_t address, int bytes) const {
    QByteArray t;
    for (int i = 0; i < bytes; ++i) {
        uint16_t r = reg(uint16_t(address + i / 2));
        t.append(char(i % 2 == 0 ? (r & 0xFF) : (r >> 8)));
    }
    return t;
}

// Bytes past the text, or past bytes, are zero. An odd byte count leaves the last register's high
// byte zero.
void DriveSim::setText(uint16_t address, const QByteArray &text, int bytes) {
    std::lock_guard<std::mutex> lock(m_mu);
    for (int i = 0; i < (bytes + 1) / 2; ++i) {
        uint8_t lo = 2 * i < text.size() && 2 * i < bytes ? uint8_t(text[2 * i]) : 0;
        uint8_t hi = 2 * i + 1 < text.size() && 2 * i + 1 < bytes ? uint8_t(text[2 * i + 1]) : 0;
        m_regs[uint16_t(address + i)] = uint16_t(hi << 8 | lo);
    }
}

void DriveSim::setCoilCount(int n) {
    std::lock_guard<std::mutex> lock(m_mu);
    // Coils beyond the old count start off; existing ones keep their state. The count is limited
    // to the 16-bit address range.
    m_coils.resize(size_t(std::clamp(n, 0, 0x10000)), 0);
}

bool DriveSim::coil(uint16_t address) const {
    std::lock_guard<std::mutex> lock(m_mu);
    return address < m_coils.size() && m_coils[address];
}

void DriveSim::setCoil(uint16_t address, bool on) {
    std::lock_guard<std::mutex> lock(m_mu);
    if (address < m_coils.size()) m_coils[address] = on ? 1 : 0;
}

// ---- settings, faults, log -------------------------------------------------

void DriveSim::setStation(int station) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_station = station;
}

int DriveSim::station() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_station;
}

void DriveSim::setBaudRate(int bps) {
    std::lock_guard<std::mutex> lock(m_mu);
    // 0 means any line rate is accepted.
    m_baud = std::max(0, bps);
}

int DriveSim::baudRate() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_baud;
}

void DriveSim::injectFault(Fault fault, int count, int param, int param2) {
    std::lock_guard<std::mutex> lock(m_mu);
    // Replaces any earlier setting of the same kind. count is the number of replies it will
    // affect.
    m_faults[fault] = FaultState{std::max(0, count), param, param2};
}

void DriveSim::clearFaults() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_faults.clear();
}

void DriveSim::setDropWhileBusy(bool on) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_dropWhileBusy = on;
}

// A random seed: use the two-argument form for repeatable timing.
void DriveSim::setReplyJitter(int maxMs) { setReplyJitter(maxMs, std::random_device{}()); }

void DriveSim::setReplyJitter(int maxMs, uint32_t seed) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_jitterMs = std::max(0, maxMs);
    m_jitterRng.seed(seed);
}

int DriveSim::replyJitter() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_jitterMs;
}

int DriveSim::faultsDone(Fault fault) const {
    std::lock_guard<std::mutex> lock(m_mu);
    const auto it = m_faultsDone.find(fault);
    return it == m_faultsDone.end() ? 0 : it->second;
}

// faultDone signals m_logCv after each fault carried out, so the predicate is rechecked then.
bool DriveSim::waitForFaultsDone(Fault fault, int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_logCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto it = m_faultsDone.find(fault);
        return (it == m_faultsDone.end() ? 0 : it->second) >= n;
    });
}

void DriveSim::clearFaultsDone() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_faultsDone.clear();
}

void DriveSim::faultDone(Fault fault) {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        ++m_faultsDone[fault];
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    m_logCv.notify_all();
}

int DriveSim::bytesUnheard() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_bytesUnheard;
}

std::vector<QByteArray> DriveSim::requests() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_requests;
}

int DriveSim::requestCount() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return int(m_requests.size());
}

void DriveSim::clearRequests() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_requests.clear();
}

// Woken by handleFrame after each logged frame.
bool DriveSim::waitForRequests(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_logCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return int(m_requests.size()) >= n; });
}

// The handler returns true when it has answered, and an empty reply then means silence. Returning
// false lets the map answer.
void DriveSim::setRequestHandler(std::function<bool(const QByteArray &, QByteArray *)> handler) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_handler = std::move(handler);
}

void DriveSim::setMonitor(std::function<void(const QByteArray &, const QByteArray &)> monitor) {
    // Waits for a call of the old monitor in progress: once this returns,
    // nothing the old one captured is touched again.
    std::lock_guard<std::mutex> calling(m_monitorCall);
    std::lock_guard<std::mutex> lock(m_mu);
    // Both locks are taken in the same order as in handleFrame, m_monitorCall before m_mu, so the
    // two cannot deadlock.
    m_monitor = std::move(monitor);
}

// ---- line --------------------------------------------------------------------

bool DriveSim::start(const QString &linkPath, QString *error) {
    // Every failure closes whatever was opened so far, leaving the fds at -1.
    auto fail = [&](const QString &what) {
        if (error) *error = what;
        closeFds();
        return false;
    };
    if (m_running) return fail(QStringLiteral("the drive is already running"));
    closeFds();
    char name[128] = {};
    // The slave is set raw so that frames pass unchanged in both directions, with no echo or line
    // translation.
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return fail(QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    termios t;
    if (tcgetattr(m_slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(m_slave, TCSANOW, &t);
    }
    // The fds are not inherited by child processes. The master is made non-blocking so
    // dropUnheard's read loop ends when no bytes are left, and writeAll sees EAGAIN when the
    // program stops reading.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // closeLine writes to this pipe to wake serve's poll and any sleepUntil.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    m_slaveName = QString::fromLocal8Bit(name);
    m_link.clear();
    // An old symbolic link is replaced, but a regular file or folder at the path is never
    // overwritten.
    if (!linkPath.isEmpty()) {
        const QByteArray lp = QFile::encodeName(linkPath);
        QFileInfo fi(linkPath);
        if (fi.isSymLink()) {
            ::unlink(lp.constData());
        } else if (fi.exists()) {
            return fail(QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath));
        }
        if (::symlink(name, lp.constData()) != 0)
            return fail(QStringLiteral("symlink %1: %2").arg(linkPath, QString::fromLocal8Bit(strerror(errno))));
        m_link = linkPath;
    }
    // Both flags are set before the thread starts, so serve sees m_stopping false from its first
    // check.
    m_stopping = false;
    m_running = true;
    m_thread = std::thread([this] { serve(); });
    return true;
}

// One byte in the wake pipe ends serve's poll or the current sleepUntil, so join does not wait for
// traffic.
void DriveSim::closeLine() {
    if (m_thread.joinable()) {
        m_stopping = true;
        if (m_wake[1] >= 0) {
            const char c = 1;
            [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
        }
        m_thread.join();
    }
    m_running = false;
    closeFds();
}

void DriveSim::stop() {
    closeLine();
    if (!m_link.isEmpty()) {
        const QByteArray lp = QFile::encodeName(m_link);
        char target[256] = {};
        ssize_t n = ::readlink(lp.constData(), target, sizeof target - 1);
        // The link is removed only while it still points at this drive's slave, so a link that has
        // been replaced in the meantime is left alone.
        if (n > 0 && QString::fromLocal8Bit(target, int(n)) == m_slaveName) ::unlink(lp.constData());
        m_link.clear();
    }
}

// Resetting each fd to -1 makes repeated calls harmless.
void DriveSim::closeFds() {
    for (int *fd : {&m_master, &m_slave, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

bool DriveSim::running() const { return m_running; }

QString DriveSim::portName() const { return m_link.isEmpty() ? m_slaveName : m_link; }

QString DriveSim::slaveName() const { return m_slaveName; }

// Reads the rate the program set on the slave side, through the master. TCGETS2 gives any numeric
// rate; the termios fallback knows only the B constants. A closed line gives 0.
int DriveSim::lineBaudRate() const {
    if (m_master < 0) return 0;
    KernelTermios2 t2;
    if (ioctl(m_master, kTcGets2, &t2) == 0) return int(t2.c_ospeed);
    termios t;
    if (tcgetattr(m_master, &t) != 0) return 0;
    return speedValue(cfgetospeed(&t));
}

bool DriveSim::rateMatches() const {
    int baud;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        // m_baud is copied under the lock and the ioctl runs outside it.
        baud = m_baud;
    }
    return baud == 0 || lineBaudRate() == baud;
}

// ---- serving -------------------------------------------------------------------

void DriveSim::serve() {
    QByteArray buf;
    Clock::time_point lastRx = Clock::now();
    while (!m_stopping) {
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        // Without pending bytes the thread waits indefinitely. With a partial frame it wakes after
        // kSilenceMs, so the silence can discard it.
        int r = ::poll(fds, 2, buf.isEmpty() ? -1 : kSilenceMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any activity on the wake pipe means closeLine wants the thread to end.
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            char tmp[512];
            ssize_t n = ::read(m_master, tmp, sizeof tmp);
            if (n > 0) {
                // At another rate than the drive's the request is noise.
                if (rateMatches()) {
                    buf.append(tmp, int(n));
                    lastRx = Clock::now();
                } else {
                    // Earlier bytes are dropped as well, so a frame cannot be completed with bytes
                    // sent at another rate.
                    buf.clear();
                }
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // With no program holding the slave open, poll reports a hangup at once. The 10 ms
            // sleep keeps the loop from spinning until a program opens the port.
            if (!sleepUntil(Clock::now() + std::chrono::milliseconds(10))) break;
            continue;
        }
        // Measured after the read: bytes that just arrived reset the silence.
        const bool silence = Clock::now() - lastRx >= std::chrono::milliseconds(kSilenceMs);
        // Comparing the request count before and after processBuffer tells whether a frame was
        // carried out in this pass.
        const int heard = requestCount();
        processBuffer(buf, silence);
        bool deaf;
        {
            std::lock_guard<std::mutex> lock(m_mu);
            deaf = m_dropWhileBusy;
        }
        if (deaf && requestCount() != heard) {
            // What came with the request it carried out is lost, whole or in
            // part; what came while it answered was dropped before the last
            // byte of its answer went out (dropUnheard), and what came after
            // that is heard.
            if (!buf.isEmpty()) {
                std::lock_guard<std::mutex> lock(m_mu);
                m_bytesUnheard += int(buf.size());
            }
            buf.clear();
            lastRx = Clock::now();
        }
    }
}

// Consumes every complete frame at the front of buf. It returns early when more bytes may still
// complete a frame, and drops one byte at a time when silence shows the front cannot be a frame.
void DriveSim::processBuffer(QByteArray &buf, bool silence) {
    while (!buf.isEmpty() && !m_stopping) {
        if (buf.size() < 2) {
            // A lone byte after silence can never start a frame.
            if (silence) buf.clear();
            return;
        }
        const int len = requestLength(buf);
        if (len < 0) {
            // Unknown function: the frame ends where a CRC matches.
            int found = 0;
            // The first length whose CRC matches ends the frame. Example: a 6-byte frame of an
            // unknown function is found at n = 6 unless a shorter prefix happens to match.
            for (int n = 4; n <= std::min<int>(int(buf.size()), kMaxFrame); ++n) {
                if (crcOk(buf, n)) {
                    found = n;
                    break;
                }
            }
            if (found) {
                const QByteArray frame = buf.left(found);
                buf.remove(0, found);
                handleFrame(frame);
            } else if (silence || buf.size() >= kMaxFrame) {
                buf.remove(0, 1);
            } else {
                return;
            }
            continue;
        }
        // 0 means the function is known but the length byte has not arrived yet.
        if (len == 0 || buf.size() < len) {
            if (!silence) return;
            buf.remove(0, 1);
            continue;
        }
        if (crcOk(buf, len)) {
            const QByteArray frame = buf.left(len);
            buf.remove(0, len);
            handleFrame(frame);
        } else {
            buf.remove(0, 1);   // re-synchronise one byte further on
        }
    }
}

// Frames for other stations are still logged and shown to the monitor, but get no reply, not even
// from the handler.
void DriveSim::handleFrame(const QByteArray &frame) {
    bool mine;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        mine = uint8_t(frame[0]) == m_station;
    }
    // Carry the request out first, so that whoever waits for it in the log
    // sees its effect on the map.
    std::function<bool(const QByteArray &, QByteArray *)> handler;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        handler = m_handler;
    }
    QByteArray reply;
    // The handler and the map only see frames whose CRC matched.
    if (mine && !(handler && handler(frame, &reply))) reply = buildReply(frame);
    std::function<void(const QByteArray &, const QByteArray &)> monitor;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_requests.push_back(frame);
        // The monitor is copied here so it is known whether to take m_monitorCall below.
        monitor = m_monitor;
    }
    // Notified before the reply goes out, so waitForRequests returns while the reply may still be
    // in transit.
    m_logCv.notify_all();
    QByteArray sent;
    if (mine) {
        ReplyPlan plan = applyFaults(reply);
        sendReply(plan, int(frame.size()));
        if (plan.send) sent = plan.bytes;
    }
    if (monitor) {
        std::lock_guard<std::mutex> calling(m_monitorCall);
        std::function<void(const QByteArray &, const QByteArray &)> current;
        {
            std::lock_guard<std::mutex> lock(m_mu);
            // Read again under m_monitorCall, so a monitor that setMonitor has replaced or cleared
            // in the meantime is not called.
            current = m_monitor;
        }
        if (current) current(frame, sent);
    }
}

// Builds the map's answer for a frame addressed to this station: function 1 is the exception code
// for an unsupported function, 2 for an unmapped address and 3 for a bad count or value. Reads and
// writes need every addressed register to be mapped.
QByteArray DriveSim::buildReply(const QByteArray &f) {
    std::lock_guard<std::mutex> lock(m_mu);
    const uint8_t st = uint8_t(f[0]);
    const uint8_t fc = uint8_t(f[1]);
    if (fc != 0x03 && fc != 0x05 && fc != 0x06 && fc != 0x10 && fc != 0x5A) return exception(st, fc, 1);
    const int addr = be16(f, 2);
    auto mapped = [&](int a, int n) {
        for (int i = 0; i < n; ++i)
            if (a + i > 0xFFFF || !m_regs.count(uint16_t(a + i))) return false;
        return true;
    };
    QByteArray r;
    r.append(char(st));
    r.append(char(fc));
    switch (fc) {
    case 0x03: {
        const int n = be16(f, 4);
        // 125 registers is the most a one-byte byte count can hold (250 bytes).
        if (n < 1 || n > 125) return exception(st, fc, 3);
        if (!mapped(addr, n)) return exception(st, fc, 2);
        r.append(char(2 * n));
        for (int i = 0; i < n; ++i) putBe16(r, m_regs[uint16_t(addr + i)]);
        return withCrc(r);
    }
    case 0x06:
        if (!mapped(addr, 1)) return exception(st, fc, 2);
        m_regs[uint16_t(addr)] = be16(f, 4);
        // A single write is answered by echoing the request.
        return f;
    case 0x10: {
        const int n = be16(f, 4);
        // The byte count must be exactly 2 per register: 3 registers need 6.
        if (n < 1 || n > 123 || uint8_t(f[6]) != 2 * n) return exception(st, fc, 3);
        if (!mapped(addr, n)) return exception(st, fc, 2);
        for (int i = 0; i < n; ++i) m_regs[uint16_t(addr + i)] = be16(f, 7 + 2 * i);
        // The reply is the request's first 6 bytes (station, function, address, count) with a new
        // CRC.
        return withCrc(f.left(6));
    }
    case 0x05: {
        const uint16_t v = be16(f, 4);
        // Only 0xFF00 (on) and 0x0000 (off) are valid coil values.
        if (v != 0xFF00 && v != 0x0000) return exception(st, fc, 3);
        if (addr >= int(m_coils.size())) return exception(st, fc, 2);
        m_coils[size_t(addr)] = v == 0xFF00;
        return f;
    }
    // Finds the first record whose virtual address matches. The 22-byte payload is the storage
    // length (2 bytes), the minimum, default and maximum as float bits, the firmware address, and
    // 4 zero bytes.
    default: {   // 0x5A: the register's descriptor
        auto it = std::find_if(m_records.begin(), m_records.end(),
                               [&](const kel::RegisterRecord &rec) { return (rec.VirtualAddress & 0xFFFF) == addr; });
        if (it == m_records.end()) return exception(st, fc, 2);
        r.append(char(22));
        putBe16(r, uint16_t(it->StorageLength & 0xFFFF));
        put32(r, floatBits(float(it->Min)));
        put32(r, floatBits(float(it->Default)));
        put32(r, floatBits(float(it->Max)));
        put32(r, uint32_t(it->Address));
        r.append(QByteArray(4, '\0'));
        return withCrc(r);
    }
    }
}

// Each injected fault kind takes one count from this reply, in a fixed order. WrongStation
// recomputes the CRC, so only the station is wrong. BadCrc comes after it, because the
// recomputation would otherwise undo the flipped byte. Faults are taken even when NoReply
// withholds the reply.
DriveSim::ReplyPlan DriveSim::applyFaults(QByteArray reply) {
    std::lock_guard<std::mutex> lock(m_mu);
    auto take = [&](Fault kind) -> const FaultState * {
        auto it = m_faults.find(kind);
        if (it == m_faults.end() || it->second.count <= 0) return nullptr;
        --it->second.count;
        return &it->second;
    };
    ReplyPlan p;
    if (take(Fault::NoReply)) {
        p.send = false;
        p.faults.push_back(Fault::NoReply);
    }
    if (take(Fault::WrongStation) && reply.size() >= 2) {
        reply[0] = char(uint8_t(m_station + 1));
        reply = withCrc(reply.left(reply.size() - 2));
        p.faults.push_back(Fault::WrongStation);
    }
    if (take(Fault::BadCrc) && !reply.isEmpty()) {
        reply[reply.size() - 1] = char(uint8_t(reply[reply.size() - 1]) ^ 0xFF);
        p.faults.push_back(Fault::BadCrc);
    }
    if (const FaultState *s = take(Fault::ShortReply)) {
        // Chops param bytes from the end, at most the whole reply. A chop of 2 removes the CRC.
        reply.chop(std::clamp<qsizetype>(s->param, 0, reply.size()));
        p.faults.push_back(Fault::ShortReply);
    }
    bool noise = false;
    if (const FaultState *s = take(Fault::NoiseByte)) {
        reply.prepend(char(uint8_t(s->param & 0xFF)));
        noise = true;
        p.faults.push_back(Fault::NoiseByte);
    }
    if (const FaultState *s = take(Fault::LateReply)) {
        p.lateMs = std::max(0, s->param);
        p.faults.push_back(Fault::LateReply);
    }
    if (const FaultState *s = take(Fault::Gap)) {
        // The gap index is shifted past a prepended noise byte, so the gap stays before the same
        // reply byte.
        p.gapAfter = std::max(0, s->param) + (noise ? 1 : 0);
        p.gapMs = std::max(0, s->param2);
        p.faults.push_back(Fault::Gap);
    }
    if (const FaultState *s = take(Fault::DuplicateReply)) {
        p.duplicateAfterMs = std::max(0, s->param);
        p.faults.push_back(Fault::DuplicateReply);
    }
    // The jitter is a random delay between 0 and m_jitterMs milliseconds, counted in microseconds.
    if (m_jitterMs > 0 && p.send && !reply.isEmpty())
        p.jitterUs = std::uniform_int_distribution<int>(0, m_jitterMs * 1000)(m_jitterRng);
    p.bytes = reply;
    return p;
}

// Writes the planned reply in real time. A negative gapAfter or duplicateAfterMs means no gap or
// copy. Each fault counts as done only once its bytes are fully out.
void DriveSim::sendReply(const ReplyPlan &plan, int requestLen) {
    auto done = [&](bool copy) {
        for (Fault f : plan.faults)
            if ((f == Fault::DuplicateReply) == copy) faultDone(f);
    };
    // A handler's empty reply lands here too, and so does a ShortReply that chopped everything.
    if (!plan.send || plan.bytes.isEmpty()) {
        // Withheld: NoReply is carried out; whatever else was planned for the reply is not.
        for (Fault f : plan.faults)
            if (f == Fault::NoReply) faultDone(f);
        dropUnheard();
        return;
    }
    const int rate = lineBaudRate();
    // 10 bits per byte on the line; the request itself took its time to arrive.
    const auto byteTime = std::chrono::nanoseconds(rate > 0 ? int64_t(10'000'000'000LL / rate) : 0);
    // The reply starts once the whole request would have arrived on the line. An 8-byte request at
    // 115200 bit/s adds about 0.69 ms before the late and jitter delays.
    const auto start = Clock::now() + requestLen * byteTime + std::chrono::milliseconds(plan.lateMs) +
                       std::chrono::microseconds(plan.jitterUs);
    // Byte i is due when it has finished on the line. Bytes from gapAfter on are pushed back by
    // gapMs.
    auto due = [&](int i) {
        auto t = start + (i + 1) * byteTime;
        if (plan.gapAfter >= 0 && i >= plan.gapAfter) t += std::chrono::milliseconds(plan.gapMs);
        return t;
    };
    const int size = int(plan.bytes.size());
    int i = 0;
    while (i < size) {
        if (!sleepUntil(due(i))) return;
        int j = i + 1;
        const auto now = Clock::now();
        while (j < size && due(j) <= now) ++j;
        // A deaf drive hears again once the last byte of its answer is out.
        if (j == size && plan.duplicateAfterMs < 0) dropUnheard();
        if (!writeAll(plan.bytes.constData() + i, j - i)) return;
        i = j;
    }
    // false marks every fault but DuplicateReply. The copy's fault is marked only once the copy is
    // out.
    done(false);
    if (plan.duplicateAfterMs < 0) return;
    // The copy: the same bytes at the same pace, after the pause.
    const auto again = Clock::now() + std::chrono::milliseconds(plan.duplicateAfterMs);
    // The copy starts at once after the pause, with no gap and no initial request time.
    for (int k = 0; k < size; ++k) {
        if (!sleepUntil(again + k * byteTime)) return;
        if (k == size - 1) dropUnheard();
        if (!writeAll(plan.bytes.constData() + k, 1)) return;
    }
    done(true);
}

// Only in deaf mode, it reads and counts whatever the program sent while the drive was answering.
// The non-blocking master makes the read return as soon as nothing is left.
void DriveSim::dropUnheard() {
    {
        std::lock_guard<std::mutex> lock(m_mu);
        if (!m_dropWhileBusy) return;
    }
    int unheard = 0;
    char tmp[512];
    for (ssize_t n; (n = ::read(m_master, tmp, sizeof tmp)) > 0;) unheard += int(n);
    if (unheard > 0) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_bytesUnheard += unheard;
    }
}

// Sleeps with ppoll on the wake pipe so closeLine can cut the wait short. Returns false when the
// drive is stopping. An early return from ppoll, such as one interrupted by a signal, loops and
// waits for the time left.
bool DriveSim::sleepUntil(Clock::time_point t) {
    for (;;) {
        if (m_stopping) return false;
        const auto now = Clock::now();
        if (now >= t) return true;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(t - now).count();
        timespec ts{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
        pollfd p{m_wake[0], POLLIN, 0};
        int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0) return false;
    }
}

// Partial writes continue from where they stopped. On EAGAIN it waits up to kWriteStallMs for
// room. It returns false on a stall, a wake-up or an error, and the caller then abandons the rest
// of the reply.
bool DriveSim::writeAll(const char *data, int n) {
    while (n > 0) {
        ssize_t w = ::write(m_master, data, size_t(n));
        if (w > 0) {
            data += w;
            n -= int(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return false;
        // The program is not reading: wait a while, then drop the rest.
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLOUT, 0}};
        int r = ::poll(fds, 2, kWriteStallMs);
        if (r <= 0 || fds[0].revents || !(fds[1].revents & POLLOUT)) return false;
    }
    return true;
}

}  // namespace drivesim
