#pragma once
// The real main window with the plot logic over a scripted port and a clock
// that moves only when told: a small working library with wave channels and
// the wave control register, frames built by hand.

#include "PlotParts.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel::test {

// Register numbers of the library below (No. = position + 1).
enum WaveNo {
    NoCtl = 1,      // REG_CTL 2 bytes @0x00
    NoWave = 2,     // ARR_WAV 12 bytes @0x400, the wave control register
    NoSpeed = 3,    // _REG_SEE 2 bytes @0x100 [WAVE]
    NoCurr = 4,     // ARR_2SEE 8 bytes @0x200 [WAVE]
    NoPos = 5,      // REG_SEE 4 bytes @0x102 [WAVE]
    NoTemp = 6,     // FREG_SEE 4 bytes @0x104 [WAVE]
    NoAlarm = 7,    // REG_ALM 2 bytes @0x106 [WAVE]: offered as REG_SEE
    NoGain = 8,     // FREG_SET 4 bytes @0x10 [WAVE]: never offered
    NoBytes = 9,    // ARR_SET 4 bytes @0x300 [WAVE]
    NoPlain = 10,   // REG_SEE 2 bytes @0x108, no tag: not offered
    NoSigned = 11,  // _ARR_2SEE 4 bytes @0x210 [WAVE]
};

inline std::vector<RegisterRecord> waveLibrary() {
    const auto r = testkit::waveRecord;
    std::vector<RegisterRecord> v{
        r("控制字", "REG_CTL", 2, 0x00, ""),        r("波形控制", "ARR_WAV", 12, 0x400, "[WCMD]"),
        r("速度", "_REG_SEE", 2, 0x100, "[WAVE]"),   r("电流", "ARR_2SEE", 8, 0x200, "[WAVE]"),
        r("位置", "REG_SEE", 4, 0x102, "[WAVE]"),    r("温度", "FREG_SEE", 4, 0x104, "[WAVE]"),
        r("报警", "REG_ALM", 2, 0x106, "[WAVE]"),    r("增益", "FREG_SET", 4, 0x10, "[WAVE]"),
        r("字节", "ARR_SET", 4, 0x300, "[WAVE]"),    r("电压", "REG_SEE", 2, 0x108, ""),
        r("有符号", "_ARR_2SEE", 4, 0x210, "[WAVE]"),
    };
    return testkit::indexed(v);
}

class PlotWorld : public ::testing::Test, public testkit::PlotParts {
protected:
    TextGrid &stats() { return *frm.sgPlotState->grid(); }

    void SetUp() override {
        wirePlot();
        useLibrary(waveLibrary(), NoWave);
        plot.InitPlotSettings();
        plot.FillWaveChannelLists();
        port.open();
        link.Linked = 1;
        frm.rzbtnPlotClick();
    }

    // Index of the list item naming register `no`; -1 when not listed.
    int itemOf(int no) const {
        return frm.cbbPlot_Ch1->findText(QStringLiteral("[%1]").arg(no), Qt::MatchStartsWith);
    }
    // The user picks register `no` in channel n's list.
    void choose(int n, int no) {
        QComboBox *cb = frm.cbbPlot_Ch[size_t(n - 1)];
        cb->setCurrentIndex(cb->findText(QStringLiteral("[%1]").arg(no), Qt::MatchStartsWith));
        emit cb->activated(cb->currentIndex());
    }
    // Channels on with their registers, the others off.
    void channels(std::initializer_list<std::pair<int, int>> on) {
        for (QCheckBox *b : frm.chbPlot_Ch) b->setChecked(false);
        for (auto [n, no] : on) {
            choose(n, no);
            frm.chbPlot_Ch[size_t(n - 1)]->setChecked(true);
        }
    }

    // Rows of 2-byte samples, high byte first.
    static QByteArray words(const std::vector<int> &values) {
        QByteArray b;
        for (int v : values) b.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
        return b;
    }
};

}  // namespace kel::test
