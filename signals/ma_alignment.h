// Moving-average crossings and the agreement of two timeframes' averages.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/market_data.h"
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

// Reads max(2 × p_long, 100) bars of both timeframes from the market and
// compares the partial-window averages of p_short and p_long closes at their
// last bars; the crossings are those of the short timeframe's last bar.
// Nothing when data is missing or short (p_long + 2 bars on the short
// timeframe, p_long + 1 on the long one), when a period is below 1, or when
// anything fails.
std::optional<AlignmentResult> check_alignment_and_crossover(const MarketData& market, const std::string& symbol,
                                                             mt5::Timeframe short_tf, mt5::Timeframe long_tf,
                                                             int p_short, int p_long);

}  // namespace velmora
