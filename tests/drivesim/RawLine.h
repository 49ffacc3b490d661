#pragma once
// The program's end of the simulated drive's line, opened raw, for tests that
// write request bytes and read the reply bytes themselves.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace drivetest {

inline QByteArray hexBytes(const char *hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }
inline QString hexText(const QByteArray &b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

class RawLine {
public:
    explicit RawLine(const QString &path, speed_t speed = B115200) {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) setSpeed(speed);
    }
    ~RawLine() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawLine(const RawLine &) = delete;
    RawLine &operator=(const RawLine &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    void setSpeed(speed_t speed) {
        termios t;
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, speed);
        tcsetattr(m_fd, TCSANOW, &t);
    }

    bool send(const QByteArray &b) { return ::write(m_fd, b.constData(), size_t(b.size())) == b.size(); }

    // Reads until `n` bytes have come or `timeoutMs` has passed.
    QByteArray recv(int n, int timeoutMs) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) break;
            char buf[512];
            ssize_t r = ::read(m_fd, buf, size_t(std::min<qsizetype>(n - got.size(), qsizetype(sizeof buf))));
            if (r <= 0) break;
            got.append(buf, int(r));
        }
        return got;
    }

    // Reads whatever comes until the line stays quiet for `quietMs`.
    QByteArray recvUntilQuiet(int quietMs) {
        QByteArray got;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) break;
            char buf[512];
            ssize_t r = ::read(m_fd, buf, sizeof buf);
            if (r <= 0) break;
            got.append(buf, int(r));
        }
        return got;
    }

    // Sends a request and reads its reply; returns as soon as `expected`
    // bytes are in, so the time-out is as long as a busy machine may take.
    QByteArray transact(const QByteArray &request, int expected, int timeoutMs = 10000) {
        if (!send(request)) return {};
        return recv(expected, timeoutMs);
    }

private:
    int m_fd = -1;
};

}  // namespace drivetest
