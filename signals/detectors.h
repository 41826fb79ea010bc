// The strategy detectors. Each is called as detector(series, symbol, inputs)
// and returns one Signal, priced and named as its strategy says, or nothing:
// the first rule that holds wins. With fewer bars than it reads a detector
// yields nothing, and a comparison with a missing value fails.
#pragma once

#include <optional>
#include <string>

#include "signals/detector.h"

namespace velmora {

// --- Levels: trades at or around support and resistance -------------------

// A level broken by a close within the last six bars and retested by the last
// bar: "Break & Retest BUY"/"SELL" at the level. Needs both level lists.
std::optional<Signal> detect_break_and_retest(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

struct LiquiditySweepOptions {
    double threshold = 0.001;
};
// The previous bar pierced a level by more than the threshold and the last
// close is back on the other side.
std::optional<Signal> detect_liquidity_sweep(const SeriesView& s, const std::string& symbol, const DetectorInputs& in,
                                             const LiquiditySweepOptions& opt = {});

// The last close inside a three-bar gap of the last eleven bars, priced at the
// gap's midpoint.
std::optional<Signal> detect_fair_value_gap(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

// A swing level that failed and is retested from the other side.
std::optional<Signal> detect_breaker_block(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

struct OrderBlockOptions {
    int length = 3;
};
// The range of the last bearish bar before a bullish one, left by the last close.
std::optional<Signal> detect_order_block_zone(const SeriesView& s, const std::string& symbol, const DetectorInputs& in,
                                              const OrderBlockOptions& opt = {});

// --- Pullbacks in a trend --------------------------------------------------

std::optional<Signal> detect_fibonacci_retracement(const SeriesView& s, const std::string& symbol,
                                                   const DetectorInputs& in);
std::optional<Signal> detect_ma_pullback(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);
std::optional<Signal> detect_trendline_pullback(const SeriesView& s, const std::string& symbol,
                                                const DetectorInputs& in);
std::optional<Signal> detect_distribution_pullback(const SeriesView& s, const std::string& symbol,
                                                   const DetectorInputs& in);
std::optional<Signal> detect_accumulation_pullback(const SeriesView& s, const std::string& symbol,
                                                   const DetectorInputs& in);

// --- Breakouts -------------------------------------------------------------

struct BreakoutOptions {
    int window = 5;
    double body_pct = 0.5;
};
std::optional<Signal> detect_breakout(const SeriesView& s, const std::string& symbol, const DetectorInputs& in,
                                      const BreakoutOptions& opt = {});

struct BbSqueezeOptions {
    int period = 20;
    double std_mult = 0.5;
};
std::optional<Signal> detect_bb_squeeze(const SeriesView& s, const std::string& symbol, const DetectorInputs& in,
                                        const BbSqueezeOptions& opt = {});

struct BbBreakoutOptions {
    int period = 20;
    double n_std = 2;
};
std::optional<Signal> detect_bb_breakout(const SeriesView& s, const std::string& symbol, const DetectorInputs& in,
                                         const BbBreakoutOptions& opt = {});

struct KeltnerOptions {
    int period = 20;
    double atr_mult = 1.5;
};
std::optional<Signal> detect_keltner_breakout(const SeriesView& s, const std::string& symbol, const DetectorInputs& in,
                                              const KeltnerOptions& opt = {});

// Needs `df_h1`; the scan does not pass it, so there it yields nothing.
std::optional<Signal> detect_mtf_breakout(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

// --- Momentum and mean reversion -------------------------------------------

std::optional<Signal> detect_stochastic_signal(const SeriesView& s, const std::string& symbol,
                                               const DetectorInputs& in);
std::optional<Signal> detect_ma_crossover(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

struct DivergenceOptions {
    int length = 14;
    std::string kind = "regular";   // or "hidden"
    std::string indicator = "rsi";  // anything else compares the MACD histogram
};
std::optional<Signal> detect_divergence(const SeriesView& s, const std::string& symbol, const DetectorInputs& in,
                                        const DivergenceOptions& opt = {});

// Throws std::invalid_argument for a series without a volume column.
std::optional<Signal> detect_vwap_reversion(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

// The symbol's learned model, when it has one.
std::optional<Signal> detect_ml_signal(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);

// --- Candle shapes and lines -----------------------------------------------

std::optional<Signal> detect_price_action(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);
// Both need the line: `trend_type`, `m` and `b`.
std::optional<Signal> detect_trendline_bounce(const SeriesView& s, const std::string& symbol, const DetectorInputs& in);
std::optional<Signal> detect_trendline_breakout(const SeriesView& s, const std::string& symbol,
                                                const DetectorInputs& in);
// A fast eight-bar double top or bottom, broken by the last close.
std::optional<Signal> detect_double_top_bottom(const SeriesView& s, const std::string& symbol,
                                               const DetectorInputs& in);

}  // namespace velmora
