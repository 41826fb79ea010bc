#include "signals/trendline.h"

#include <span>
#include <stdexcept>

namespace velmora {
namespace {

// Least squares on x = first … first + y.size() − 1. The x values are centred
// on their mean before multiplying, so rows in the millions lose no precision.
TrendLine fit_line(std::span<const double> y, std::size_t first)
{
    const auto count = static_cast<double>(y.size());
    const double x_mean = static_cast<double>(first) + (count - 1) / 2;
    double y_mean = 0;
    for (const double v : y) y_mean += v;
    y_mean /= count;
    double cross = 0;
    double spread = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        const double dx = static_cast<double>(first + k) - x_mean;
        cross += dx * (y[k] - y_mean);
        spread += dx * dx;
    }
    const double slope = cross / spread;
    return {slope, y_mean - slope * x_mean};
}

}  // namespace

std::optional<TrendLine> detect_trendline(const SeriesView& s, std::string_view kind, int lookback)
{
    if (lookback < 2) throw std::invalid_argument("detect_trendline: look-back under 2");
    const auto window = static_cast<std::size_t>(lookback);
    if (s.size() < window) return std::nullopt;
    const bool up = kind == "up";
    if (!up && kind != "down") return std::nullopt;

    const std::size_t first = s.size() - window;
    const auto prices = (up ? s.low : s.high).subspan(first, window);
    const TrendLine line = fit_line(prices, first);
    // NaN slopes fail both tests.
    if (up ? line.slope > 0 : line.slope < 0) return line;
    return std::nullopt;
}

}  // namespace velmora
