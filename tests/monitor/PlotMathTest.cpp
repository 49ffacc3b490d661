// The plot's arithmetic: Kalman filter, channel arithmetic, bit mode, frame
// timing, acceptance of short streams, trigger test, X placement and zoom.

#include "EditValue.h"
#include "PlotMath.h"
#include "RunStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>

using namespace kel;

namespace {

TEST(Kalman, FirstStepFromInit) {
    KalmanState s;
    KalmanInit(s);
    EXPECT_EQ(s.ErrorCov, 1);
    const double e = KalmanStep(s, 10, 0.0001, 0.0005);
    EXPECT_DOUBLE_EQ(s.PredCov, 1.0001);
    EXPECT_DOUBLE_EQ(s.Gain, 1.0001 / 1.0006);
    EXPECT_NEAR(e, 9.995, 0.0001);
    EXPECT_EQ(s.PrevEstimate, 0);
    EXPECT_DOUBLE_EQ(s.ErrorCov, (1 - s.Gain) * 1.0001);
}

TEST(Kalman, ZeroMeasurementNoiseAndZeroDenominator) {
    KalmanState s;
    KalmanInit(s);
    EXPECT_DOUBLE_EQ(KalmanStep(s, 7.5, 0.0001, 0), 7.5);
    EXPECT_EQ(s.ErrorCov, 0);
    // P + Q + R = 0: the estimate follows the measurement instead of dividing by zero.
    EXPECT_DOUBLE_EQ(KalmanStep(s, 3, 0, 0), 3);
    EXPECT_TRUE(std::isfinite(s.Gain));
}

TEST(ChannelMath, Operators) {
    struct Case {
        int op;
        double operand, x, result;
    } cases[] = {{-1, 5, 10, 10}, {0, 5, 10, 10}, {1, 100, 10, 110}, {2, 3, 10, 7},
                 {3, 2, 10, 20},  {4, 4, 10, 2.5}, {4, 0, 10, 10},   {5, 3, 10, 10}};
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(ApplyChannelMath(c.op, c.operand, c.x), c.result) << c.op;
}

TEST(BitMode, MaskAndShift) {
    struct Case {
        double x;
        int64_t mask, shift;
        double result;
    } cases[] = {
        {8, 1, 3, 1},   {7, 1, 3, 0},     {-1, 1, 3, 1},   {8, 1, 35, 1},   {-2, 255, 0, 254},
        {9.9, 1, 0, 1}, {-9.9, 255, 0, 247},             // truncated toward zero first
        {4294967295.0, 0xFFFFFFFF, 0, -1},               // above the signed range: the 32-bit pattern
        {4294967296.0 + 5, 0xFF, 0, 5},                  // wraps modulo 2^32
        {-1, -1, 0, -1},                                 // the mask's low 32 bits
        {0x80000000u, 1, -1, 1},                         // a shift of -1 is 31
        {std::numeric_limits<double>::quiet_NaN(), 0xFF, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BitModeValue(c.x, c.mask, c.shift), c.result) << c.x << " " << c.mask << " " << c.shift;
}

TEST(FrameTiming, FirstMeasurementAfterReseed) {
    FrameTiming t;
    t.reset(100);
    KalmanInit(t.FrameTimeKalman);
    t.FrameTimeReseed = 1;
    EXPECT_DOUBLE_EQ(t.addMeasurement(12.345), 12.286);
    EXPECT_EQ(t.FrameTimeReseed, 0);
    for (double v : t.FrameTimeRing) EXPECT_EQ(v, 12.345);
    EXPECT_EQ(t.FrameTimeRingIndex, 1);
}

TEST(FrameTiming, RingIndexWrapsAndMeanFeedsTheFilter) {
    FrameTiming t;
    t.reset(10);
    KalmanInit(t.FrameTimeKalman);
    std::vector<int> seen;
    for (int i = 0; i < 17; ++i) {
        t.addMeasurement(10);
        seen.push_back(t.FrameTimeRingIndex);
    }
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen[14], 15);
    EXPECT_EQ(seen[15], 0);
    EXPECT_EQ(seen[16], 1);
    // Without a reseed the ring mean (one 26 among fifteen 10s) is mixed in.
    FrameTiming u;
    u.reset(10);
    KalmanInit(u.FrameTimeKalman);
    u.FrameTimeKalman.Estimate = 10;
    u.FrameTimeKalman.ErrorCov = 0;
    const double mean = (15 * 10.0 + 26) / 16;
    const double smoothed = (7 * 10.0 + mean) / 8;
    KalmanState k = u.FrameTimeKalman;
    const double expected = std::nearbyint(KalmanStep(k, smoothed, 0.05, 0.005) * 1000) / 1000;
    EXPECT_DOUBLE_EQ(u.addMeasurement(26), expected);
}

TEST(FrameTiming, RoundsHalvesToEven) {
    EXPECT_EQ(RoundTo3(0.0625), 0.062);
    EXPECT_EQ(RoundTo3(0.1875), 0.188);
    EXPECT_EQ(RoundTo3(-0.0625), -0.062);
    EXPECT_EQ(RoundTo3(12.2864), 12.286);
}

TEST(Acceptance, ToleratedMissingBytes) {
    struct Case {
        int32_t got, expected, errLen;
        bool accepted;
    } cases[] = {
        {9899, 10000, 100, false}, {9900, 10000, 100, true}, {9950, 10000, 100, true}, {10000, 10000, 100, true},
        {999, 1000, 0, false},     {1000, 1000, 0, true},
        {49, 100, 150, false},     {50, 100, 150, true},      // more tolerance than bytes: half of them
        {999, 1000, -5, false},    {1000, 1000, -5, true},    // a negative tolerance counts as none
        {5, 1000, 100, false},
    };
    for (const Case &c : cases) {
        const int32_t d = EffectiveTolerance(c.errLen, c.expected);
        EXPECT_EQ(FrameAccepted(c.got, c.expected, d), c.accepted) << c.got << "/" << c.expected << " " << c.errLen;
    }
    EXPECT_EQ(EffectiveTolerance(150, 100), 50);
}

TEST(Trigger, LimitsTruncatedTowardZero) {
    struct Case {
        double value, high, low;
        int code;
    } cases[] = {{1, 1.9, -1.9, 13}, {-1, 1.9, -1.9, 3},  {0, 1.9, -1.9, 0}, {0.99, 1.9, -1.9, 0},
                 {5, 1, -1, 13},     {-5, 1, -1, 3},      {0, 0, 0, 13}};
    for (const Case &c : cases) EXPECT_EQ(TriggerCode(c.value, c.high, c.low, 3), c.code) << c.value;
}

TEST(PlotX, SamplesSpreadOverTheWidth) {
    EXPECT_EQ(PlotSampleX(0, 0, 12.286, 500), 0);
    EXPECT_EQ(PlotSampleX(0, 499, 12.286, 500), 12.286);
    EXPECT_DOUBLE_EQ(PlotSampleX(50, 2, 10, 5), 55);
    EXPECT_EQ(PlotSampleX(7.1, 2, 0.3, 3), 7.1 + 0.3);
    EXPECT_EQ(PlotSampleX(3, 0, 2, 1), 5);   // one sample: no division by zero
}

TEST(Zoom, SpanUnderTheScaleEdit) {
    EXPECT_EQ(ZoomedSpan(12.5, 100, 100, 500), 12.5);
    EXPECT_EQ(ZoomedSpan(100, 300, 100, 500), 50);
    EXPECT_EQ(ZoomedSpan(100, 500, 100, 500), 0.25);
    EXPECT_EQ(ZoomedSpan(100, 50, 100, 100), 5000);   // equal limits count as 1
}

// The statistics of a run that grows at its end and loses values at its
// front agree with a scan of what it holds, whatever the drops cut.
TEST(RunStats, AgreesWithAScanOfTheValuesHeld) {
    RunStats s;
    std::deque<double> held;
    EXPECT_EQ(s.min(), 0);
    EXPECT_EQ(s.mean(), 0);
    auto check = [&](const char *step) {
        ASSERT_EQ(s.count(), int64_t(held.size())) << step;
        if (held.empty()) return;
        EXPECT_EQ(s.min(), *std::min_element(held.begin(), held.end())) << step;
        EXPECT_EQ(s.max(), *std::max_element(held.begin(), held.end())) << step;
        EXPECT_NEAR(s.mean(), std::accumulate(held.begin(), held.end(), 0.0) / double(held.size()), 1e-9) << step;
    };
    auto at = [&held](int64_t i) { return held[size_t(i)]; };
    int next = 0;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i, ++next) {
            // Extremes early in a block and late in one, so drops remove them.
            const double v = (next % 997 == 5) ? -1000.0 - next : (next % 1009 == 3) ? 1000.0 + next : next % 17;
            s.add(v);
            held.push_back(v);
        }
    };
    struct Step {
        int add;
        int64_t drop;
    } steps[] = {
        {10000, 0},      // three blocks and a part
        {0, 3},          // part of the first block
        {0, 4093},       // the rest of it, exactly
        {5000, 6000},    // whole blocks and a part of the next
        {20000, 19999},  // frames that keep the run at about the same size
        {20000, 20000}, {1, 0}, {0, 1000000},   // more than is held: all gone
        {4096, 4095},
    };
    for (const Step &st : steps) {
        add(st.add);
        const int64_t m = std::min<int64_t>(st.drop, int64_t(held.size()));
        for (int64_t i = 0; i < m; ++i) held.pop_front();
        s.dropFront(st.drop, at);
        check(("add " + std::to_string(st.add) + " drop " + std::to_string(st.drop)).c_str());
    }
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.max(), 0);
}

// The plot and the oscilloscope read whole numbers from their edits alike.
TEST(EditValue, WholeNumbersTruncatedAndSaturated) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int64_t whole;
        int32_t whole32;
    } cases[] = {
        {3.7, 3, 3},
        {-3.7, -3, -3},
        {0.0001, 0, 0},
        {4294967296.0, 4294967296LL, std::numeric_limits<int32_t>::max()},
        {-3e9, -3000000000LL, std::numeric_limits<int32_t>::min()},
        {1e19, std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
        {-inf, std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min()},
        {std::nan(""), 0, 0},
    };
    NumEdit e;
    for (const Case &c : cases) {
        EXPECT_EQ(wholeInt64(c.value), c.whole) << c.value;
        e.setValue(c.value);
        if (!std::isfinite(c.value)) continue;   // an edit shows finite numbers only
        EXPECT_EQ(editInt64(&e), c.whole) << c.value;
        EXPECT_EQ(editInt32(&e), c.whole32) << c.value;
    }
}

}  // namespace
