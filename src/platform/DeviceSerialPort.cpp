#include "DeviceSerialPort.h"

#include <QSerialPort>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace kel {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

QString systemErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Waits until fd is ready for `events`, an error condition is reported, or
// `deadline` passes (no deadline: waits as long as it takes). Returns the
// reported events, 0 on a time-out, -1 (errno set) when the wait itself fails.
int waitFd(int fd, short events, const std::optional<TimePoint> &deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        timespec ts{};
        timespec *tsp = nullptr;
        if (deadline) {
            auto left = *deadline - SteadyClock::now();
            if (left <= SteadyClock::duration::zero()) return 0;
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts.tv_sec = time_t(ns / 1000000000);
            ts.tv_nsec = long(ns % 1000000000);
            tsp = &ts;
        }
        int r = ::ppoll(&p, 1, tsp, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) return 0;
        return p.revents;
    }
}

std::optional<TimePoint> earlier(const std::optional<TimePoint> &a, const std::optional<TimePoint> &b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

constexpr short kFailureEvents = POLLERR | POLLHUP | POLLNVAL;

}  // namespace

DeviceSerialPort::DeviceSerialPort(QObject *parent) : SerialPort(parent), m_sp(new QSerialPort(this)) {
    // Failures noticed by QSerialPort while the event loop runs between
    // transactions (a vanished device, an I/O error) reach the program as
    // the error event, like the ones noticed inside read and write.
    connect(m_sp, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        switch (e) {
        case QSerialPort::DeviceNotFoundError:
        case QSerialPort::ResourceError:
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
            break;
        default:
            return;   // e.g. modem lines that a pseudo-terminal does not have
        }
        if (!m_sp->isOpen() || m_failureReported) return;
        m_failureReported = true;
        emitErrorQueued(m_port + ": " + m_sp->errorString());
    });
}

DeviceSerialPort::~DeviceSerialPort() {
    disconnect(m_sp, nullptr, this, nullptr);
    if (m_sp->isOpen()) m_sp->close();
}

bool DeviceSerialPort::connected() const { return m_sp->isOpen(); }

int DeviceSerialPort::descriptor() const { return int(m_sp->handle()); }

void DeviceSerialPort::requireOpen() const {
    if (!m_sp->isOpen()) throw SerialPortError("serial port " + m_port.toStdString() + " is not open");
}

void DeviceSerialPort::deviceFailure(const QString &what) {
    QString text = m_port + ": " + what;
    if (!m_failureReported) {
        m_failureReported = true;
        emitErrorQueued(text);
    }
    throw SerialPortError(text.toStdString());
}

void DeviceSerialPort::doOpen() {
    if (m_sp->isOpen()) return;
    if (m_port.isEmpty()) throw SerialPortError("no serial port chosen");
    if (effectiveBaudRate() <= 0) throw SerialPortError("invalid baud rate for " + m_port.toStdString());
    m_sp->setPortName(m_port);
    m_sp->setBaudRate(effectiveBaudRate());
    if (!m_sp->open(QIODevice::ReadWrite)) {
        QString why = m_sp->errorString();
        m_sp->clearError();
        throw SerialPortError(QString("cannot open %1: %2").arg(m_port, why).toStdString());
    }
    m_failureReported = false;
    try {
        applySettings();
    } catch (const SerialPortError &) {
        m_failureReported = true;   // nothing to report: the open itself fails
        m_sp->close();
        throw;
    }
    // DTR and RTS off. A pseudo-terminal has no modem lines ("Inappropriate
    // ioctl"), and with hardware flow control RTS is not ours: both are fine.
    m_sp->setDataTerminalReady(false);
    m_sp->setRequestToSend(false);
    m_sp->clearError();
}

void DeviceSerialPort::doClose() {
    m_failureReported = true;   // nothing more to report for this device
    m_sp->close();
    m_sp->clearError();
}

void DeviceSerialPort::applySettings() {
    if (!m_sp->isOpen()) return;
    QStringList refused;
    const int bps = effectiveBaudRate();
    if (bps <= 0 || !m_sp->setBaudRate(bps)) refused << QString("baud rate %1").arg(bps);
    if (!m_sp->setDataBits(QSerialPort::DataBits(m_dataBits))) refused << QString("%1 data bits").arg(m_dataBits);

    QSerialPort::Parity par = QSerialPort::NoParity;
    switch (m_parity) {
    case Parity::None: par = QSerialPort::NoParity; break;
    case Parity::Odd: par = QSerialPort::OddParity; break;
    case Parity::Even: par = QSerialPort::EvenParity; break;
    case Parity::Mark: par = QSerialPort::MarkParity; break;
    case Parity::Space: par = QSerialPort::SpaceParity; break;
    }
    if (!m_sp->setParity(par)) refused << "parity " + parityText(m_parity);

    QSerialPort::StopBits sb = QSerialPort::OneStop;
    switch (m_stopBits) {
    case StopBits::One: sb = QSerialPort::OneStop; break;
    case StopBits::OneAndHalf: sb = QSerialPort::OneAndHalfStop; break;
    case StopBits::Two: sb = QSerialPort::TwoStop; break;
    }
    if (!m_sp->setStopBits(sb)) refused << "stop bits " + stopBitsText(m_stopBits);

    QSerialPort::FlowControl fc = QSerialPort::NoFlowControl;
    switch (m_flow) {
    case FlowControl::Hardware: fc = QSerialPort::HardwareControl; break;
    case FlowControl::Software: fc = QSerialPort::SoftwareControl; break;
    case FlowControl::None:
    case FlowControl::Custom: fc = QSerialPort::NoFlowControl; break;
    }
    if (!m_sp->setFlowControl(fc)) refused << "flow control " + flowControlText(m_flow);

    m_sp->clearError();
    if (!refused.isEmpty())
        throw SerialPortError(QString("%1 refused %2").arg(m_port, refused.join(", ")).toStdString());
}

int DeviceSerialPort::write(const uint8_t *data, int n) {
    noteIo();
    requireOpen();
    if (n <= 0) return 0;
    const int fd = descriptor();
    const long long totalMs = m_timeouts.writeTotalMs(n);
    std::optional<TimePoint> deadline;
    if (m_timeouts.writeTotalConstant != 0 || m_timeouts.writeTotalMultiplier != 0)
        deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(totalMs, 0LL));

    int done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, size_t(n - done));
        if (w > 0) {
            done += int(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) deviceFailure(systemErrorText(errno));
        int ev = waitFd(fd, POLLOUT, deadline);
        if (ev < 0) deviceFailure(systemErrorText(errno));
        if (ev == 0) break;   // write total passed: a time-out, not an error
        if ((ev & POLLNVAL) || ((ev & kFailureEvents) && !(ev & POLLOUT))) deviceFailure(QStringLiteral("device failure"));
        // POLLOUT (perhaps with an error flag): the next write tells
    }
    return done;
}

int DeviceSerialPort::read(uint8_t *buf, int n) {
    noteIo();
    requireOpen();
    if (n <= 0) return 0;
    const TimePoint start = SteadyClock::now();
    const int fd = descriptor();

    std::optional<TimePoint> totalDeadline;
    if (m_timeouts.readTotalConstant != 0 || m_timeouts.readTotalMultiplier != 0)
        totalDeadline = start + std::chrono::milliseconds(std::max(m_timeouts.readTotalMs(n), 0LL));
    const bool useInterval = m_timeouts.readInterval > 0;
    const auto interval = std::chrono::milliseconds(m_timeouts.readInterval);

    int got = 0;
    std::optional<TimePoint> lastByte;

    // Bytes that arrived while the event loop ran come first.
    if (qint64 buffered = m_sp->bytesAvailable(); buffered > 0) {
        qint64 r = m_sp->read(reinterpret_cast<char *>(buf), std::min<qint64>(buffered, n));
        if (r > 0) {
            got = int(r);
            lastByte = SteadyClock::now();
        }
    }

    while (got < n) {
        ssize_t r = ::read(fd, buf + got, size_t(n - got));
        if (r > 0) {
            got += int(r);
            lastByte = SteadyClock::now();
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) deviceFailure(systemErrorText(errno));

        std::optional<TimePoint> deadline = totalDeadline;
        if (useInterval && lastByte) deadline = earlier(deadline, *lastByte + interval);
        int ev = waitFd(fd, POLLIN, deadline);
        if (ev < 0) deviceFailure(systemErrorText(errno));
        if (ev == 0) break;   // time-out: return what has come
        if (ev & kFailureEvents) {
            // Take what is still waiting; a hung-up device gives nothing more.
            ssize_t last = ::read(fd, buf + got, size_t(n - got));
            if (last > 0) {
                got += int(last);
                lastByte = SteadyClock::now();
                continue;
            }
            deviceFailure(last < 0 ? systemErrorText(errno) : QStringLiteral("device hung up"));
        }
    }
    return got;
}

int DeviceSerialPort::clearInput() {
    noteIo();
    if (!m_sp->isOpen()) return 0;
    // Read out rather than flushed, so that every byte dropped is counted:
    // what came while the event loop ran, then what the driver holds.
    int dropped = int(m_sp->readAll().size());
    uint8_t scratch[256];
    for (ssize_t n; (n = ::read(descriptor(), scratch, sizeof scratch)) > 0;) dropped += int(n);
    return dropped;
}

}  // namespace kel
