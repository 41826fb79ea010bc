// What every strategy detector shares: its inputs, its signature and the way
// it stamps the signal it proposes.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "engine/records.h"
#include "signals/series_view.h"

namespace velmora {

// The keyword inputs a caller may hand a detector. A detector ignores what it
// does not read, and yields nothing when something it needs is absent.
struct DetectorInputs {
    // Level lists of the level finder; absent and empty are different things
    // (Break & Retest needs both lists present, even if empty).
    std::optional<std::span<const double>> supports;
    std::optional<std::span<const double>> resistances;
    // The trendline of this same series, for the two trendline entries.
    std::optional<std::string> trend_type;  // "up" or "down"
    std::optional<double> m;                // slope per bar
    std::optional<double> b;                // value at row 0
    // A higher-timeframe series, for MTF Breakout.
    std::optional<SeriesView> df_h1;
};

// A detector looks at one series of one symbol and proposes at most one trade.
using Detector = std::optional<Signal> (*)(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

// A signal stamped with the engine's clock (the system clock when no engine
// is installed, as in the analysis tool); the direction follows the name.
Signal make_signal(std::string strategy, double price, double confidence, std::string info = "");

// Row of bar −k, the k-th bar from the end: bar −1 is the bar still forming.
inline std::size_t back(const SeriesView& s, std::size_t k)
{
    return s.size() - k;
}

inline double body(const SeriesView& s, std::size_t i)
{
    return std::fabs(s.close[i] - s.open[i]);
}
inline double range(const SeriesView& s, std::size_t i)
{
    return s.high[i] - s.low[i];
}
inline bool bullish(const SeriesView& s, std::size_t i)
{
    return s.close[i] > s.open[i];
}
inline bool bearish(const SeriesView& s, std::size_t i)
{
    return s.close[i] < s.open[i];
}
// The bar's range holds the level.
inline bool touches(const SeriesView& s, std::size_t i, double level)
{
    return s.low[i] <= level && level <= s.high[i];
}

}  // namespace velmora
