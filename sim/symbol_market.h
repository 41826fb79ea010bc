// One symbol's market: its bars of every level and its quotes, built down from
// its top series and cached within bounds.
//
// A generated market moves on through closed time, so the price a symbol
// reopens at has gapped from the one it closed at; but only traded time makes
// quotes and bars. A bar the sessions cover in part is the aggregate of its
// traded children, a bar they do not cover at all does not exist, and in
// closed time the quote is the last one traded, with its own time. A
// replayed file's bars are the truth whatever the sessions say.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "sim/bar_children.h"
#include "sim/instruments.h"
#include "sim/recent_cache.h"
#include "sim/tick_bar.h"
#include "sim/top_series.h"

namespace velmora::sim {

struct QuoteTicks {
    std::int64_t time = 0;
    std::int64_t bid = 0;  // ticks
    int spread = 0;        // points
};

struct MinuteTicks {
    std::int64_t bid_high = 0;
    std::int64_t bid_low = 0;
    int max_spread = 0;
};

class SymbolMarket {
public:
    SymbolMarket(const InstrumentSpec& spec, std::uint64_t seed, TopSeries top);

    // The quote in force at second `t`. Inside a gap of a replayed file that is
    // the last quote before the gap, with its own time.
    std::optional<QuoteTicks> quote(std::int64_t t);
    std::optional<MinuteTicks> minute(std::int64_t minute_start);
    // Up to `count` bars of `level`, oldest first, ending `skip` bars before
    // the newest bar opened at or before `now`; that newest bar holds the
    // quotes up to and including second `now`.
    std::vector<TickBar> rates(int level, std::int64_t now, std::int64_t skip, std::int64_t count);
    std::optional<std::pair<std::int64_t, std::int64_t>> replay_span() const;

private:
    using Bars = RecentCache<std::vector<TickBar>>::Ptr;
    using Quotes = RecentCache<std::vector<QuotePoint>>::Ptr;

    // Bars of levels above a replayed file's timeframe: aggregates of its rows.
    struct Aggregate {
        TickBar bar;
        std::size_t first_row = 0;
        std::size_t end_row = 0;
    };

    void build_aggregates();
    // The generated bar, whatever the sessions say.
    std::optional<TickBar> bar_at(int level, std::int64_t slot);
    Bars children_at(int level, std::int64_t slot);
    Bars children_of(int level, const TickBar& bar);
    Quotes quotes_of(const TickBar& minute);
    TickBar as_of(int level, const TickBar& bar, std::int64_t now);
    TickBar aggregate_as_of(const Aggregate& aggregate, std::int64_t now);
    std::optional<QuoteTicks> carried_quote(std::int64_t t);
    std::vector<TickBar> top_or_coarser_rates(int level, std::int64_t now, std::int64_t skip, std::int64_t count);
    std::vector<TickBar> finer_rates(int level, std::int64_t now, std::int64_t skip, std::int64_t count);

    // Generated bars as traded: the part of `bar` (of `level`) inside the
    // sessions, complete or as of second `now`; nothing when it has no traded minute.
    std::optional<TickBar> traded_of(int level, const TickBar& bar);
    std::optional<TickBar> traded_as_of(int level, const TickBar& bar, std::int64_t now);
    std::optional<QuoteTicks> closed_quote(std::int64_t t);
    std::vector<TickBar> traded_rates(int level, std::int64_t now, std::int64_t skip, std::int64_t count);

    MarketCharacter market_;
    std::uint64_t seed_;
    std::uint64_t symbol_hash_;
    TopSeries top_;
    TradingSessions sessions_;
    std::array<std::vector<Aggregate>, 7> aggregates_;
    // By the parent's level. Two generations of 512 lists of children per level
    // and of 128 minutes of quotes bound a symbol's caches to about 3 MB.
    std::array<RecentCache<std::vector<TickBar>>, 6> children_cache_;
    RecentCache<std::vector<QuotePoint>> quote_cache_{128};
    // Bars the sessions cover in part, by level: a few per week.
    std::array<RecentCache<TickBar>, 6> traded_cache_;
    // Callers mostly step through seconds, so the last minute's quotes are kept at hand.
    std::int64_t last_minute_ = std::numeric_limits<std::int64_t>::min();
    Quotes last_minute_quotes_;
};

}  // namespace velmora::sim
