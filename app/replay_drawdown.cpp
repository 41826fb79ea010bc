#include "app/replay_drawdown.h"

namespace velmora {

Drawdown deepest_drawdown(const std::vector<CurvePoint>& curve, std::int64_t span_end)
{
    Drawdown d;
    if (curve.empty()) return d;
    double peak = curve.front().value, deepest_peak = peak;
    std::int64_t peak_time = curve.front().time;
    std::size_t bottom = 0;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const CurvePoint& p = curve[i];
        if (p.value >= peak) {
            peak = p.value;
            peak_time = p.time;
        }
        if (peak - p.value > d.amount) {
            d.amount = peak - p.value;
            d.percent = peak > 0 ? 100 * d.amount / peak : 0;
            d.start = peak_time;
            d.bottom = p.time;
            deepest_peak = peak;
            bottom = i;
        }
    }
    if (!d.start) return d;
    for (std::size_t i = bottom + 1; i < curve.size() && !d.end; ++i)
        if (curve[i].value >= deepest_peak) d.end = curve[i].time;
    d.duration_seconds = d.end.value_or(span_end) - *d.start;
    return d;
}

}  // namespace velmora
