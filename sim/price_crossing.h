// When the bid of a simulated market first reaches a level above or below it:
// what triggers resting orders. Whole hours and minutes whose range stays
// between the levels are skipped, so a long stretch costs a few bars rather
// than a quote per second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/market.h"

namespace velmora::sim {

struct Crossing {
    std::int64_t second = 0;
    bool above = false;  // the bid reached `above`; else it fell to `below`
    double bid = 0;
};

// The first second in [from, to] whose bid is at or above `above` or at or
// below `below`; nothing when there is none (or no market there).
std::optional<Crossing> first_crossing(const Market& market, const std::string& symbol, std::int64_t from,
                                       std::int64_t to, double above, double below);

}  // namespace velmora::sim
