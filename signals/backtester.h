// Replaying one strategy detector bar by bar over a series: one position at a
// time, a fixed stop and target in pips, and the liquidity/price-action entry
// filter of signal collection. Everything is priced as "EURUSD" (pip 0.0001),
// whatever symbol supplied the bars.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/tunables.h"
#include "execution/side.h"
#include "signals/detector.h"
#include "signals/series_view.h"

namespace velmora {

// The symbol every bar is priced as and whose learned model "ML Signal" asks.
inline constexpr const char* BACKTEST_SYMBOL = "EURUSD";

struct TradeResult {
    double profit = 0;  // pip-lots: price distance / 0.0001 × lot
    std::string type;   // "SL" or "TP"
    // Where and how the trade ran, for listing it.
    Side side = Side::Buy;
    std::size_t entry_bar = 0;
    std::size_t exit_bar = 0;
    double entry = 0;
    double stop = 0;
    double target = 0;
    double exit = 0;
};

struct BacktestOptions {
    double lot_size = 0.1;
    double risk_pips = 2;
    double rr_ratio = 3.0;
    double spread = 0.0001;
    // The liquidity/price-action entry filter, on while its configuration is enabled.
    bool entry_filter = LIQ_PA_CONFIG.enabled;
};

// For each bar i from the second on, the detector sees the prefix of bars
// 0..i (a view, no copy) with the symbol "EURUSD" and no other input. A
// signal with no position open enters at the close ± spread, when its name
// has a side and the entry filter lets it through; an open position ignores
// signals and is checked on every later bar, the stop before the target, so a
// bar reaching both is a loss. Trades in the order they closed; one still open
// at the end is left out. What the detector throws reaches the caller.
std::vector<TradeResult> backtest_strategy(const SeriesView& s, Detector detector, const BacktestOptions& options = {});

// Whether the liquidity/price-action filter lets an entry in direction `side`
// through on this prefix: the side's score reaches the threshold (0.5, +0.02
// for a quiet ATR of ≤ 2 pips, −0.02 for ≥ 12), or liquidity was swept or
// structure broke its way. A failure inside the filter lets it through.
bool backtest_entry_allowed(const SeriesView& prefix, Side side);

// The result as the backtest window shows it: "Trades: {n}", "Win Rate:
// {rate:.2%}" (trades with profit > 0) and "Total Profit: {total:.2f}" on
// three lines, or "No trades executed".
std::string backtest_summary(const std::vector<TradeResult>& trades);

}  // namespace velmora
