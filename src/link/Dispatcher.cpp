#include "Dispatcher.h"

#include "SerialPort.h"

#include <exception>

namespace kel {

Dispatcher::Dispatcher(LinkState &link, SerialPort &port, const Clock &clock)
    : m_link(link), m_port(port), m_clock(clock) {
    QpcFrequency = clock.frequency();
}

void Dispatcher::InitStamps() {
    QpcFrequency = m_clock.frequency();
    const int64_t now = m_clock.counter();
    for (int i = 0; i < kStampCount; ++i)
        if (i != StampRefreshAlarm) JobStamps[i] = now;
}

double Dispatcher::ElapsedMs(int64_t stamp) const {
    return double(m_clock.counter() - stamp) / double(QpcFrequency ? QpcFrequency : 1) * 1000.0;
}

bool Dispatcher::LinkUsable() const { return !m_link.LinkLost && m_port.isOpen(); }

bool Dispatcher::SelfTimed(int slot, double periodMs) {
    const int64_t now = m_clock.counter();
    if (double(now - JobStamps[slot]) / double(QpcFrequency ? QpcFrequency : 1) * 1000.0 < periodMs) return false;
    JobStamps[slot] = now;
    return LinkUsable();
}

void Dispatcher::tmrHeartbeatTimer() {
    // Whatever a job does, the heartbeat keeps running and the busy flag is cleared.
    struct Guard {
        Dispatcher *d;
        ~Guard() {
            d->m_link.DispatcherBusy = 0;
            if (d->setTimerEnabled) d->setTimerEnabled(true);
        }
    };
    m_link.DispatcherBusy = 1;
    if (setTimerEnabled) setTimerEnabled(false);
    Guard guard{this};
    try {
        HeartbeatDispatch();
    } catch (const std::exception &e) {
        if (reportUnexpected) reportUnexpected(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (reportUnexpected) reportUnexpected(QStringLiteral("unknown"));
    }
}

void Dispatcher::HeartbeatDispatch() {
    // An idle pass: not linked, nothing of a link to clear, and nothing
    // happened since a pass that found everything right, so this one would do
    // nothing either.
    if (PassIsIdle && !m_link.Linked && !m_link.LinkLost && !m_link.HandshakeFailed && !m_link.CommFailCount &&
        !m_link.OnlineTicks && !m_link.AssignMonitorBlink && !m_link.RTPrjBlink && !m_port.isOpen() && PassIsIdle()) {
        return;
    }
    if (PassBegins) PassBegins();
    // The jobs, while linked; the link is tested again before each one.
    if (m_link.Linked && LinkUsable()) {
        if (BeforeJobs) BeforeJobs();
        for (int j = 0; j < kDispatchJobCount; ++j) {
            if (j == JobRefreshOutputs) continue;   // runs with the displays under one test
            if (!LinkUsable()) continue;
            if (jobs[j]) jobs[j]();
            if (j == JobRefreshDisplays && jobs[JobRefreshOutputs]) jobs[JobRefreshOutputs]();
        }
    }
    // Clean-up of a lost or closed link (every pass while not linked).
    if (m_link.LinkLost || !m_port.isOpen()) {
        if (SetUnlinkedUi) SetUnlinkedUi();
        m_port.close();
        m_link.LinkLost = 0;
        m_link.CommFailCount = 0;
        m_link.Linked = 0;
        m_link.HandshakeFailed = 0;
        m_link.OnlineTicks = 0;
        m_link.AssignMonitorBlink = 0;
        m_link.RTPrjBlink = 0;
    }
    // The steps that run on every pass.
    if (EndSetValueFlash) EndSetValueFlash();
    if (ShowValueBits) ShowValueBits();
    if (UpdateTitleAndStatus) UpdateTitleAndStatus();
    if (ShowRegDetail) ShowRegDetail();
    if (WriteParaBackup) WriteParaBackup();
    if (ReadParaBackup) ReadParaBackup();
    if (ImportParaBackup) {
        int n = ImportParaBackup();
        if (n > 0 && ReportImported) ReportImported(n);
    }
    if (PassEnds) PassEnds();
}

}  // namespace kel
