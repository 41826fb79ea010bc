// A simulated market: deterministic price paths per symbol, quotes with a
// varying spread, and bars of all seven timeframes that agree with each other
// and with the quotes.
//
// Bars are generated top down. Weekly bars come from a sequential process
// (trending and ranging stretches, changing volatility, drift back toward the
// instrument's reference price) that starts on the first week of 2000. Each bar's
// children (W1 → 7 D1 → 6 H4 → 4 H1 → 4 M15 → 3 M5 → 5 M1 → 60 one-second
// quotes) are drawn from a seeded generator keyed by (seed, symbol, timeframe,
// bar index) and fitted so that they open at the parent's open, close at its
// close and reach exactly its high and low. So every bar is the aggregate of
// the bars below it, down to the quotes, and anything evicted from the caches
// is regenerated identically.
//
// A symbol can instead replay bars from a CSV file: inside the file's span its
// bars are the truth (higher timeframes aggregate them, lower ones are generated
// inside them); outside it there are neither bars nor quotes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "execution/terminal_types.h"
#include "sim/instruments.h"

namespace velmora::sim {

struct Quote {
    std::int64_t time = 0;  // seconds since the epoch
    double bid = 0;
    double ask = 0;
    int spread = 0;  // points
};

// Extremes of the bid and of the spread over one minute, so that callers can
// skip minutes in which no stop can have been touched.
struct MinuteRange {
    double bid_high = 0;
    double bid_low = 0;
    int max_spread = 0;
};

class Market {
public:
    Market(std::vector<InstrumentSpec> instruments, std::uint64_t seed);
    ~Market();
    Market(const Market&) = delete;
    Market& operator=(const Market&) = delete;

    std::uint64_t seed() const;
    const std::vector<InstrumentSpec>& instruments() const { return instruments_; }
    const InstrumentSpec* instrument(const std::string& symbol) const;

    // Replace a symbol's generated market by the bars of a CSV file with a
    // header naming at least time,open,high,low,close (time in epoch seconds or
    // "YYYY-MM-DD HH:MM:SS" UTC), optionally tick_volume,spread,real_volume.
    // Bars must be of one timeframe and in time order. Throws std::runtime_error
    // with a one-line message naming the file and line on bad input.
    void replay_csv(const std::string& symbol, const std::string& path);
    // The first and last bar open times of a replayed symbol.
    std::optional<std::pair<std::int64_t, std::int64_t>> replay_span(const std::string& symbol) const;

    // The quote in force at second `t`; nothing for an unknown symbol or a time
    // without market data.
    std::optional<Quote> quote(const std::string& symbol, std::int64_t t) const;

    // Bid and spread extremes of the minute that starts at `minute_start`.
    std::optional<MinuteRange> minute_range(const std::string& symbol, std::int64_t minute_start) const;

    // `count` bars ending `start_pos` bars before the one forming at `now`,
    // oldest first. The forming bar holds the quotes up to and including second
    // `now`. Fewer bars where history runs out; nothing for an unknown symbol.
    std::optional<std::vector<mt5::Rate>> rates(const std::string& symbol, mt5::Timeframe tf, std::int64_t now,
                                                int start_pos, int count) const;

private:
    struct Impl;
    std::vector<InstrumentSpec> instruments_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::sim
