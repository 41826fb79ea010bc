// Symbols whose market is closed rest: they are neither analysed nor traded
// nor managed until a quote newer than the one they closed on arrives.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace velmora {

// A quote this much older than the clock stands: its market has closed.
inline constexpr std::int64_t QUOTE_STANDS_SECONDS = 60;

class MarketRest {
public:
    // True when `symbol` starts to rest now, on a quote of `quote_time`; false
    // when it rested already.
    bool close(const std::string& symbol, std::int64_t quote_time);
    // What the cycle's tick read tells (seconds since the epoch): a quote newer
    // than the resting one reopens the symbol, one that stood too long closes it.
    enum class Change { None, Closed, Reopened };
    Change observe(const std::string& symbol, std::int64_t quote_time, std::int64_t now);
    bool resting(const std::string& symbol) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t> closed_on_;  // symbol → the time of the quote it closed on
};

// The feed lines of a change: "⏸️ XAUUSD: market closed; waiting for the next
// quote" and "▶️ XAUUSD: market open again".
void report_market_change(const std::string& symbol, MarketRest::Change change);

// A terminal's "market closed" answer for `symbol`, whose last quote is of
// `quote_time`: it rests from now, with its feed line if it did not already.
void rest_closed_market(const std::string& symbol, std::int64_t quote_time);

}  // namespace velmora
