// Two checks entry admission runs on a candidate once its direction is fixed:
// the immediate-profit gate, which refuses entries that would start in a hole,
// and the stacked-momentum test across M1, M5 and M15.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "engine/market_data.h"
#include "execution/side.h"
#include "execution/terminal_types.h"
#include "signals/series_view.h"

namespace velmora {

inline constexpr bool IMMEDIATE_PROFIT_GATE_ENABLED = true;
inline constexpr double MAX_SPREAD_PIPS_IMMEDIATE = 2.5;  // forex spread limit in pips
inline constexpr double SPREAD_ATR_MULT = 0.75;           // the limit grows with the M1 ATR
inline constexpr double EDGE_ATR_MULT = 0.65;             // room to the opposing level, in M1 ATRs
inline constexpr double MIN_EDGE_PIPS_BASE = 1.2;         // floor of that room and of a trigger body
inline constexpr int MICRO_SMA_FAST = 5;                  // spans of the momentum note's averages
inline constexpr int MICRO_SMA_SLOW = 15;

struct GateVerdict {
    bool passed;
    std::string reason;
};

// In order, the first failing check deciding: a usable pip size; a tick with
// a positive spread; the spread within the limit of the instrument class
// (grown to 0.75 × the M1 ATR); at a borderline spread (≥ 90 % of the limit) a
// strong last M1 bar in the trade's direction; at least three M1 bars; and
// room of max(1.2 pips, 0.65 × M1 ATR) to the nearest opposing level of M1 and
// M5 (resistances for a buy, supports for a sell). Weak M1 momentum never
// blocks but is noted in the passing reason. Never throws. The pip size comes
// from the market's symbol record.
GateVerdict immediate_profit_gate(const std::string& symbol, Side direction, const SeriesView& m1, const SeriesView& m5,
                                  std::span<const double> m1_supports, std::span<const double> m1_resistances,
                                  std::span<const double> m5_supports, std::span<const double> m5_resistances,
                                  const std::optional<mt5::Tick>& tick,
                                  const MarketData& market = terminal_market_data());

// At least two of M1, M5 and M15 moved the trade's way over the last four
// bars: the last close strictly above the close of bar −5 for a buy, not above
// it for a sell. A series counts only with six bars or more.
bool _stacked_momentum_ok(const SeriesView& m1, const SeriesView& m5, const SeriesView& m15, Side direction);

}  // namespace velmora
