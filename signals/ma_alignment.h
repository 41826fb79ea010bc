// Moving-average crossings and the agreement of two timeframes' averages.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/candles.h"
#include "execution/terminal_types.h"

namespace velmora {

struct SmaCrossings {
    std::vector<bool> bullish;  // the short average went from at or below the long one to above it
    std::vector<bool> bearish;  // from at or above to below
};

// One flag per row of `short_avg`; the first row is never a crossing, nor is a
// row where either average, now or on the row before, is missing.
SmaCrossings detect_sma_crossover(std::span<const double> short_avg, std::span<const double> long_avg);

struct AlignmentResult {
    bool alignment;  // both timeframes' short averages on the same side of their long ones
    bool bullish_crossover;
    bool bearish_crossover;
};

// Bars of (symbol, timeframe, count), or null when there are fewer or none;
// get_candles in the engine.
using CandleFetch = std::function<SeriesPtr(const std::string& symbol, mt5::Timeframe timeframe, int count)>;

// Fetches max(2 × p_long, 100) bars of both timeframes and compares the
// partial-window averages of p_short and p_long closes at their last bars;
// the crossings are those of the short timeframe's last bar. Nothing when data
// is missing or short (p_long + 2 bars on the short timeframe, p_long + 1 on
// the long one), when a period is below 1, or when anything fails.
std::optional<AlignmentResult> check_alignment_and_crossover(const CandleFetch& fetch, const std::string& symbol,
                                                             mt5::Timeframe short_tf, mt5::Timeframe long_tf,
                                                             int p_short, int p_long);

}  // namespace velmora
