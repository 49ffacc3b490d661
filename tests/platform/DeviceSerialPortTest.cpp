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
    // The drive's side: after each pause, write the bytes (pauses follow one another).
    struct Chunk {
        int pauseMs;
        std::vector<uint8_t> bytes;
    };
    void play(std::vector<Chunk> chunks, std::atomic<Clock::time_point> *lastWrite = nullptr) {
        drive = std::thread([this, chunks = std::move(chunks), lastWrite] {
            for (const Chunk &c : chunks) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
                ASSERT_EQ(::write(master, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
                if (lastWrite) lastWrite->store(Clock::now());
            }
        });
    }
    std::vector<uint8_t> drain(int waitMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        std::vector<uint8_t> got(70000);
        ssize_t r = ::read(master, got.data(), got.size());
        got.resize(r > 0 ? size_t(r) : 0);
        return got;
    }
};

}  // namespace

TEST_F(PtyPortTest, FullReplyReturnsAsSoonAsItsLastByteComes) {
    SerialTimeouts t;
    t.readInterval = 500;   // a wait for the interval would show
    port.setTimeouts(t);
    play({{10, {1, 3, 4, 0, 0, 0, 7, 0x1B, 0xF0}}});
    uint8_t buf[9];
    auto t0 = Clock::now();
    EXPECT_EQ(port.read(buf, 9), 9);
    EXPECT_LT(msSince(t0), 300);
    EXPECT_EQ(buf[8], 0xF0);
}

TEST_F(PtyPortTest, GapLongerThanTheIntervalEndsTheReadShort) {
    play({{10, {1, 3, 4, 0, 0}}, {30, {0, 7, 0x1B, 0xF0}}});
    uint8_t buf[9];
    auto t0 = Clock::now();
    EXPECT_EQ(port.read(buf, 9), 5);
    EXPECT_GE(msSince(t0), 25);
    EXPECT_LT(msSince(t0), 1000);   // far below the read total of 2180 ms
    // Nothing is lost: the late bytes wait for the next read.
    EXPECT_EQ(port.read(buf, 4), 4);
    EXPECT_EQ(buf[3], 0xF0);
}

TEST_F(PtyPortTest, ShortExceptionReplyReturnsOneIntervalAfterItsLastByte) {
    std::atomic<Clock::time_point> lastWrite{Clock::now()};
    play({{20, {1, 0x83, 2, 0xC0, 0xF1}}}, &lastWrite);
    uint8_t buf[9];
    EXPECT_EQ(port.read(buf, 9), 5);
    double afterLast = msSince(lastWrite.load());
    EXPECT_GE(afterLast, 18);
    EXPECT_LT(afterLast, 500);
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
    EXPECT_LT(ms, 800);
}

TEST_F(PtyPortTest, WriteStopsAfterTheWriteTotal) {
    const std::vector<uint8_t> request = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    EXPECT_EQ(port.write(request.data(), 8), 8);
    EXPECT_EQ(drain(20), request);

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
    EXPECT_LT(ms, 600);
}

TEST_F(PtyPortTest, ClearInputDropsWaitingBytes) {
    uint8_t stale[] = {9, 9, 9};
    ASSERT_EQ(::write(master, stale, 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    // The port's own descriptor shows when bytes have reached it, without
    // taking them. The port holds its device exclusively, so a second open
    // would be refused to anyone but root.
    const int probe = descriptorOf(slaveName);
    ASSERT_GE(probe, 0);
    auto arrived = [probe] {
        pollfd p{probe, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    };
    uint8_t early[] = {1, 2, 3};
    ASSERT_EQ(::write(master, early, 3), 3);
    ASSERT_TRUE(arrived());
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
    ASSERT_TRUE(arrived());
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
    uint8_t buf[9];
    auto t0 = Clock::now();
    EXPECT_THROW(port.read(buf, 9), SerialPortError);
    EXPECT_LT(msSince(t0), 500);   // not a time-out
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
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(errors, 1);
    uint8_t buf[4];
    EXPECT_THROW(port.read(buf, 4), SerialPortError);
    QCoreApplication::processEvents();
    EXPECT_EQ(errors, 1);
}
