#pragma once
// The program against the simulated drive and its waveform sampler: one slave
// "Wave" on a library with wave channels, channels 1..4 of the real-time plot
// set to the first four wave registers by the settings file.

#include "ProgramWorld.h"

#include <gtest/gtest.h>

#include <utility>

namespace kel::testkit {

template <typename World>
bool launchWaves(World &w, const std::vector<RegisterRecord> &library, drivesim::WaveSource::Generator samples,
                 QString *why) {
    if (!writeLib(QStringLiteral("wave.rrc"), library) ||
        !writeSettings(oneSlaveSettings(QStringLiteral("Wave"), QStringLiteral("wave.rrc"),
                                        QStringLiteral("[实时波形]\nCH1=0\nCH2=1\nCH3=2\nCH4=3\n"))))
        return *why = QStringLiteral("cannot write the settings file or the library"), false;
    w.drive.setRecords(library);
    w.wave = std::make_unique<drivesim::WaveSource>(w.drive, 0x400);
    w.wave->setGenerator(std::move(samples));
    // A loaded machine can hold the drive's thread up between two bytes of a
    // stream for longer than the usual read-interval time-out.
    return w.launch({.drive = true, .readInterval = 500}, why);
}

// The same as a test fixture: the library and the samples are the test's.
class WaveProgram : public ::testing::Test, public DriveProgram<> {
protected:
    WaveProgram(std::vector<RegisterRecord> library, drivesim::WaveSource::Generator samples)
        : m_library(std::move(library)), m_samples(std::move(samples)) {}

    void SetUp() override {
        QString why;
        ASSERT_TRUE(launchWaves(*this, m_library, m_samples, &why)) << why.toStdString();
    }
    void TearDown() override { finish(); }

    QStringList logTexts() const { return testkit::logTexts(*app); }
    // Writes of the wave control register heard by the drive.
    int controlWrites() const {
        int n = 0;
        for (const QByteArray &f : drive.requests())
            if (f.size() == 21 && uint8_t(f[1]) == 0x10 && uint8_t(f[2]) == 0x04 && uint8_t(f[3]) == 0x00) ++n;
        return n;
    }

private:
    std::vector<RegisterRecord> m_library;
    drivesim::WaveSource::Generator m_samples;
};

}  // namespace kel::testkit
