// Running the strategy table on one series and confirming a candidate against
// the H1 trend and the H1 levels near the price.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "engine/market_data.h"
#include "engine/records.h"
#include "signals/series_view.h"
#include "signals/strategy_table.h"
#include "signals/trend_averages.h"

namespace velmora {

// The series' trendline as the scan hands it to the trendline detectors;
// slope and intercept are missing when the fit had the wrong sign.
struct TrendlineInputs {
    std::string kind;  // "up" or "down"
    std::optional<double> slope;
    std::optional<double> intercept;
};

// Runs every entry of the strategy table on the series, picks the best
// signal, lifts or damps it by the symbol's M1/M5 liquidity and price-action
// score on the market's bars (writing a "[LIQ/PA]" line to the log file), and
// returns it when its confidence reaches MIN_CONFIDENCE. A detector's failure
// reaches the caller. The table is the process's own unless a caller hands
// another.
std::optional<Signal> detect_signals(const SeriesView& s, const std::string& symbol, std::span<const double> supports,
                                     std::span<const double> resistances, const TrendlineInputs& trendline,
                                     const StrategyTable& table = pullback_strategies(),
                                     const MarketData& market = terminal_market_data());

// Checks the signal against the H1 trend and adjusts its confidence for H1
// levels near the last M15 close, for trendline agreement and for sweeps.
// The adjustments stay on `signal` whatever the answer; true when the signal
// is confirmed. Throws std::invalid_argument when H1 carries no averages.
bool confirm_signal_mtf(Signal& signal, const SeriesView& m15, const TrendSeries& h1, std::span<const double> supports,
                        std::span<const double> resistances, const MarketData& market = terminal_market_data());

}  // namespace velmora
