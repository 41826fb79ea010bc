// The deepest fall of a curve (a balance or an equity over time) below its
// running peak, with when it began, bottomed and was made good again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

struct CurvePoint {
    std::int64_t time = 0;  // seconds since the epoch
    double value = 0;
};

struct Drawdown {
    double amount = 0;   // peak minus bottom; 0 when the curve never fell
    double percent = 0;  // of the peak
    // The last point at the peak before the bottom, the bottom, and the first
    // point back at or above the peak (none when the curve ended below it).
    std::optional<std::int64_t> start, bottom, end;
    // From the start to the end, or to `span_end` when the curve never came back.
    std::int64_t duration_seconds = 0;
};

// `curve` in time order; of several falls of the same depth, the first.
Drawdown deepest_drawdown(const std::vector<CurvePoint>& curve, std::int64_t span_end);

}  // namespace velmora
