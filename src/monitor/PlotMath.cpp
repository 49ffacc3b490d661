/*
 * Pure arithmetic behind the plot: a scalar Kalman filter, channel math and bit extraction,
 * rounding, and the frame-time filter, which chains a ring mean, 7/8 exponential smoothing, a
 * Kalman step and rounding to 0.001. It also holds the frame acceptance test, the trigger test,
 * sample X placement and zoomed spans. None of it touches widgets. The only shared state is what
 * callers pass in: a KalmanState or a FrameTiming carries its values from one call to the next.
 */
#include "PlotMath.h"

#include <cfenv>
#include <cmath>

namespace kel {

void KalmanInit(KalmanState &s) {
    s.Estimate = 0;
    s.PrevEstimate = 0;
    s.ErrorCov = 1;
    s.PredCov = 0;
    s.Gain = 0;
}

double KalmanStep(KalmanState &s, double z, double Q, double R) {
    s.PrevEstimate = s.Estimate;
    s.PredCov = s.ErrorCov + Q;
    const double denominator = s.PredCov + R;
    s.Gain = denominator != 0 ? s.PredCov / denominator : 1.0;
    s.Estimate = s.PrevEstimate + (z - s.PrevEstimate) * s.Gain;
    s.ErrorCov = (1 - s.Gain) * s.PredCov;
    return s.Estimate;
}

double ApplyChannelMath(int op, double operand, double x) {
    switch (op) {
    case 1: return x + operand;
    case 2: return x - operand;
    case 3: return x * operand;
    case 4: return operand != 0 ? x / operand : x;
    default: return x;
    }
}

double BitModeValue(double x, int64_t mask, int64_t shift) {
    uint32_t pattern = 0;
    if (std::isfinite(x)) {
        // fmod of the truncated value keeps only the low 32 bits; a negative remainder is shifted
        // up by 2^32. For example, -1 becomes 4294967295, the pattern 0xFFFFFFFF.
        double m = std::fmod(std::trunc(x), 4294967296.0);
        if (m < 0) m += 4294967296.0;
        pattern = uint32_t(m);
    }
    pattern >>= unsigned(shift & 31);
    pattern &= uint32_t(uint64_t(mask) & 0xFFFFFFFFu);
    return double(int32_t(pattern));
}

double RoundTo3(double v) {
    if (!std::isfinite(v)) return v;
    // The current rounding mode is saved and restored, so the caller's floating-point environment
    // is left as it was.
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v * 1000.0) / 1000.0;
    std::fesetround(old);
    return r;
}

void FrameTiming::reset(double ms) {
    FrameTimeMs = ms;
    FrameTimeRing.fill(ms);
    FrameTimeRingIndex = 0;
}

double FrameTiming::addMeasurement(double ms) {
    // The index moves on before the write. Right after reset the first measurement lands in slot
    // 1, and slot 0 keeps the reset value until the ring wraps.
    FrameTimeRingIndex = (FrameTimeRingIndex + 1) % kRing;
    FrameTimeRing[size_t(FrameTimeRingIndex)] = ms;
    double sum = 0;
    for (double v : FrameTimeRing) sum += v;
    double mean = sum / kRing;
    // On a reseed the ring and the filtered time jump straight to this measurement. One odd
    // reading therefore sets the baseline, instead of being averaged against stale values.
    if (FrameTimeReseed) {
        FrameTimeReseed = 0;
        FrameTimeMs = ms;
        FrameTimeRing.fill(ms);
        mean = ms;
    }
    // Example without reseed: ring all 8, a new 16 gives sum 136 and mean 8.5. Then (7 × 8 + 8.5)
    // / 8 = 8.0625 goes into the Kalman step.
    FrameTimeMs = (7 * FrameTimeMs + mean) / 8;
    FrameTimeMs = KalmanStep(FrameTimeKalman, FrameTimeMs, 0.05, 0.005);
    FrameTimeMs = RoundTo3(FrameTimeMs);
    return FrameTimeMs;
}

int32_t EffectiveTolerance(int32_t errLen, int32_t expected) {
    int32_t d = errLen < 0 ? 0 : errLen;
    // Example: errLen 700 with expected 600 gives a tolerance of 300; errLen 10 stays 10.
    if (d > expected) d = expected / 2;
    return d;
}

bool FrameAccepted(int32_t got, int32_t expected, int32_t tolerance) {
    // The 64-bit widening keeps expected minus tolerance from overflowing near the int32 limits.
    return int64_t(got) >= int64_t(expected) - tolerance;
}

int TriggerCode(double value, double high, double low, int channel) {
    // The upper limit is tested first, so a value that meets both limits reports the upper code.
    if (value >= std::trunc(high)) return 10 + channel;
    if (value <= std::trunc(low)) return channel;
    return 0;
}

double PlotSampleX(double offset, int i, double width, int n) {
    // Example: offset 0, width 30, n 4 gives x = 0, 10, 20, 30. The last point is set to offset +
    // width exactly rather than computed.
    if (n <= 1 || i == n - 1) return offset + width;
    return offset + i * width / (n - 1);
}

double ZoomedSpan(double span, double value, double min, double max) {
    double l = max - value;
    if (l == 0) l = 1;
    double d = max - min;
    if (d == 0) d = 1;
    // Example: span 100 with the knob at 200 on a 100..500 range gives l 300, d 400 and a span of
    // 75. At 500, l is 0 and counts as 1, giving 0.25.
    return span * l / d;
}

}  // namespace kel
