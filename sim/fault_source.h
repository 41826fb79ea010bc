// Chaos for the simulated terminal: a seeded source that, on a given share of
// terminal calls, picks one of the faults that fit the call and counts what it
// picked. Each pick is drawn from the call itself (its moment, operation,
// symbol and place among the caller's like calls at that moment), not from the
// order in which threads happen to reach the terminal, so the same seed gives
// the same picks for the same calls.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::sim {

// Every fault the chaos mode can inject, in the order its summary lists them.
enum class ChaosFault { Disconnect, NoAnswer, Requote, InvalidStops, MarketClosed, NoTick };
inline constexpr std::size_t CHAOS_FAULT_KINDS = 6;

// "disconnect", "no_answer", "requote", "invalid_stops", "market_closed", "no_tick".
std::string_view chaos_fault_name(ChaosFault fault);

// What tells one terminal call from another.
struct FaultCall {
    std::int64_t moment = 0;     // the clock's time of the call, in its own ticks
    std::string_view operation;  // "order_send", "symbol_info", …
    std::string_view symbol;     // empty for calls about no symbol
    std::uint64_t sequence = 0;  // how many like calls the same caller made before it at that moment
};

class FaultSource {
public:
    // `rate` is the share of calls that get a fault, from 0 to 1; anything else
    // (NaN included) throws std::invalid_argument.
    FaultSource(double rate, std::uint64_t seed);

    // With probability `rate`, one of `fitting` chosen evenly, counted; nothing
    // otherwise, and nothing for a call that no fault fits. The same call with
    // the same fitting faults always gets the same answer.
    std::optional<ChaosFault> draw(const FaultCall& call, std::span<const ChaosFault> fitting);

    // From now on nothing is drawn: for the end of a run, once no call is
    // under way, so that what the run's last moments meet does not hang on
    // which thread gets there first.
    void stop();

    int count(ChaosFault fault) const;
    // "disconnect=3 no_answer=5 requote=2 invalid_stops=4 market_closed=1 no_tick=2"
    std::string summary() const;

private:
    const double rate_;
    const std::uint64_t seed_;
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;  // terminal calls come from the runner and from worker tasks
    std::array<int, CHAOS_FAULT_KINDS> counts_{};
};

}  // namespace velmora::sim
