// The device port against a pseudo-terminal: the test plays the drive on the
// master side, the port opens the slave side by its /dev/pts name.

#include "DeviceSerialPort.h"
#include "UngatedIo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kel;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A descriptor this process holds open on `device` (found through
// /proc/self/fd), or -1.
int descriptorOf(const QString &device) {
    const QByteArray target = QFileInfo(device).canonicalFilePath().toLocal8Bit();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(fd.absoluteFilePath().toLocal8Bit().constData(), link, sizeof link - 1);
        if (n > 0 && QByteArray(link, int(n)) == target) return fd.fileName().toInt();
    }
    return -1;
}

class PtyPortTest : public ::testing::Test {
protected:
    kel::test::AllowUngatedIo direct;   // these tests read and write the port themselves
    int master = -1;
    QString slaveName;
    DeviceSerialPort port;
    std::thread drive;

    void SetUp() override {
        int slave = -1;
        char name[128] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t{};
        for (int fd : {master, slave}) {
            ASSERT_EQ(::tcgetattr(fd, &t), 0);
            ::cfmakeraw(&t);
            ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
        }
        ::close(slave);
        slaveName = QString::fromLocal8Bit(name);
        port.setPort(slaveName);
        port.setBaudRateCode(7);   // 9600, 8N1
        port.open();
        ASSERT_TRUE(port.isOpen());
    }
    void TearDown() override {
        if (drive.joinable()) drive.join();
        port.close();
        if (master >= 0) ::close(master);
    }
    // The drive's side: after each pause, write the bytes (pauses follow one
    // another); `lastWrite` is when the last bytes were about to go.
    struct Chunk {
        int pauseMs;
        std::vector<uint8_t> bytes;
    };
    void play(std::vector<Chunk> chunks, std::atomic<Clock::time_point> *lastWrite = nullptr) {
        drive = std::thread([this, chunks = std::move(chunks), lastWrite] {
            for (const Chunk &c : chunks) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
                if (lastWrite) lastWrite->store(Clock::now());
                ASSERT_EQ(::write(master, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
            }
        });
    }
    // What the port wrote, once `n` bytes have come (or 10 s went by).
    std::vector<uint8_t> drain(size_t n) {
        std::vector<uint8_t> got;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (got.size() < n && Clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            uint8_t buf[512];
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r > 0) got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
    // Waits until `n` bytes written on the drive's side have reached the
    // port's device, without taking them (10 s at most): the port's own
    // descriptor shows them. The port holds its device exclusively, so a
    // second open would be refused to anyone but root.
    bool arrived(int n) {
        const int fd = descriptorOf(slaveName);
        const auto end = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            int waiting = 0;
            if (fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= n) return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

}  // namespace

// The time-outs below are long, so that a wait for one of them cannot be
// mistaken for a busy machine's delay: a read that returns before half of
// one has passed did not wait for it.

TEST_F(PtyPortTest, FullReplyReturnsAsSoonAsItsLastByteComes) {
    SerialTimeouts t;
    t.readInterval = 30000;        // a wait for the interval would show
    t.readTotalConstant = 60000;   // and so would one for the total
    port.setTimeouts(t);
    play({{10, {1, 3, 4, 0, 0, 0, 7, 0x1B, 0xF0}}});
    uint8_t buf[9];
    auto t0 = Clock::now();
    EXPECT_EQ(port.read(buf, 9), 9);
    EXPECT_LT(msSince(t0), t.readInterval / 2);
    EXPECT_EQ(buf[8], 0xF0);
}

TEST_F(PtyPortTest, GapLongerThanTheIntervalEndsTheReadShort) {
    SerialTimeouts t;   // the read interval of 20 ms
    t.readTotalConstant = 60000;
    port.setTimeouts(t);
    // The reply's first five bytes; the rest come only after the read has
    // ended, so the gap is longer than the interval however busy the machine.
    const uint8_t head[] = {1, 3, 4, 0, 0}, tail[] = {0, 7, 0x1B, 0xF0};
    const auto written = Clock::now();
    ASSERT_EQ(::write(master, head, sizeof head), ssize_t(sizeof head));
    uint8_t buf[9];
    EXPECT_EQ(port.read(buf, 9), 5);
    EXPECT_GE(msSince(written), 18);                         // one interval after the last byte
    EXPECT_LT(msSince(written), t.readTotalConstant / 2);    // not the read total
    ASSERT_EQ(::write(master, tail, sizeof tail), ssize_t(sizeof tail));
    // Nothing is lost: the late bytes wait for the next read.
    EXPECT_EQ(port.read(buf, 4), 4);
    EXPECT_EQ(buf[3], 0xF0);
}

TEST_F(PtyPortTest, ShortExceptionReplyReturnsOneIntervalAfterItsLastByte) {
    SerialTimeouts t;   // the read interval of 20 ms
    t.readTotalConstant = 60000;
    port.setTimeouts(t);
    std::atomic<Clock::time_point> lastWrite{Clock::now()};
    play({{20, {1, 0x83, 2, 0xC0, 0xF1}}}, &lastWrite);
    uint8_t buf[9];
    EXPECT_EQ(port.read(buf, 9), 5);
    double afterLast = msSince(lastWrite.load());
    EXPECT_GE(afterLast, 18);
    EXPECT_LT(afterLast, t.readTotalConstant / 2);   // not the read total
    EXPECT_EQ(buf[1], 0x83);
}

TEST_F(PtyPortTest, SilentLineReturnsAfterTheReadTotal) {
    SerialTimeouts t;
    t.readTotalConstant = 300;   // 300 + 20 * 9 = 480 ms
    port.setTimeouts(t);
    uint8_t buf[9];
    auto t0 = Clock::now();
    EXPECT_EQ(port.read(buf, 9), 0);
    double ms = msSince(t0);
    EXPECT_GE(ms, 479);
    EXPECT_LT(ms, 10000);   // it ends: a silent line holds nobody
}

TEST_F(PtyPortTest, WriteStopsAfterTheWriteTotal) {
    const std::vector<uint8_t> request = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    EXPECT_EQ(port.write(request.data(), 8), 8);
    EXPECT_EQ(drain(request.size()), request);

    // Nobody reads the master side: the line fills up and the write times out.
    SerialTimeouts t;
    t.writeTotalConstant = 150;
    t.writeTotalMultiplier = 0;
    port.setTimeouts(t);
    std::vector<uint8_t> big(1 << 18, 0x55);
    auto t0 = Clock::now();
    int written = port.write(big.data(), int(big.size()));
    double ms = msSince(t0);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, int(big.size()));
    EXPECT_GE(ms, 149);
    EXPECT_LT(ms, 10000);   // it ends: a stalled line holds nobody
}

TEST_F(PtyPortTest, ClearInputDropsWaitingBytes) {
    uint8_t stale[] = {9, 9, 9};
    ASSERT_EQ(::write(master, stale, 3), 3);
    ASSERT_TRUE(arrived(3));
    EXPECT_EQ(port.clearInput(), 3);   // every byte dropped is counted
    SerialTimeouts t;
    t.readTotalConstant = 30;
    t.readTotalMultiplier = 0;
    port.setTimeouts(t);
    uint8_t buf[3];
    EXPECT_EQ(port.read(buf, 3), 0);
}

// Bytes that came while an event loop ran may sit in QSerialPort's buffer
// rather than in the device: a read takes them first and the rest from the
// device, and clearing the input drops both. Every byte is written before the
// read starts and is seen on the port's side first, so no thread has to keep
// to the byte gap.
TEST_F(PtyPortTest, BytesThatCameWhileTheEventLoopRanAreKept) {
    uint8_t early[] = {1, 2, 3};
    ASSERT_EQ(::write(master, early, 3), 3);
    ASSERT_TRUE(arrived(3));
    QCoreApplication::processEvents();   // QSerialPort may take them into its buffer
    uint8_t late[] = {4, 5};
    ASSERT_EQ(::write(master, late, 2), 2);
    SerialTimeouts t;
    t.readInterval = 2000;   // the read ends when its five bytes are in, not at a gap
    t.readTotalConstant = 5000;
    port.setTimeouts(t);
    uint8_t buf[5];
    EXPECT_EQ(port.read(buf, 5), 5);
    EXPECT_EQ(QByteArray((char *)buf, 5), QByteArray::fromHex("0102030405"));

    ASSERT_EQ(::write(master, early, 3), 3);
    ASSERT_TRUE(arrived(3));
    QCoreApplication::processEvents();
    port.clearInput();
    t.readTotalConstant = 30;
    t.readTotalMultiplier = 0;
    port.setTimeouts(t);
    EXPECT_EQ(port.read(buf, 3), 0);
}

TEST_F(PtyPortTest, LineSettingsReachTheDevice) {
    termios t{};
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);

    port.beginUpdate();
    port.setBaudRateCode(13);
    port.setStopBits(StopBits::Two);
    port.endUpdate();
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    // Some kernels refuse parity on a pseudo-terminal: then the change throws
    // and the port keeps, and the device runs, the settings it had.
    bool refused = false;
    try {
        port.setParity(Parity::Even);
    } catch (const SerialPortError &) {
        refused = true;
    }
    ASSERT_EQ(::tcgetattr(master, &t), 0);
    EXPECT_EQ(bool(t.c_cflag & PARENB), !refused);
    EXPECT_EQ(port.parity(), refused ? Parity::None : Parity::Even);
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B115200));
    EXPECT_TRUE(port.isOpen());
}

TEST_F(PtyPortTest, VanishedPeerIsADeviceFailureReportedOnce) {
    int errors = 0;
    QObject::connect(&port, &SerialPort::errorEvent, [&errors] { ++errors; });
    ::close(master);
    master = -1;
    SerialTimeouts t;
    t.readTotalConstant = 60000;
    port.setTimeouts(t);
    uint8_t buf[9];
    auto t0 = Clock::now();
    EXPECT_THROW(port.read(buf, 9), SerialPortError);
    EXPECT_LT(msSince(t0), t.readTotalConstant / 2);   // not a time-out
    EXPECT_THROW(port.write(buf, 8), SerialPortError);
    EXPECT_EQ(errors, 0);          // queued to the event loop
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(port.isOpen());    // closing is the program's decision
}

TEST(DeviceSerialPort, OpenFailsForAMissingDevice) {
    kel::test::AllowUngatedIo direct;
    DeviceSerialPort port;
    int opened = 0;
    QObject::connect(&port, &SerialPort::afterOpen, [&opened] { ++opened; });
    port.setPort("/dev/kel-no-such-port");
    EXPECT_THROW(port.open(), SerialPortError);
    port.setPort(QString());
    EXPECT_THROW(port.open(), SerialPortError);
    QCoreApplication::processEvents();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(opened, 0);
    uint8_t b = 0;
    EXPECT_THROW(port.read(&b, 1), SerialPortError);
}

TEST_F(PtyPortTest, PeerVanishingBetweenTransactionsIsReportedOnce) {
    int errors = 0;
    QObject::connect(&port, &SerialPort::errorEvent, [&errors] { ++errors; });
    ::close(master);
    master = -1;
    // Until the report has come (10 s at most), and a few rounds more.
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (int after = 0; after < 5 && Clock::now() < end;) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        after += errors > 0;
    }
    EXPECT_EQ(errors, 1);
    uint8_t buf[4];
    EXPECT_THROW(port.read(buf, 4), SerialPortError);
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, 1);
}
