#pragma once
// The arithmetic of the real-time plot, free of widgets: the scalar Kalman
// filter, the channel arithmetic and bit mode, the frame-time filter, the
// acceptance of a short sample stream, the trigger test, the X placement of
// the samples of a frame and the zoomed span of an axis.

#include <array>
#include <cstdint>

namespace kel {

// Run modes of the plot.
enum PlotTriggerMode : int32_t { pmStopped = 0, pmSingle = 1, pmNormal = 2, pmAuto = 3 };

// A scalar Kalman filter (all zero until KalmanInit).
struct KalmanState {
    double Estimate = 0;
    double PrevEstimate = 0;
    double ErrorCov = 0;
    double PredCov = 0;
    double Gain = 0;
};

// 0, 0, 1, 0, 0.
void KalmanInit(KalmanState &s);
// One step with measurement z, process noise Q and measurement noise R;
// returns the new estimate. When the predicted covariance plus R is 0 the
// gain is taken as 1 (the estimate follows the measurement).
double KalmanStep(KalmanState &s, double z, double Q, double R);

// Operator index of the arithmetic combo: 0 none (or -1), 1 add, 2 subtract,
// 3 multiply, 4 divide (a divisor of 0 leaves x unchanged).
double ApplyChannelMath(int op, double operand, double x);

// Bit mode: x truncated toward zero to a 32-bit pattern (values outside the
// 32-bit range wrap modulo 2^32; NaN and infinities give 0), shifted right
// without sign by shift mod 32, ANDed with the low 32 bits of mask, read as a
// signed 32-bit number.
double BitModeValue(double x, int64_t mask, int64_t shift);

// Nearest multiple of 0.001, halves to even.
double RoundTo3(double v);

// The filtered duration of one frame exchange.
struct FrameTiming {
    static constexpr int kRing = 16;
    double FrameTimeMs = 0;
    std::array<double, kRing> FrameTimeRing{};
    int32_t FrameTimeRingIndex = 0;
    uint8_t FrameTimeReseed = 0;
    KalmanState FrameTimeKalman;

    // All ring entries and the filtered time := ms, index 0.
    void reset(double ms);
    // Adds one measured exchange duration; returns the new FrameTimeMs.
    double addMeasurement(double ms);
};

// Tolerated missing bytes: the edit's value (below 0 counts as 0), halved
// expected bytes when it exceeds them.
int32_t EffectiveTolerance(int32_t errLen, int32_t expected);
// A stream of `got` bytes is a frame when at most `tolerance` bytes are missing.
bool FrameAccepted(int32_t got, int32_t expected, int32_t tolerance);

// Trigger code of a decoded value for channel c (1..4): 10 + c when the value
// reaches the upper limit, c when it reaches the lower one, 0 otherwise. The
// limits are truncated toward zero first.
int TriggerCode(double value, double high, double low, int channel);

// X of sample i of n spread over [offset, offset + width], the last sample at
// offset + width (a single sample sits there too).
double PlotSampleX(double offset, int i, double width, int n);

// An axis span under a zoom edit: span x (max - value) / (max - min), where a
// zero (max - value) counts as 1 and a zero (max - min) as 1.
double ZoomedSpan(double span, double value, double min, double max);

}  // namespace kel
