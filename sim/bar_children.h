// Splitting a bar into the bars of the level below it, or an M1 bar into its
// sixty one-second quotes, so that the parent is exactly their aggregate.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/rng.h"
#include "sim/tick_bar.h"

namespace velmora::sim {

// What the generator needs to know of an instrument.
struct MarketCharacter {
    double weekly_volatility = 0.012;  // typical weekly move as a fraction of price
    int typical_spread = 10;           // points
};

// The children of `parent`, a bar of `level` (W1 … M5): the first opens at the
// parent's open, the last closes at its close, each opens at the previous
// one's close, their highest high and lowest low are the parent's, their tick
// and real volumes add up to the parent's and their smallest spread is its spread.
std::vector<TickBar> split_bar(const TickBar& parent, int level, const MarketCharacter& market, Rng& rng);

// The quotes of seconds 0…59 of an M1 bar: the first bid is its open, the last
// its close, the highest and lowest are its high and low, and the smallest
// spread is its spread.
std::vector<QuotePoint> split_minute(const TickBar& minute, const MarketCharacter& market, Rng& rng);

// The range a bar of `level` typically spans at `price` ticks.
double typical_range(int level, double price, const MarketCharacter& market);

// Splits `total` among parts in proportion to positive `weights`, in whole units that add up exactly.
std::vector<std::int64_t> split_total(std::int64_t total, const std::vector<double>& weights);

}  // namespace velmora::sim
