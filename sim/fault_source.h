// Chaos for the simulated terminal: a seeded source that, on a given share of
// terminal calls, picks one of the faults that fit the call and counts what it
// picked. The same seed gives the same picks for the same sequence of calls.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/rng.h"

namespace velmora::sim {

// Every fault the chaos mode can inject, in the order its summary lists them.
enum class ChaosFault { Disconnect, NoAnswer, Requote, InvalidStops, MarketClosed, NoTick };
inline constexpr std::size_t CHAOS_FAULT_KINDS = 6;

// "disconnect", "no_answer", "requote", "invalid_stops", "market_closed", "no_tick".
std::string_view chaos_fault_name(ChaosFault fault);

class FaultSource {
public:
    // `rate` is the share of calls that get a fault, from 0 to 1; anything else
    // (NaN included) throws std::invalid_argument.
    FaultSource(double rate, std::uint64_t seed);

    // With probability `rate`, one of `fitting` chosen evenly, counted; nothing
    // otherwise. A call that no fault fits draws nothing, so it leaves the
    // sequence of later picks as it was.
    std::optional<ChaosFault> draw(std::span<const ChaosFault> fitting);

    int count(ChaosFault fault) const;
    // "disconnect=3 no_answer=5 requote=2 invalid_stops=4 market_closed=1 no_tick=2"
    std::string summary() const;

private:
    const double rate_;
    mutable std::mutex mutex_;  // terminal calls come from the runner and from worker tasks
    Rng rng_;
    std::array<int, CHAOS_FAULT_KINDS> counts_{};
};

}  // namespace velmora::sim
