#pragma once
// Whole numbers read from the numeric edits of the plot and the oscilloscope:
// the edit's value truncated toward zero, NaN as 0, and values beyond the
// target type saturated at its limits.

#include "Widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kel {

inline int64_t wholeInt64(double value) {
    const double v = std::trunc(value);
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return int64_t(v);
}

inline int64_t editInt64(const NumEdit *e) { return wholeInt64(e->value()); }

inline int32_t editInt32(const NumEdit *e) {
    return int32_t(std::clamp<int64_t>(editInt64(e), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace kel
