// Arithmetic that the order routines share: the high-volatility tests, the
// cash risk and the stop distance it gives, the broker's minimum distance and
// stops on the tick grid.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "engine/bot_host.h"
#include "execution/side.h"
#include "execution/terminal_types.h"
#include "signals/series_view.h"

namespace velmora {

// In pips: the risk distance when the cash risk gives none is at least this.
inline constexpr double FALLBACK_RISK_PIPS = 4;
// The protective stop's ATR: the 14-period ATR of this many M15 bars.
inline constexpr int PROTECTIVE_ATR_BARS = 40;

// `upper_name` is one of HIGH_VOL_SYMBOLS, exactly.
bool listed_high_volatility(const std::string& upper_name);

// The cash-risk rule of high volatility, for the fixed risk floor: the symbol
// name without one trailing "m" or "M", upper-cased, is in HIGH_VOL_SYMBOLS,
// contains "BTC" or is "XAUUSD".
bool high_volatility_for_cash_risk(const std::string& symbol);

// The stop distance high-volatility symbols get at least: 1.5 times the
// M15 ATR; 0 for other symbols. Wider than the cash-risk rule: every name
// beginning with "XAU" counts, so gold under any broker suffix or against any
// currency gets it.
double high_volatility_stop_floor(const std::string& symbol, double m15_atr);

struct StopSetting {
    std::string mode;  // lower case; anything but "pips", "atr" and "percent" is the cash-risk rule
    double value;
};

// The stop the protective stop places for a symbol: the desktop's
// `sl_per_symbol` entry, or the web preset record when that entry is empty.
// The mode is lower-cased whichever map it comes from; a value of the wrong
// type, like any other unreadable entry, falls back to the cash-risk rule at 2 %.
StopSetting protective_stop_setting(const nlohmann::json& doc, const std::string& symbol);

// `stops.percent` of the host's advanced settings: the share of equity an
// order may lose, in percent; 2.0 without a host or document, or when the
// setting cannot be read.
double stop_percent(const BotHost* host);

// The cash an order may lose: max(0, equity × stop percent ÷ 100), and for
// the symbols of the cash-risk high-volatility rule at least
// HIGH_VOL_FIXED_RISK_USD in the account currency, so that they get room.
double cash_risk(const std::string& symbol, double equity, double stop_percent);

// The price distance over which `volume` lots gain or lose `money` in the
// account currency: money ÷ (tick value × volume) × tick size, the tick value
// being what one tick is worth per lot in that currency. Nothing when the
// record lacks the tick value or size, or the volume is not above 0.
std::optional<double> money_distance(double money, const mt5::SymbolInfo& info, double volume);

// The price distance at which `volume` lots lose `cash_risk`: money_distance,
// and only when the record lacks the tick value or size, cash risk ÷ (pip ×
// contract × volume) × pip (a distance in the quote currency, right only for
// symbols quoted in the account currency); 0 when neither can be worked out.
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

// Where a position's stop may go now that the market is at `exit` (bid for a
// buy, ask for a sell): `stop` itself when it keeps the broker's minimum
// distance from that price, else that minimum distance from the price on the
// grid, away from it. Nothing when the price has already crossed `stop`.
std::optional<double> stop_clear_of_price(Side side, double stop, double exit, double min_distance, double step);

// A target at least the broker's minimum distance beyond `exit` in the
// position's favour, moved outward onto the grid when it is closer.
double target_clear_of_price(Side side, double target, double exit, double min_distance, double step);

// Last value of the 14-period Wilder ATR of `s`; 0 for an empty series, a
// value that is not a number, or any error.
double last_atr_value(const SeriesView& s);

// last_atr_value of the newest `count` bars of a timeframe; 0 when the
// series is missing.
double latest_atr(const std::string& symbol, mt5::Timeframe timeframe, int count);

}  // namespace velmora
