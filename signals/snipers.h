// The two sniper entries. Rather than look for one pattern, each counts
// independent confirmations on its series (points), settles the direction by
// a vote of the directional ones, and turns the count into a confidence. The
// signal is priced at the last close; its info lists the confirmations found,
// joined by " + " in the order they were found.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/market_data.h"
#include "engine/records.h"
#include "signals/series_view.h"

namespace velmora {

// The keyword inputs of the M15 sniper. An empty series stands for none.
struct SniperInputs {
    std::vector<double> supports;     // H1 levels
    std::vector<double> resistances;  // H1 levels
    SeriesView df_h1;
    SeriesView df_h4;
    double min_confidence = 0.65;
    double sr_threshold = 0.001;  // relative distance that counts as "near" a level
    int volume_window = 50;
};

// On M15 (30 bars at least) with H1 levels and the H1/H4 trend: Fair Value
// Gap, Liquidity Sweep, a nearby level, Price Action, a volume spike, agreeing
// H1/H4 trends and Divergence each add a point; two points are needed.
// "Sniper Entry BUY"/"SELL", confidence 0.65 + 0.05 per point beyond two,
// + 0.1 for agreeing trends and + 0.05 for a volume spike, at most 0.95.
// Throws std::invalid_argument for a series without a volume column.
std::optional<Signal> detect_sniper_entry(const SeriesView& m15, const std::string& symbol, const SniperInputs& in);

// The keyword inputs of the M1 sniper. An empty series stands for none.
struct M1SniperInputs {
    SeriesView df_m5;
    SeriesView df_h1;
    std::vector<double> supports;     // M1 levels
    std::vector<double> resistances;  // M1 levels
    double min_confidence = 0.6;
    double sr_threshold = 0.0008;
};

// On M1 (40 bars at least), behind a spread gate read from the market's tick,
// a volatility gate and a session filter at the market's time: the short averages, structure
// breaks, Break & Retest, sweeps and gaps, a nearby level, RSI/MACD momentum
// and a volume spike add points; averages, breaks and sweeps/gaps vote the
// direction (a tie gives nothing). "M1 Sniper Entry BUY"/"SELL", confidence
// 0.65 + 0.05 per point beyond three, plus bonuses for agreeing M5 and H1
// averages, at most 0.96. Throws std::invalid_argument for a series without a
// volume column.
std::optional<Signal> detect_m1_sniper_entry(const SeriesView& m1, const std::string& symbol, const M1SniperInputs& in,
                                             const MarketData& market = terminal_market_data());

// Shared by both snipers.

// The last tick volume above 1.5 × the mean of the last `window` volumes, the
// last one included (all of them when there are fewer); never with a mean of 0.
bool volume_spike(const SeriesView& s, int window);

// `price` within `threshold` of a level, relative to the level
// (|price − level| / level < threshold); supports are tested first.
bool near_level(double price, std::span<const double> supports, std::span<const double> resistances, double threshold);

}  // namespace velmora
