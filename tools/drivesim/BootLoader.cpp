/*
 * Simulates a drive's boot loader by taking request frames that DriveSim has already framed,
 * CRC-checked and matched to its station. The constructor installs State::handle as the drive's
 * request handler. While the application runs, handle returns false so the register map answers.
 * After an enter frame it answers the boot-loader frames itself, tracks the unlock, erase and
 * reset flags, and builds the programmed image from Intel HEX style records in State::program.
 * Every State field is guarded by State::mu, which handle and each accessor hold for the whole
 * call.
 */
#include "BootLoader.h"

#include "DriveSim.h"

#include <mutex>

namespace drivesim {

// Shared by the BootLoader object and the handler lambda on the drive. All fields are read and
// written only while mu is held.
struct BootLoader::State {
    mutable std::mutex mu;
    bool boot = false;
    bool resetDone = false;   // a reset was answered; the next other frame finds the application
    bool unlocked = false;
    bool erased = false;
    uint8_t chipId = 0x9F;
    uint8_t chipRev = 0x01;
    QByteArray enterReply;    // empty: the default
    uint32_t base = 0;        // from the last address record
    uint32_t start = 0;
    // Sparse: only programmed addresses are present, keyed by base plus record offset.
    std::map<uint32_t, uint8_t> image;
    std::vector<QByteArray> records;
    // Counts carried-out frames per function. Refused or malformed frames are not counted; 0x10
    // counts enters.
    std::map<uint8_t, int> frames;
    struct Refusal { int count = 0; uint8_t fn = 0; };
    // Pending refusals per function; an entry whose count reaches zero stays in the map but no
    // longer refuses.
    std::map<uint8_t, Refusal> refusals;
    QStringList errors;

    bool handle(const QByteArray &f, QByteArray *reply);
    // Also used for refusals and rejections, with fn replaced by fn | 0x80, 0xE3 or the refusal's
    // function.
    QByteArray commandReply(uint8_t st, uint8_t fn) const {
        QByteArray r;
        r.append(char(st));
        r.append(char(fn));
        r.append(char(chipId));
        r.append(char(chipRev));
        return withCrc(r);
    }
    // The frame is appended as space-separated hex bytes, so a failing test shows the exact frame.
    void error(const QString &what, const QByteArray &f) {
        errors << what + QStringLiteral(": ") + QString::fromLatin1(f.toHex(' '));
    }
    // Each refused frame uses up one count; the caller then skips every check and effect of the
    // frame.
    bool takeRefusal(uint8_t fn, uint8_t *replyFn) {
        auto it = refusals.find(fn);
        if (it == refusals.end() || it->second.count <= 0) return false;
        --it->second.count;
        *replyFn = it->second.fn;
        return true;
    }
    void program(const QByteArray &f);
};

namespace {

uint16_t be16(const QByteArray &b, int i) { return uint16_t(uint8_t(b[i]) << 8 | uint8_t(b[i + 1])); }

// 11 bytes: station, 0x10, register 10, count 1, byte count 2, the value, and the CRC, which the
// drive has already checked.
bool isEnter(const QByteArray &f) {
    return f.size() == 11 && uint8_t(f[1]) == 0x10 && be16(f, 2) == 10 && be16(f, 4) == 1 && uint8_t(f[6]) == 2 &&
           be16(f, 7) == 0x5750;
}

// A read of one register at 10: station, 0x03, address, count, CRC, for 8 bytes in all.
bool isStateQuery(const QByteArray &f) {
    return f.size() == 8 && uint8_t(f[1]) == 0x03 && be16(f, 2) == 10 && be16(f, 4) == 1;
}

// The two letters each command must carry.
bool commandLetters(uint8_t cmd, uint8_t *p1, uint8_t *p2) {
    switch (cmd) {
    case 0x66: *p1 = 'C'; *p2 = 'I'; return true;
    case 0x61: *p1 = 'U'; *p2 = 'L'; return true;
    case 0x62: *p1 = 'E'; *p2 = 'R'; return true;
    case 0x69: *p1 = 'S'; *p2 = 'R'; return true;
    default: return false;
    }
}

}  // namespace

// Frame layout is station, 0x63, length, offset (2), type, data, CRC (2), so n = size - 8; a
// 24-byte frame carries 16 data bytes. The stored record keeps offset, type and data, which is 3 +
// n bytes starting at byte 3.
void BootLoader::State::program(const QByteArray &f) {
    const int n = int(f.size()) - 8;
    const uint16_t offset = be16(f, 3);
    const uint8_t type = uint8_t(f[5]);
    const QByteArray data = f.mid(6, n);
    records.push_back(f.mid(3, 3 + n));
    switch (type) {
    case 0x00:
        // The offset wraps within 16 bits before base is added: with base 0x08000000, offset
        // 0xFFFF and i = 1, the byte lands at 0x08000000.
        for (int i = 0; i < n; ++i) image[base + uint16_t(offset + i)] = uint8_t(data[i]);
        break;
    case 0x02:
        // A segment value of 0x1000 gives base 0x10000.
        if (n == 2) base = uint32_t(be16(data, 0)) << 4;
        else error(QStringLiteral("segment address record of wrong length"), f);
        break;
    case 0x04:
        // An upper word of 0x0800 gives base 0x08000000.
        if (n == 2) base = uint32_t(be16(data, 0)) << 16;
        else error(QStringLiteral("linear address record of wrong length"), f);
        break;
    case 0x03:
    case 0x05:
        // The high word comes first: data 08 00 01 00 gives 0x08000100.
        if (n == 4) start = uint32_t(be16(data, 0)) << 16 | be16(data, 2);
        else error(QStringLiteral("start address record of wrong length"), f);
        break;
    case 0x01:
        if (n != 0) error(QStringLiteral("end-of-file record with data"), f);
        break;
    default:
        error(QStringLiteral("unknown record type"), f);
        break;
    }
}

// Returns false only while the application runs, so DriveSim answers from its map. Returning true
// with an empty reply makes the drive stay silent.
bool BootLoader::State::handle(const QByteArray &f, QByteArray *reply) {
    std::lock_guard<std::mutex> lock(mu);
    const uint8_t st = uint8_t(f[0]);
    const uint8_t fn = uint8_t(f[1]);
    // Checked before the enter test, so an enter that follows a reset both ends the finished
    // session and starts a new one. Repeated resets keep the boot loader alive.
    if (boot && resetDone && fn != 0x69) {
        boot = false;   // the application has started
        resetDone = false;
    }
    // An enter restarts the sequence: unlock and erase must be repeated. The image and records are
    // kept until the next erase.
    if (isEnter(f)) {
        boot = true;
        resetDone = false;
        unlocked = false;
        erased = false;
        ++frames[0x10];
        if (!enterReply.isEmpty()) {
            *reply = enterReply;
        } else {
            const char fixed[8] = {char(st), 0x10, char(0xF0), 0x57, 0x50, 0x00, 0x0A, 0x00};
            *reply = QByteArray(fixed, 8);
        }
        return true;
    }
    if (!boot) return false;   // the application's map answers

    // From here on every path returns true, so an empty reply means no answer at all.
    reply->clear();
    if (isStateQuery(f)) {
        QByteArray r;
        r.append(char(st));
        r.append(char(0x03));
        r.append(char(0x02));
        r.append(char(0x57));
        r.append(char(0x50));
        *reply = withCrc(r);
        return true;
    }
    uint8_t p1, p2;
    const bool command = commandLetters(fn, &p1, &p2);
    // Any other function is swallowed silently while in the boot loader, including map reads and
    // writes.
    if (!command && fn != 0x63) return true;   // not the boot loader's: no answer
    // The length byte counts the whole frame including the CRC; a command frame is 7 bytes.
    if (uint8_t(f[2]) != f.size()) {
        error(QStringLiteral("length byte does not match the frame"), f);
        *reply = commandReply(st, uint8_t(fn | 0x80));
        return true;
    }
    // Refusal comes after the length check but before the letter, unlock and erase checks, so a
    // refused frame changes no state.
    uint8_t refusedWith = 0;
    if (takeRefusal(fn, &refusedWith)) {
        *reply = commandReply(st, refusedWith);
        return true;
    }
    if (command) {
        // Commands have a fixed 7-byte form: station, function, length, two letters, CRC.
        if (f.size() != 7 || uint8_t(f[3]) != p1 || uint8_t(f[4]) != p2) {
            error(QStringLiteral("command with wrong letters"), f);
            *reply = commandReply(st, uint8_t(fn | 0x80));
            return true;
        }
        switch (fn) {
        // Unlock lasts until the next enter; erase does not clear it.
        case 0x61: unlocked = true; break;
        case 0x62:
            // Erase forgets everything programmed, including base and start, so records sent
            // before it cannot leak into the new image.
            if (!unlocked) {
                error(QStringLiteral("erase before unlock"), f);
                *reply = commandReply(st, uint8_t(fn | 0x80));
                return true;
            }
            image.clear();
            records.clear();
            base = 0;
            start = 0;
            erased = true;
            break;
        // The reply still goes out; the flag only takes effect on the next non-reset frame, at the
        // top of handle.
        case 0x69: resetDone = true; break;
        default: break;
        }
        ++frames[fn];
        *reply = commandReply(st, fn);
        return true;
    }
    // A program record: station, 0x63, length, offset, type, data, CRC.
    if (f.size() < 8 || f.size() > 64) {
        error(QStringLiteral("record frame of wrong size"), f);
        *reply = commandReply(st, 0xE3);
        return true;
    }
    if (!erased) {
        error(QStringLiteral("record before erase"), f);
        *reply = commandReply(st, 0xE3);
        return true;
    }
    // Record replies carry 0x63 and two zero bytes, not the chip fields that command replies
    // carry.
    program(f);
    ++frames[fn];
    QByteArray r;
    r.append(char(st));
    r.append(char(0x63));
    r.append(char(0x00));
    r.append(char(0x00));
    *reply = withCrc(r);
    return true;
}

// The lambda captures its own shared_ptr copy, so State stays alive while a call that the drive
// has already fetched is still running after this object is gone.
BootLoader::BootLoader(DriveSim &drive) : m_drive(drive), m_s(std::make_shared<State>()) {
    std::shared_ptr<State> s = m_s;
    m_drive.setRequestHandler([s](const QByteArray &request, QByteArray *reply) { return s->handle(request, reply); });
}

// Further frames go to the map again. A handler call already under way finishes on the State it
// holds.
BootLoader::~BootLoader() { m_drive.setRequestHandler(nullptr); }

void BootLoader::setChip(uint8_t id, uint8_t rev) {
    std::lock_guard<std::mutex> lock(m_s->mu);
    m_s->chipId = id;
    m_s->chipRev = rev;
}

// Clearing resetDone makes the new state take effect at once, not at the next frame.
void BootLoader::setInBootLoader(bool on) {
    std::lock_guard<std::mutex> lock(m_s->mu);
    m_s->boot = on;
    m_s->resetDone = false;
}

// Reports false as soon as a reset is answered, before the frame that switches boot off
// internally.
bool BootLoader::inBootLoader() const {
    std::lock_guard<std::mutex> lock(m_s->mu);
    return m_s->boot && !m_s->resetDone;
}

void BootLoader::setEnterReply(const QByteArray &reply) {
    std::lock_guard<std::mutex> lock(m_s->mu);
    m_s->enterReply = reply;
}

// Replaces any earlier refusal for fn, including its remaining count.
void BootLoader::refuseNext(uint8_t fn, int count, uint8_t replyFn) {
    std::lock_guard<std::mutex> lock(m_s->mu);
    m_s->refusals[fn] = {count, replyFn};
}

std::map<uint32_t, uint8_t> BootLoader::image() const {
    std::lock_guard<std::mutex> lock(m_s->mu);
    return m_s->image;
}

// Example: with only 0x08000001 programmed as 0xAB, imageBytes(0x08000000, 3) gives FF AB FF.
QByteArray BootLoader::imageBytes(uint32_t from, int n, uint8_t fill) const {
    std::lock_guard<std::mutex> lock(m_s->mu);
    QByteArray out(n, char(fill));
    for (int i = 0; i < n; ++i) {
        auto it = m_s->image.find(from + uint32_t(i));
        if (it != m_s->image.end()) out[i] = char(it->second);
    }
    return out;
}

std::vector<QByteArray> BootLoader::records() const {
    std::lock_guard<std::mutex> lock(m_s->mu);
    return m_s->records;
}

uint32_t BootLoader::startAddress() const {
    std::lock_guard<std::mutex> lock(m_s->mu);
    return m_s->start;
}

int BootLoader::frames(uint8_t fn) const {
    std::lock_guard<std::mutex> lock(m_s->mu);
    auto it = m_s->frames.find(fn);
    return it == m_s->frames.end() ? 0 : it->second;
}

QStringList BootLoader::errors() const {
    std::lock_guard<std::mutex> lock(m_s->mu);
    return m_s->errors;
}

}  // namespace drivesim
