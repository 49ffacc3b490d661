#pragma once
// The drive's boot loader, simulated on a DriveSim.
//
//     drivesim::DriveSim drive;
//     drivesim::BootLoader boot(drive);   // hooks itself into the drive
//     ... the program enters the boot loader and programs an image ...
//     EXPECT_TRUE(boot.errors().isEmpty());
//     EXPECT_EQ(boot.imageBytes(0x08000000, n), expected);
//
// While the drive runs its application, the map answers every request except
// the enter frame (function 16 writing "WP", 0x5750, to register 10), which
// starts the boot loader. The boot loader answers the state query (function
// 03 of register 10: "WP"), the commands chip information (0x66 "CI"),
// unlock (0x61 "UL"), erase (0x62 "ER") and reset (0x69 "SR"), and the
// program-record frames (0x63); it ignores everything else. Command replies
// are station, command, chip ID, chip revision, CRC; record replies station,
// 0x63, 0, 0, CRC. Erase needs an unlock first and programming an erase;
// otherwise the frame is refused (command + 0x80). After a reset the boot
// loader still answers further resets; the first other frame finds the
// application running.
//
// Every frame is checked (length byte, letters, record structure); what is
// wrong is listed in errors(). DriveSim's own faults (no reply, bad CRC,
// wrong station, short or late replies) apply to these replies as well.
// Thread-safe; the state lives as long as the drive may still call it.

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace drivesim {

class DriveSim;

class BootLoader {
public:
    explicit BootLoader(DriveSim &drive);
    ~BootLoader();   // unhooks from the drive
    BootLoader(const BootLoader &) = delete;
    BootLoader &operator=(const BootLoader &) = delete;

    void setChip(uint8_t id, uint8_t rev);   // default 0x9F, 0x01
    void setInBootLoader(bool on);           // e.g. a drive left in its boot loader by a failed reset
    bool inBootLoader() const;               // false once a reset has been followed by another frame
    // Raw reply to the enter frame (no CRC is added); default
    // station, 0x10, 0xF0, 0x57, 0x50, 0x00, 0x0A, 0x00.
    void setEnterReply(const QByteArray &reply);

    // The next `count` frames of function fn (0x66, 0x61, 0x62, 0x69 or 0x63)
    // are answered with function replyFn (0xE3, cmd + 0x80, 0xFD, 0xFE, 0xFF,
    // ...) and not carried out.
    void refuseNext(uint8_t fn, int count, uint8_t replyFn);

    // Bytes programmed since the last erase, by linear address.
    std::map<uint32_t, uint8_t> image() const;
    // n bytes from `from`; bytes never programmed read as fill.
    QByteArray imageBytes(uint32_t from, int n, uint8_t fill = 0xFF) const;
    // Every record frame carried out, in order: offset (2 bytes), type, data.
    std::vector<QByteArray> records() const;
    uint32_t startAddress() const;           // from a type 03 or 05 record
    int frames(uint8_t fn) const;            // frames of that function carried out (0x10: enters)
    QStringList errors() const;              // malformed frames and frames out of order

    struct State;

private:
    DriveSim &m_drive;
    std::shared_ptr<State> m_s;
};

}  // namespace drivesim
