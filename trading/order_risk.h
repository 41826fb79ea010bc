// Arithmetic that the order routines share: the high-volatility test, the
// stop distance from a cash risk, the broker's minimum distance and stops on
// the tick grid.
#pragma once

#include <optional>
#include <string>

#include "execution/side.h"
#include "execution/terminal_types.h"
#include "signals/series_view.h"

namespace velmora {

// The symbol name without one trailing "m" or "M", upper-cased, is in
// HIGH_VOL_SYMBOLS, contains "BTC" or is "XAUUSD".
bool is_high_volatility_symbol(const std::string& symbol);

// The price distance at which `volume` lots lose `cash_risk`: cash risk ÷
// (pip × contract × volume) × pip when that product is positive, else cash
// risk ÷ (tick value × volume) × tick size when those are positive, else 0.
double cash_risk_distance(double cash_risk, double pip, const mt5::SymbolInfo& info, double volume);

// The symbol's record, or one whose numbers are all 0 when the terminal has
// none, so that each missing field takes the fallback its reader gives for 0.
mt5::SymbolInfo record_or_zero(const std::optional<mt5::SymbolInfo>& info);

// max(stops level, freeze level) × point; `point` stands in when the record
// has none.
double broker_min_distance(const mt5::SymbolInfo& info, double point);

// A stop `distance` away from `entry` on the far side for the position's
// direction, rounded outward onto the grid of `step`.
double stop_on_tick_grid(Side side, double entry, double distance, double step);

// Last value of the 14-period Wilder ATR of `s`; 0 for an empty series, a
// value that is not a number, or any error.
double last_atr_value(const SeriesView& s);

// last_atr_value of the newest `count` bars of a timeframe; 0 when the
// series is missing.
double latest_atr(const std::string& symbol, mt5::Timeframe timeframe, int count);

}  // namespace velmora
