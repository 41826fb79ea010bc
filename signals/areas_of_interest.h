// Areas of interest around price: floor pivots of the previous bar, swing
// levels, their merge into clusters across timeframes, and round-number
// levels of the instrument.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/market_data.h"
#include "signals/series_view.h"

namespace velmora {

// A named price: "support" or "resistance" for swing levels, the pivot names
// ("pivot", "S1", "S2", "R1", "R2") for floor pivots.
struct Level {
    std::string kind;
    double price;
    bool operator==(const Level&) const = default;
};

// Classic floor pivots of the previous bar (bar −2; the last bar is still
// forming): P = (H + L + C) / 3, S1 = 2P − H, R1 = 2P − L, S2 = P − (R1 − S1),
// R2 = P + (R1 − S1). Returned in the order pivot, S1, S2, R1, R2. Throws
// std::out_of_range for a series of fewer than 2 bars.
std::vector<Level> calculate_pivots(const SeriesView& s);

// Swing levels of bars window … size − window − 1: a bar whose high is the
// highest of the bars within `window` either side gives ("resistance", high),
// one whose low is the lowest gives ("support", low); bar order, resistance
// first when a bar gives both.
std::vector<Level> find_swing_levels(const SeriesView& s, int window = 5);

// Merges levels lying within `tol` (absolute, in price) of a cluster's running
// mean: sorted by price (ties keep their input order), walked upward, a level
// more than `tol` above the current cluster's mean opens a new one. A cluster
// keeps the kind of its lowest level; one (kind, mean) per cluster, ascending.
// Levels without a price (NaN) are dropped: they belong to no cluster.
std::vector<Level> cluster_levels(const std::vector<Level>& levels, double tol = 0.0005);

// Floor pivots of H4 then D1, swing levels of M15 (window 3) then H1 (window
// 5), clustered with tol = 0.002 × the last M15 close. All four of "M15",
// "H1", "H4", "D1" are required: a missing or too short one throws
// std::out_of_range.
std::vector<Level> get_dynamic_sr_zones(const std::map<std::string, SeriesView>& feeds);

// Round-number levels around `price`: step = 1000 points; k = price / step
// rounded half to even; step × (k + i) for i = −num_levels … num_levels,
// each rounded to the symbol's digits, ascending. Empty when the market has
// no record of the symbol or cannot say, when its point is not positive, or
// when the price is not a number.
std::vector<double> get_psych_levels(const std::string& symbol, double price, int num_levels = 5,
                                     const MarketData& market = terminal_market_data());

}  // namespace velmora
