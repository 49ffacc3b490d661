// Our Modbus master (Transport over the real device port) against libmodbus's
// RTU server: an implementation written elsewhere judges our frames.
//
// Both ends need a terminal path, so the test makes two pseudo-terminals and
// copies bytes between their master sides: the program opens one slave side,
// libmodbus the other.

#include "DeviceSerialPort.h"
#include "LinkState.h"
#include "LogSink.h"
#include "MemoryLog.h"
#include "RegisterRecord.h"
#include "SlaveSettings.h"
#include "Transport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Two pseudo-terminals whose master sides are joined by a copying thread.
class PtyBridge {
public:
    // On any failure the constructor returns before starting the thread, so ok() reports false.
    PtyBridge() {
        char a[128] = {}, b[128] = {};
        if (openpty(&m_masterA, &m_slaveA, a, nullptr, nullptr) != 0) return;
        if (openpty(&m_masterB, &m_slaveB, b, nullptr, nullptr) != 0) return;
        // Raw mode on both slave sides lets bytes pass through unaltered: no echo and no line
        // translation.
        for (int fd : {m_slaveA, m_slaveB}) {
            termios t;
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
        // The pipe's only job is to wake the copying thread when the bridge is destroyed.
        if (pipe(m_wake) != 0) return;
        m_nameA = QString::fromLocal8Bit(a);
        m_nameB = QString::fromLocal8Bit(b);
        // The thread starts last, so ok() is true only once every descriptor and name is set.
        m_thread = std::thread([this] { run(); });
    }
    ~PtyBridge() {
        if (m_thread.joinable()) {
            const char c = 1;
            // One byte on the wake pipe makes poll return, so join() does not block forever.
            [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
            m_thread.join();
        }
        // The slave sides stay open until here, so neither end ever hangs up.
        for (int fd : {m_masterA, m_slaveA, m_masterB, m_slaveB, m_wake[0], m_wake[1]})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return m_thread.joinable(); }
    QString programSide() const { return m_nameA; }
    QString serverSide() const { return m_nameB; }

private:
    void run() {
        for (;;) {
            // The pipe comes first so that a stop request is seen before any copying. A timeout of
            // -1 blocks until an event arrives.
            pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_masterA, POLLIN, 0}, {m_masterB, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                // Interrupted calls are retried. Any other poll error ends the thread.
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            // Both directions are served in each round, so the two ends can talk at the same time.
            copy(fds[1], m_masterA, m_masterB);
            copy(fds[2], m_masterB, m_masterA);
        }
    }
    static void copy(const pollfd &p, int from, int to) {
        if (!(p.revents & POLLIN)) {
            // With hang-up or error but no data, poll would return at once again, so a 1 ms sleep
            // keeps the loop from spinning.
            if (p.revents & (POLLHUP | POLLERR)) ::usleep(1000);
            return;
        }
        char buf[512];
        // One read takes at most 512 bytes. The loop writes until all of them are copied and drops
        // the rest if a write fails.
        ssize_t n = ::read(from, buf, sizeof buf);
        for (ssize_t done = 0; n > 0 && done < n;) {
            ssize_t w = ::write(to, buf + done, size_t(n - done));
            if (w <= 0) return;
            done += w;
        }
    }

    // Descriptors start at -1, so the destructor closes only those that were opened.
    int m_masterA = -1, m_slaveA = -1, m_masterB = -1, m_slaveB = -1;
    int m_wake[2] = {-1, -1};
    QString m_nameA, m_nameB;
    std::thread m_thread;
};

// libmodbus RTU server, station 1, serving on its own thread.
class ModbusServer {
public:
    // The server maps 16 holding registers and 16 coils, addresses 0 to 15. Anything beyond them
    // draws an exception.
    static constexpr int kRegisters = 16;
    static constexpr int kCoils = 16;

    explicit ModbusServer(const QString &path) {
        // The server runs at 115200 baud, 8N1, matching baud code 13 set on the program's port.
        m_ctx = modbus_new_rtu(path.toLocal8Bit().constData(), 115200, 'N', 8, 1);
        if (!m_ctx) return;
        modbus_set_slave(m_ctx, 1);
        if (modbus_connect(m_ctx) != 0) return;
        modbus_set_indication_timeout(m_ctx, 0, 50'000);   // so that the loop sees the stop flag
        // The mapping starts at address 0, with no discrete inputs and no input registers.
        m_map = modbus_mapping_new_start_address(0, kCoils, 0, 0, 0, kRegisters, 0, 0);
        if (!m_map) return;
        // As in the bridge, the thread starts only after every step has succeeded, so ok() means
        // ready to serve.
        m_thread = std::thread([this] { run(); });
    }
    ~ModbusServer() {
        // The loop sees the flag within one 50 ms indication timeout. The map and context are
        // freed only after the join.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_map) modbus_mapping_free(m_map);
        if (m_ctx) {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
    }
    bool ok() const { return m_thread.joinable(); }

    void setReg(int addr, uint16_t v) {
        // The lock keeps the test's reads and writes from overlapping a reply that modbus_reply
        // builds from the same map.
        std::lock_guard<std::mutex> lock(m_mu);
        m_map->tab_registers[addr] = v;
    }
    uint16_t reg(int addr) {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_map->tab_registers[addr];
    }
    uint8_t bit(int addr) {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_map->tab_bits[addr];
    }

private:
    void run() {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!m_stop) {
            int rc = modbus_receive(m_ctx, query);
            if (rc <= 0) continue;   // time-out, another station, or a frame libmodbus rejects
            // The reply is built and sent under the lock, so the test never sees a half-applied
            // write.
            std::lock_guard<std::mutex> lock(m_mu);
            modbus_reply(m_ctx, query, rc, m_map);
        }
    }

    modbus_t *m_ctx = nullptr;
    modbus_mapping_t *m_map = nullptr;
    std::mutex m_mu;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Records are numbered from 1, but Index is zero-based: number 7 becomes Index 6, while the log
// below still shows "No.7".
kel::RegisterRecord reg(int no, const char *alias, const char *mode, int length, int address) {
    kel::RegisterRecord r;
    r.Index = no - 1;
    r.Alias = QString::fromUtf8(alias);
    r.WatchMode = QString::fromLatin1(mode);
    r.StorageLength = length;
    r.VirtualAddress = address;
    return r;
}

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bridge.ok());
        server = std::make_unique<ModbusServer>(bridge.serverSide());
        ASSERT_TRUE(server->ok()) << modbus_strerror(errno);
        port.setPort(bridge.programSide());
        port.setBaudRateCode(13);   // 115200
        ASSERT_NO_THROW(port.open());
        // Transport is used directly with no handshake, so the link is simply marked as up. Retry
        // 1 allows one repeat after a failed attempt.
        link.Linked = 1;
        slave.Address = 1;
        slave.Retry = 1;
    }
    void TearDown() override { port.close(); }

    PtyBridge bridge;
    std::unique_ptr<ModbusServer> server;
    kel::DeviceSerialPort port;
    kel::LinkState link;
    kel::SlaveSettings slave;
    kel::MemoryLog log;
    // Members are initialised in declaration order: the gate wraps the port, and the transport
    // needs the gate, link, slave settings and log, all declared above it.
    kel::LineGate gate{port};
    kel::Transport transport{gate, link, slave, log};
};

}  // namespace

TEST_F(PeerTest, ReadsRegistersOfEachSize) {
    server->setReg(0, 0x0042);
    server->setReg(1, 0xFFFE);
    server->setReg(2, 0x5678);   // 32-bit values: the low register first
    server->setReg(3, 0x1234);
    server->setReg(4, 0x0000);
    server->setReg(5, 0x3F80);
    server->setReg(6, 0x3156);   // text: each register's low byte first
    server->setReg(7, 0x302E);
    // The 4-byte case reads 0x5678 then 0x1234 and expects 0x12345678 = 305419896. The float case
    // pairs 0x0000 and 0x3F80 the same way to get 1. "_REG_SEE" turns 0xFFFE into -2.
    struct Case {
        kel::RegisterRecord rec;
        const char *text;
        QByteArray bytes;
    } cases[] = {
        {reg(1, "一字节", "REG_SET", 1, 0), "66", QByteArray::fromHex("0042")},
        {reg(2, "有符号", "_REG_SEE", 2, 1), "-2", QByteArray::fromHex("FFFE")},
        {reg(3, "四字节", "REG_SEE", 4, 2), "305419896", QByteArray::fromHex("12345678")},
        {reg(4, "浮点", "FREG_SEE", 4, 4), "1", QByteArray::fromHex("0000803F")},
        {reg(5, "软件版本", "ARR_SWV", 4, 6), "V1.0", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QByteArray bytes;
        EXPECT_EQ(transport.ReadRegisterValue(c.rec, &bytes), QString::fromLatin1(c.text));
        // Cases with no expected bytes check only the text. Otherwise only the leading bytes are
        // compared.
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(bytes.left(c.bytes.size()).toHex(), c.bytes.toHex());
        }
    }
    // An empty log means no attempt failed or was retried.
    EXPECT_TRUE(log.lines.empty()) << log.messages().join('\n').toStdString();
}

TEST_F(PeerTest, WritesReadBackThroughTheServer) {
    // 06
    EXPECT_EQ(transport.WriteSingleRegister(reg(1, "速度", "REG_SET", 2, 8), 1234), 2);
    EXPECT_EQ(server->reg(8), 1234);
    // 16, a 32-bit integer in wire order (0x00051234)
    EXPECT_EQ(transport.WriteRegisterValue(reg(2, "增益", "REG_SET", 4, 2), QByteArray::fromHex("12340005")), 2);
    EXPECT_EQ(server->reg(2), 0x1234);
    EXPECT_EQ(server->reg(3), 0x0005);
    // 16, an odd-length array: three registers, the last one padded
    EXPECT_EQ(transport.WriteRegisterValue(reg(3, "数组", "ARR_1SET", 5, 10), QByteArray::fromHex("0102030405")), 3);
    EXPECT_EQ(server->reg(10), 0x0102);
    EXPECT_EQ(server->reg(11), 0x0304);
    // Only the high byte is checked, since the pad fills the low byte of the last register.
    EXPECT_EQ(server->reg(12) >> 8, 0x05);
    // 05
    EXPECT_EQ(transport.WriteSingleCoil(3, 1), "FF00");
    EXPECT_EQ(server->bit(3), 1);
    EXPECT_EQ(transport.WriteSingleCoil(3, 0), "0000");
    EXPECT_EQ(server->bit(3), 0);
    // Any non-zero value, here 255, is sent as FF00 and sets the coil.
    EXPECT_EQ(transport.WriteSingleCoil(15, 255), "FF00");
    EXPECT_EQ(server->bit(15), 1);
    EXPECT_TRUE(log.lines.empty()) << log.messages().join('\n').toStdString();
}

TEST_F(PeerTest, ExceptionFromTheServerIsLogged) {
    // Address 16 + 0x100 = 272 lies outside the server's 16 registers, so every attempt is
    // answered with illegal data address.
    const kel::RegisterRecord rec = reg(7, "越界", "REG_SEE", 2, ModbusServer::kRegisters + 0x100);
    QByteArray bytes;
    // A failed read returns an empty string.
    EXPECT_EQ(transport.ReadRegisterValue(rec, &bytes), QString());
    // Retry 1: two attempts, each answered with exception 02.
    ASSERT_EQ(log.lines.size(), 2u);
    for (const auto &l : log.lines) {
        EXPECT_EQ(l.kind, kel::LogKind::Error);
        EXPECT_EQ(l.message, QStringLiteral("No.7 越界：通信出错——不合法数据地址"));
    }
    // The line is in step again afterwards.
    log.clear();
    // A normal write right after the exceptions succeeds, showing the exchange left no stray bytes
    // on the line.
    EXPECT_EQ(transport.WriteSingleRegister(reg(1, "速度", "REG_SET", 2, 8), 7), 2);
    EXPECT_EQ(server->reg(8), 7);
}

int main(int argc, char **argv) {
    // The application object exists for the whole run, before any test builds the Qt-based port.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
