/*
 * Builds bars of any level and second-by-second quotes on demand, splitting the bars of one top
 * series down to minutes and each minute into quotes. A lookup climbs from level to level until it
 * meets a cached list or the top row, then splits downwards with random numbers keyed by seed,
 * symbol, level and slot, so a list dropped from a cache can be drawn again. Generated series are
 * filtered through the trading sessions; replayed files follow their own rows and gaps. Caches are
 * keyed by slot alone, so only complete bars may be split, and a bar still forming is worked out
 * anew.
 */
#include "sim/symbol_market.h"

#include <algorithm>

#include "sim/bar_levels.h"
#include "sim/rng.h"

namespace velmora::sim {

// The aggregates are built in the body because they read top_, which must have taken over the
// series first. Once is enough: a replayed file's rows do not change afterwards.
SymbolMarket::SymbolMarket(const InstrumentSpec& spec, std::uint64_t seed, TopSeries top)
    : market_{spec.weekly_volatility, spec.typical_spread},
      seed_(seed),
      symbol_hash_(hash_name(spec.name)),
      top_(std::move(top)),
      sessions_(spec.sessions)
{
    build_aggregates();
}

void SymbolMarket::build_aggregates()
{
    const auto& rows = top_.rows();
    for (int level = 0; level < top_.level(); ++level) {
        auto& out = aggregates_[level];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::int64_t slot = slot_of(level, rows[i].time);
            // Rows come in time order, so a row can only belong to the newest aggregate or start a
            // new one. Slots missing from the file get no aggregate.
            if (!out.empty() && slot_of(level, out.back().bar.time) == slot) {
                extend(out.back().bar, rows[i]);
                out.back().end_row = i + 1;
                continue;
            }
            Aggregate a{rows[i], i, i + 1};
            a.bar.time = slot_time(level, slot);
            out.push_back(a);
        }
    }
}

// Calls itself through children_at, one level coarser each time, and ends at the top series. A
// time in a gap of the top series has no row there, so the empty result passes down to every level
// below it.
std::optional<TickBar> SymbolMarket::bar_at(int level, std::int64_t slot)
{
    const std::int64_t t = slot_time(level, slot);
    if (level == top_.level()) {
        const auto i = top_.row_containing(t);
        if (!i) return std::nullopt;
        return top_.row(*i);
    }
    const int up = level - 1;
    const std::int64_t parent = slot_of(up, t);
    const Bars kids = children_at(up, parent);
    if (!kids) return std::nullopt;
    // Children lie in slot order without gaps, so the offset from the parent's first child is the
    // index: with a first child in slot 240, slot 243 is element 3.
    return (*kids)[static_cast<std::size_t>(slot - slot_of(level, slot_time(up, parent)))];
}

SymbolMarket::Bars SymbolMarket::children_at(int level, std::int64_t slot)
{
    if (Bars hit = children_cache_[level].find(slot)) return hit;
    const auto parent = bar_at(level, slot);
    if (!parent) return nullptr;
    return children_of(level, *parent);
}

// `bar` must be the complete bar of its slot. A list split from a bar cut short at some `now`
// would be stored under the same key and served to later callers as the finished one.
SymbolMarket::Bars SymbolMarket::children_of(int level, const TickBar& bar)
{
    const std::int64_t slot = slot_of(level, bar.time);
    if (Bars hit = children_cache_[level].find(slot)) return hit;
    Rng rng(stream_key(seed_, symbol_hash_, level, slot));
    auto kids = std::make_shared<const std::vector<TickBar>>(split_bar(bar, level, market_, rng));
    children_cache_[level].insert(slot, kids);
    return kids;
}

SymbolMarket::Quotes SymbolMarket::quotes_of(const TickBar& minute)
{
    const std::int64_t slot = slot_of(kLevelM1, minute.time);
    if (Quotes hit = quote_cache_.find(slot)) return hit;
    Rng rng(stream_key(seed_, symbol_hash_, kLevelM1, slot));
    auto quotes = std::make_shared<const std::vector<QuotePoint>>(split_minute(minute, market_, rng));
    quote_cache_.insert(slot, quotes);
    return quotes;
}

// Needs `now` at or after the bar's open. A bar is complete from its last second on: a minute
// opening at 600 is returned whole from 659.
TickBar SymbolMarket::as_of(int level, const TickBar& bar, std::int64_t now)
{
    if (now >= bar.time + kLevelSeconds[level] - 1) return bar;
    if (level == kLevelM1) {
        const Quotes quotes = quotes_of(bar);
        const auto seconds = static_cast<std::size_t>(now - bar.time) + 1;
        TickBar out = bar;
        // The finished bar's extremes and spread may come from seconds after `now`, so they are
        // gathered again from the first quote on. The open is already known and stays.
        out.high = out.low = (*quotes)[0].bid;
        out.spread = (*quotes)[0].spread;
        for (std::size_t i = 0; i < seconds; ++i) {
            out.high = std::max(out.high, (*quotes)[i].bid);
            out.low = std::min(out.low, (*quotes)[i].bid);
            out.spread = std::min(out.spread, (*quotes)[i].spread);
        }
        out.close = (*quotes)[seconds - 1].bid;
        // Volume accrues evenly through the minute and is whole at its last second.
        out.tick_volume = bar.tick_volume * static_cast<std::int64_t>(seconds) / 60;
        out.real_volume = bar.real_volume * static_cast<std::int64_t>(seconds) / 60;
        return out;
    }
    const Bars kids = children_of(level, bar);
    // Children before `current` are finished and join whole; only the current one is cut, so the
    // work goes down a single branch. With children of 300 seconds and `now` 700 seconds in,
    // children 0 and 1 are whole and child 2 is cut at its offset 100.
    const auto current = static_cast<std::size_t>((now - bar.time) / kLevelSeconds[level + 1]);
    TickBar out = current == 0 ? as_of(level + 1, (*kids)[0], now) : (*kids)[0];
    for (std::size_t i = 1; i < current; ++i) extend(out, (*kids)[i]);
    if (current > 0) extend(out, as_of(level + 1, (*kids)[current], now));
    out.time = bar.time;
    return out;
}

// Rows that ended before `now` come back from as_of unchanged, so only the last one is really cut.
// The caller picks an aggregate whose first row has opened, otherwise `out` would stay an empty
// bar.
TickBar SymbolMarket::aggregate_as_of(const Aggregate& aggregate, std::int64_t now)
{
    TickBar out;
    for (std::size_t i = aggregate.first_row; i < aggregate.end_row; ++i) {
        const TickBar row = top_.row(i);
        if (row.time > now) break;
        const TickBar part = as_of(top_.level(), row, now);
        if (i == aggregate.first_row) {
            out = part;
        } else {
            extend(out, part);
        }
    }
    out.time = aggregate.bar.time;
    return out;
}

std::optional<QuoteTicks> SymbolMarket::quote(std::int64_t t)
{
    const std::int64_t minute = slot_of(kLevelM1, t);
    // A hit skips the session check too: sessions open and close on whole minutes, so a minute
    // once found open is open in all its seconds. Only a successful lookup replaces the kept
    // minute.
    if (minute != last_minute_ || !last_minute_quotes_) {
        // Must come before bar_at, which finds generated bars in closed time as well and would
        // quote prices nobody could trade.
        if (!top_.is_replay() && !sessions_.open_at(t)) return closed_quote(t);
        const auto bar = bar_at(kLevelM1, minute);
        if (!bar) return carried_quote(t);
        last_minute_quotes_ = quotes_of(*bar);
        last_minute_ = minute;
    }
    const QuotePoint& q = (*last_minute_quotes_)[static_cast<std::size_t>(t - slot_time(kLevelM1, minute))];
    return QuoteTicks{t, q.bid, q.spread};
}

std::optional<QuoteTicks> SymbolMarket::carried_quote(std::int64_t t)
{
    if (!top_.is_replay()) return std::nullopt;
    const auto i = top_.last_row_until(t);
    if (!i || *i + 1 >= top_.rows().size()) return std::nullopt;  // before the file, or after its end
    // The row found has ended before `t`, as bar_at had nothing there. Its last second leads to
    // its last minute: a row opening at 3600 and lasting an hour gives 7199.
    const std::int64_t last_second = top_.row_end(*i) - 1;
    const auto bar = bar_at(kLevelM1, slot_of(kLevelM1, last_second));
    if (!bar) return std::nullopt;
    const QuotePoint& q = quotes_of(*bar)->back();
    return QuoteTicks{last_second, q.bid, q.spread};
}

// Expects a closed `t`. The last open second is then the final one of its minute, which is why the
// last quote of that minute carries that time.
std::optional<QuoteTicks> SymbolMarket::closed_quote(std::int64_t t)
{
    const std::int64_t last_second = sessions_.last_open_second(t);
    const auto bar = bar_at(kLevelM1, slot_of(kLevelM1, last_second));
    if (!bar) return std::nullopt;  // closed since before history began
    const QuotePoint& q = quotes_of(*bar)->back();
    return QuoteTicks{last_second, q.bid, q.spread};
}

// Unlike quote(), carries nothing over: a closed minute or one in a gap gives no result. Any
// second within the minute may be passed.
std::optional<MinuteTicks> SymbolMarket::minute(std::int64_t minute_start)
{
    if (!top_.is_replay() && !sessions_.open_at(minute_start)) return std::nullopt;
    const auto bar = bar_at(kLevelM1, slot_of(kLevelM1, minute_start));
    if (!bar) return std::nullopt;
    const Quotes quotes = quotes_of(*bar);
    MinuteTicks out{quotes->front().bid, quotes->front().bid, quotes->front().spread};
    for (const QuotePoint& q : *quotes) {
        out.bid_high = std::max(out.bid_high, q.bid);
        out.bid_low = std::min(out.bid_low, q.bid);
        out.max_spread = std::max(out.max_spread, q.spread);
    }
    return out;
}

std::vector<TickBar> SymbolMarket::rates(int level, std::int64_t now, std::int64_t skip, std::int64_t count)
{
    if (!top_.is_replay()) return traded_rates(level, now, skip, count);
    if (level <= top_.level()) return top_or_coarser_rates(level, now, skip, count);
    return finer_rates(level, now, skip, count);
}

std::vector<TickBar> SymbolMarket::top_or_coarser_rates(int level, std::int64_t now, std::int64_t skip,
                                                        std::int64_t count)
{
    std::optional<std::size_t> newest;
    if (level == top_.level()) {
        newest = top_.last_row_until(now);
    } else {
        const auto& series = aggregates_[level];
        // An aggregate starts with its first row, which may open after the aggregate's slot does.
        auto after = std::upper_bound(series.begin(), series.end(), now, [this](std::int64_t t, const Aggregate& a) {
            return t < top_.row(a.first_row).time;
        });
        if (after != series.begin()) newest = static_cast<std::size_t>(after - series.begin() - 1);
    }
    if (!newest) return {};
    // With the newest index 9, `skip` 2 and `count` 5, the result is indexes 3 to 7. Skipping past
    // the oldest bar leaves nothing, and a short history gives fewer than `count`.
    const std::int64_t last = static_cast<std::int64_t>(*newest) - skip;
    if (last < 0) return {};
    const std::int64_t first = std::max<std::int64_t>(0, last - count + 1);

    std::vector<TickBar> out;
    out.reserve(static_cast<std::size_t>(last - first + 1));
    for (auto i = static_cast<std::size_t>(first); i <= static_cast<std::size_t>(last); ++i) {
        if (level == top_.level()) {
            const TickBar row = top_.row(i);
            // Older bars are complete because a later one has already opened, so only the newest
            // needs cutting at `now`.
            out.push_back(i == *newest ? as_of(level, row, now) : row);
        } else {
            const Aggregate a = aggregates_[level][i];
            out.push_back(i == *newest ? aggregate_as_of(a, now) : a.bar);
        }
    }
    return out;
}

std::vector<TickBar> SymbolMarket::finer_rates(int level, std::int64_t now, std::int64_t skip, std::int64_t count)
{
    const auto newest_row = top_.last_row_until(now);
    if (!newest_row) return {};
    // When `now` lies in a gap or after the file's end, the newest bar is the last one of the row
    // before it, not the slot of `now`.
    const std::int64_t newest = slot_of(level, now < top_.row_end(*newest_row) ? now : top_.row_end(*newest_row) - 1);

    // Walk back through the top rows, whose bars may have gaps between them:
    // first past the `skip` newest slots, then collecting `count` of them.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // newest first, each [first, last]
    std::size_t row = *newest_row;
    std::int64_t hi = newest;
    std::int64_t to_skip = skip;
    std::int64_t to_take = count;
    // Say rows hold four slots, the newest row is cut at slot 101 of 100 to 103, and the row
    // before it covers 90 to 93. With `skip` 3 and `count` 5, the first pass skips both slots and
    // takes none; the second skips 93 and takes 90 to 92, leaving two for earlier rows. Gaps thus
    // count towards neither number.
    for (;;) {
        std::int64_t available = hi - slot_of(level, top_.row(row).time) + 1;
        const std::int64_t skipped = std::min(available, to_skip);
        to_skip -= skipped;
        available -= skipped;
        hi -= skipped;
        const std::int64_t take = std::min(available, to_take);
        if (take > 0) ranges.emplace_back(hi - take + 1, hi);
        to_take -= take;
        if (to_take == 0 || row == 0) break;
        --row;
        hi = slot_of(level, top_.row_end(row) - 1);
    }

    std::vector<TickBar> out;
    out.reserve(static_cast<std::size_t>(count - to_take));
    const int up = level - 1;
    std::int64_t parent = std::numeric_limits<std::int64_t>::min();
    Bars kids;
    // Ranges were collected newest first, so walking them backwards puts the oldest bar first.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        for (std::int64_t s = r->first; s <= r->second; ++s) {
            const std::int64_t p = slot_of(up, slot_time(level, s));
            // Neighbouring slots mostly share a parent, so its list is fetched only when the
            // parent changes. The starting value matches no real slot.
            if (p != parent) {
                kids = children_at(up, p);
                parent = p;
            }
            if (!kids) continue;
            const TickBar& bar = (*kids)[static_cast<std::size_t>(s - slot_of(level, slot_time(up, p)))];
            out.push_back(s == newest ? as_of(level, bar, now) : bar);
        }
    }
    return out;
}

// Wholly open and wholly closed bars are settled without splitting; a bar covered in part is
// summed from its children and cached. It has at least one open minute, so some child always
// contributes and `out` is set after the loop.
std::optional<TickBar> SymbolMarket::traded_of(int level, const TickBar& bar)
{
    const std::int64_t slot = slot_of(level, bar.time);
    switch (sessions_.coverage(level, slot)) {
    case Coverage::open: return bar;
    case Coverage::closed: return std::nullopt;
    case Coverage::part: break;  // sessions fall on whole minutes, so never an M1 bar
    }
    if (const auto hit = traded_cache_[level].find(slot)) return *hit;
    const Bars kids = children_of(level, bar);
    std::optional<TickBar> out;
    for (const TickBar& kid : *kids) {
        const auto part = traded_of(level + 1, kid);
        if (!part) continue;
        if (out) {
            extend(*out, *part);
        } else {
            out = part;
        }
    }
    // The first traded child may open later than the bar, as when a week's first day is closed,
    // but the bar keeps its slot's time.
    out->time = bar.time;
    traded_cache_[level].insert(slot, std::make_shared<const TickBar>(*out));
    return out;
}

// Complete bars go to traded_of and its cache; a cut one is never cached, since it changes with
// `now`. The result can be empty even for a bar covered in part, when `now` comes before its first
// session.
std::optional<TickBar> SymbolMarket::traded_as_of(int level, const TickBar& bar, std::int64_t now)
{
    const Coverage coverage = sessions_.coverage(level, slot_of(level, bar.time));
    if (coverage == Coverage::closed) return std::nullopt;
    if (now >= bar.time + kLevelSeconds[level] - 1) return traded_of(level, bar);
    if (coverage == Coverage::open) return as_of(level, bar, now);
    const Bars kids = children_of(level, bar);
    const auto current = static_cast<std::size_t>((now - bar.time) / kLevelSeconds[level + 1]);
    std::optional<TickBar> out;
    for (std::size_t i = 0; i <= current; ++i) {
        const auto part = i < current ? traded_of(level + 1, (*kids)[i]) : traded_as_of(level + 1, (*kids)[i], now);
        if (!part) continue;
        if (out) {
            extend(*out, *part);
        } else {
            out = part;
        }
    }
    if (out) out->time = bar.time;
    return out;
}

std::vector<TickBar> SymbolMarket::traded_rates(int level, std::int64_t now, std::int64_t skip, std::int64_t count)
{
    // Generated history runs from the first week of 2000 to the last before 2100;
    // its newest bar is the one holding the last traded second up to `now`.
    const std::int64_t history_end = slot_time(kLevelW1, WeeklyProcess::kLastWeek + 1);
    const std::int64_t last_traded = sessions_.last_open_second(std::min(now, history_end - 1));
    const std::int64_t first_slot = slot_of(level, slot_time(kLevelW1, WeeklyProcess::kFirstWeek));
    const std::int64_t newest_slot = slot_of(level, last_traded);
    if (newest_slot < first_slot) return {};
    // From here bars are counted by their rank among traded slots, so closed slots use up neither
    // `skip` nor `count`. The newest slot holds a traded second, so its own rank is the number of
    // traded slots up to and including it, less one.
    const std::int64_t first = sessions_.traded_before(level, first_slot);
    const std::int64_t newest = sessions_.traded_before(level, newest_slot + 1) - 1;
    const std::int64_t last = newest - skip;
    if (last < first) return {};

    std::vector<TickBar> out;
    out.reserve(static_cast<std::size_t>(std::min(count, last - first + 1)));
    const int up = level - 1;
    std::int64_t parent = std::numeric_limits<std::int64_t>::min();
    Bars kids;
    for (std::int64_t k = std::max(first, last - count + 1); k <= last; ++k) {
        const std::int64_t slot = sessions_.traded_slot(level, k);
        std::optional<TickBar> bar;
        // Weekly bars have no coarser parent and are read straight from the top series.
        if (level == kLevelW1) {
            bar = bar_at(level, slot);
        } else {
            const std::int64_t p = slot_of(up, slot_time(level, slot));
            if (p != parent) {
                kids = children_at(up, p);
                parent = p;
            }
            if (kids) bar = (*kids)[static_cast<std::size_t>(slot - slot_of(level, slot_time(up, p)))];
        }
        if (!bar) continue;
        const auto traded = slot == newest_slot ? traded_as_of(level, *bar, last_traded) : traded_of(level, *bar);
        if (traded) out.push_back(*traded);
    }
    return out;
}

// Both times are opening times, so the last row's bar runs on past the second one.
std::optional<std::pair<std::int64_t, std::int64_t>> SymbolMarket::replay_span() const
{
    if (!top_.is_replay() || top_.rows().empty()) return std::nullopt;
    return std::pair{top_.rows().front().time, top_.rows().back().time};
}

}  // namespace velmora::sim
