#include "sim/market.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/market_test_support.h"

namespace velmora::sim {
namespace market_test {

using namespace velmora::sim::market_testing;

// For each bar of `parent_tf`, the bars of `child_tf` inside it must aggregate to it exactly.
void expect_aggregates(const Market& m, const std::string& symbol, Timeframe parent_tf, Timeframe child_tf,
                       std::int64_t now)
{
    SCOPED_TRACE(mt5::timeframe_name(parent_tf) + " from " + mt5::timeframe_name(child_tf));
    const std::int64_t parent_len = mt5::timeframe_seconds(parent_tf);
    const int ratio = static_cast<int>(parent_len / mt5::timeframe_seconds(child_tf));
    const auto parents = get_rates(m, symbol, parent_tf, now, 0, 3);  // the last one is forming
    const auto children = get_rates(m, symbol, child_tf, now, 0, 3 * ratio);
    ASSERT_EQ(parents.size(), 3u);
    for (const Rate& p : parents) {
        std::vector<Rate> inside;
        for (const Rate& c : children)
            if (c.time >= p.time && c.time < p.time + parent_len) inside.push_back(c);
        ASSERT_FALSE(inside.empty());
        if (&p != &parents.back()) {
            ASSERT_EQ(inside.size(), static_cast<std::size_t>(ratio));
        }
        EXPECT_EQ(inside.front().time, p.time);
        EXPECT_EQ(aggregate(inside), p) << "bar at " << p.time;
    }
}

TEST(MarketBars, EveryTimeframeAggregatesTheNextSmaller)
{
    const Market m(around_the_clock(), 7);
    const Timeframe chain[] = {mt5::TIMEFRAME_W1,  mt5::TIMEFRAME_D1, mt5::TIMEFRAME_H4, mt5::TIMEFRAME_H1,
                               mt5::TIMEFRAME_M15, mt5::TIMEFRAME_M5, mt5::TIMEFRAME_M1};
    for (const std::string symbol : {"EURUSD", "USDJPY", "BTCUSD", "US30"}) {
        SCOPED_TRACE(symbol);
        for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
            expect_aggregates(m, symbol, chain[i], chain[i + 1], kRecent);
        }
        // Across all the levels at once: the H1 bar from its sixty M1 bars.
        expect_aggregates(m, symbol, mt5::TIMEFRAME_H1, mt5::TIMEFRAME_M1, kRecent);
    }
}

TEST(MarketBars, MinuteBarIsMadeOfItsQuotes)
{
    const Market m(default_instruments(), 7);
    for (const std::string symbol : {"EURUSD", "XAUUSD", "GER40"}) {
        SCOPED_TRACE(symbol);
        const auto minutes = get_rates(m, symbol, mt5::TIMEFRAME_M1, kRecent, 1, 5);
        for (const Rate& bar : minutes) {
            std::vector<Quote> quotes;
            for (std::int64_t s = 0; s < 60; ++s) quotes.push_back(m.quote(symbol, bar.time + s).value());
            auto by_bid = [](const Quote& a, const Quote& b) { return a.bid < b.bid; };
            auto by_spread = [](const Quote& a, const Quote& b) { return a.spread < b.spread; };
            EXPECT_EQ(quotes.front().bid, bar.open);
            EXPECT_EQ(quotes.back().bid, bar.close);
            EXPECT_EQ(std::max_element(quotes.begin(), quotes.end(), by_bid)->bid, bar.high);
            EXPECT_EQ(std::min_element(quotes.begin(), quotes.end(), by_bid)->bid, bar.low);
            EXPECT_EQ(std::min_element(quotes.begin(), quotes.end(), by_spread)->spread, bar.spread);

            const auto range = m.minute_range(symbol, bar.time).value();
            EXPECT_EQ(range.bid_high, bar.high);
            EXPECT_EQ(range.bid_low, bar.low);
            EXPECT_EQ(range.max_spread, std::max_element(quotes.begin(), quotes.end(), by_spread)->spread);
        }
    }
}

TEST(MarketBars, FormingBarOfEveryTimeframeHoldsTheCurrentQuote)
{
    struct Case {
        const char* why;
        std::int64_t now;
    };
    const Case cases[] = {
        {"first second of a week", 1772928000},
        {"last second of a week", 1773532799},
        {"middle of a minute", kRecent},
        {"last second of a minute", 1767603659},
    };
    const Market m(around_the_clock(), 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const std::string symbol : {"EURUSD", "ETHUSD"}) {
            const Quote q = m.quote(symbol, c.now).value();
            EXPECT_EQ(q.time, c.now);
            for (Timeframe tf : mt5::ALL_TIMEFRAMES) {
                SCOPED_TRACE(mt5::timeframe_name(tf));
                const Rate forming = get_rates(m, symbol, tf, c.now, 0, 1).at(0);
                EXPECT_EQ(forming.time, bar_open(tf, c.now));
                EXPECT_EQ(forming.close, q.bid);
                EXPECT_LE(forming.low, q.bid);
                EXPECT_GE(forming.high, q.bid);
                // The same bar once complete: it only grows from what was seen so far.
                const std::int64_t last_second = forming.time + mt5::timeframe_seconds(tf) - 1;
                const Rate complete = get_rates(m, symbol, tf, last_second, 0, 1).at(0);
                if (c.now == last_second) {
                    EXPECT_EQ(forming, complete);
                } else {
                    EXPECT_EQ(forming.open, complete.open);
                    EXPECT_GE(complete.high, forming.high);
                    EXPECT_LE(complete.low, forming.low);
                    EXPECT_LT(forming.tick_volume, complete.tick_volume);
                }
            }
        }
    }
}

TEST(MarketBars, ConsecutiveBarsJoinWithoutGaps)
{
    const Market m(around_the_clock(), 3);
    for (Timeframe tf : mt5::ALL_TIMEFRAMES) {
        SCOPED_TRACE(mt5::timeframe_name(tf));
        const auto bars = get_rates(m, "GBPUSD", tf, kRecent, 0, 300);
        for (std::size_t i = 1; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].time, bars[i - 1].time + mt5::timeframe_seconds(tf));
            EXPECT_EQ(bars[i].open, bars[i - 1].close);
            EXPECT_LE(bars[i].low, std::min(bars[i].open, bars[i].close));
            EXPECT_GE(bars[i].high, std::max(bars[i].open, bars[i].close));
        }
    }
}

TEST(MarketHistory, EveryTimeframeHasAThousandBarsOfPlausiblePrices)
{
    const Market m(default_instruments(), 42);
    for (const InstrumentSpec& spec : default_instruments()) {
        SCOPED_TRACE(spec.name);
        for (Timeframe tf : mt5::ALL_TIMEFRAMES) {
            const auto bars = get_rates(m, spec.name, tf, kRecent, 0, 1000);
            ASSERT_EQ(bars.size(), 1000u) << mt5::timeframe_name(tf);
        }
        // Decades on, prices still wander around the instrument's reference.
        for (const Rate& w : get_rates(m, spec.name, mt5::TIMEFRAME_W1, kRecent, 0, 2000)) {
            EXPECT_GT(w.low, 0);
            EXPECT_GT(w.close, 0.45 * spec.reference_price) << w.time;
            EXPECT_LT(w.close, 2.0 * spec.reference_price) << w.time;
        }
        const Quote q = m.quote(spec.name, kRecent).value();
        EXPECT_GT(q.bid, 0.5 * spec.reference_price);
        EXPECT_LT(q.bid, 1.5 * spec.reference_price);
    }
}

TEST(MarketHistory, HistoryStartsWithTheFirstWeekOf2000)
{
    const Market m(around_the_clock(), 42);
    const auto weeks = get_rates(m, "EURUSD", mt5::TIMEFRAME_W1, kRecent, 0, 100000);
    ASSERT_FALSE(weeks.empty());
    EXPECT_EQ(weeks.front().time, kFirstWeek);
    EXPECT_EQ(weeks.front().open, 1.085);  // the reference price
    const std::int64_t weeks_since = (bar_open(mt5::TIMEFRAME_W1, kRecent) - kFirstWeek) / 604800;
    EXPECT_EQ(static_cast<std::int64_t>(weeks.size()), weeks_since + 1);
    EXPECT_FALSE(m.quote("EURUSD", kFirstWeek - 1).has_value());
    EXPECT_TRUE(get_rates(m, "EURUSD", mt5::TIMEFRAME_H1, kFirstWeek - 1, 0, 10).empty());
    const auto first_hours = get_rates(m, "EURUSD", mt5::TIMEFRAME_H1, kFirstWeek + 5 * 3600, 0, 100);
    EXPECT_EQ(first_hours.size(), 6u);
}

TEST(MarketQuotes, SpreadsArePositiveWholePointsAndVary)
{
    const Market m(default_instruments(), 5);
    for (const InstrumentSpec& spec : default_instruments()) {
        SCOPED_TRACE(spec.name);
        int lowest = 1 << 30, highest = 0;
        double spread_sum = 0;
        const int seconds = 3600;
        for (int s = 0; s < seconds; ++s) {
            const Quote q = m.quote(spec.name, kRecent + s).value();
            ASSERT_GE(q.spread, 1);
            ASSERT_GT(q.ask, q.bid);
            EXPECT_NEAR(q.ask - q.bid, q.spread * spec.point, spec.point * 1e-3);
            lowest = std::min(lowest, q.spread);
            highest = std::max(highest, q.spread);
            spread_sum += q.spread;
        }
        // Around the instrument's typical spread, not pinned to one value.
        const double mean = spread_sum / seconds;
        EXPECT_GT(mean, 0.5 * spec.typical_spread);
        EXPECT_LT(mean, 2.0 * spec.typical_spread);
        if (spec.typical_spread >= 8) {
            EXPECT_GT(highest, lowest);
        }
    }
}

TEST(MarketQuotes, OneSecondMovesFollowTheSymbolsOwnVolatility)
{
    // Tuesday 2026-12-08 21:00, the roll-over hour, and 14:00, an ordinary one.
    constexpr std::int64_t kRollover = 1796763600;
    constexpr std::int64_t kOrdinary = kRollover - 7 * 3600;
    const Market m(default_instruments(), 1);
    for (const std::string symbol : {"USDJPY", "EURUSD", "XAUUSD", "BTCUSD"}) {
        for (const std::int64_t hour : {kRollover, kOrdinary}) {
            SCOPED_TRACE(symbol + " from " + std::to_string(hour));
            double largest = 0;
            double previous = 0;
            for (std::int64_t t = hour; t < hour + 3600; ++t) {
                const Quote q = m.quote(symbol, t).value();
                const double mid = (q.bid + q.ask) / 2;
                if (t > hour) largest = std::max(largest, std::abs(mid - previous));
                previous = mid;
            }
            // The symbol's typical move in a second: its weekly volatility scaled
            // down as a random walk's; a jump across a wide bar is dozens of them.
            const double second = previous * m.instrument(symbol)->weekly_volatility / std::sqrt(604800.0);
            EXPECT_LE(largest, 12 * second);
            if (symbol == "USDJPY" && hour == kRollover) {
                EXPECT_LE(largest, 0.030);  // 3 pips
            }
        }
    }
}

TEST(MarketRates, StartPosAndCountSelectTheWindow)
{
    const Market m(default_instruments(), 9);
    const auto all = get_rates(m, "USDCHF", mt5::TIMEFRAME_M15, kRecent, 0, 50);
    ASSERT_EQ(all.size(), 50u);
    const auto skipped = get_rates(m, "USDCHF", mt5::TIMEFRAME_M15, kRecent, 5, 45);
    EXPECT_EQ(skipped, std::vector<Rate>(all.begin(), all.end() - 5));
    // A completed bar reads the same whether it is asked for while forming or after.
    const Rate later = get_rates(m, "USDCHF", mt5::TIMEFRAME_M15, kRecent + 900, 1, 1).at(0);
    EXPECT_EQ(later.time, all.back().time);
    EXPECT_EQ(later.open, all.back().open);
    EXPECT_GE(later.high, all.back().high);
    EXPECT_LE(later.low, all.back().low);
}

TEST(MarketRates, NothingOrFewerWhereThereIsNoData)
{
    const Market m(around_the_clock(), 9);
    EXPECT_FALSE(m.rates("NOSUCH", mt5::TIMEFRAME_H1, kRecent, 0, 10).has_value());
    EXPECT_FALSE(m.rates("EURUSD", static_cast<Timeframe>(2), kRecent, 0, 10).has_value());
    EXPECT_FALSE(m.rates("EURUSD", mt5::TIMEFRAME_H1, kRecent, -1, 10).has_value());
    EXPECT_FALSE(m.rates("EURUSD", mt5::TIMEFRAME_H1, kRecent, 0, 0).has_value());
    EXPECT_FALSE(m.quote("NOSUCH", kRecent).has_value());
    EXPECT_FALSE(m.minute_range("NOSUCH", kRecent).has_value());
    EXPECT_EQ(m.instrument("NOSUCH"), nullptr);
    // Skipping past the start of history leaves nothing; a count past it gives what there is.
    EXPECT_TRUE(get_rates(m, "EURUSD", mt5::TIMEFRAME_W1, kRecent, 5000, 10).empty());
    const auto weeks = get_rates(m, "EURUSD", mt5::TIMEFRAME_W1, kFirstWeek + 3 * 604800, 1, 100);
    ASSERT_EQ(weeks.size(), 3u);
    EXPECT_EQ(weeks.front().time, kFirstWeek);
}

TEST(MarketDeterminism, SameSeedSameMarketWhateverTheOrderOfQuestions)
{
    const Market a(default_instruments(), 1234);
    const Market b(default_instruments(), 1234);
    // `a` asks fine to coarse and far beyond its caches, `b` coarse to fine.
    std::vector<std::vector<Rate>> from_a, from_b;
    for (Timeframe tf : {mt5::TIMEFRAME_M1, mt5::TIMEFRAME_M15, mt5::TIMEFRAME_D1, mt5::TIMEFRAME_W1})
        from_a.push_back(get_rates(a, "EURUSD", tf, kRecent, 0, 400));
    for (int day = 0; day < 200; ++day) get_rates(a, "EURUSD", mt5::TIMEFRAME_M1, kRecent - day * 86400, 0, 1440);
    for (Timeframe tf : {mt5::TIMEFRAME_W1, mt5::TIMEFRAME_D1, mt5::TIMEFRAME_M15, mt5::TIMEFRAME_M1})
        from_b.insert(from_b.begin(), get_rates(b, "EURUSD", tf, kRecent, 0, 400));
    EXPECT_EQ(from_a, from_b);
    for (std::int64_t t = kRecent - 30; t <= kRecent; ++t) {
        const Quote qa = a.quote("EURUSD", t).value();
        const Quote qb = b.quote("EURUSD", t).value();
        EXPECT_EQ(qa.bid, qb.bid);
        EXPECT_EQ(qa.ask, qb.ask);
    }
    // The older bars were evicted from `a` and come back identical.
    EXPECT_EQ(get_rates(a, "EURUSD", mt5::TIMEFRAME_M1, kRecent, 0, 400), from_a[0]);

    const Market other(default_instruments(), 1235);
    EXPECT_NE(get_rates(other, "EURUSD", mt5::TIMEFRAME_W1, kRecent, 0, 400), from_a[3]);
    EXPECT_NE(get_rates(other, "EURUSD", mt5::TIMEFRAME_M1, kRecent, 0, 400), from_a[0]);
}

TEST(MarketDeterminism, ConcurrentCallersSeeTheSameMarket)
{
    const Market reference(default_instruments(), 77);
    const Market shared(default_instruments(), 77);
    const std::vector<std::string> symbols = {"EURUSD", "XAUUSD", "BTCUSD", "US500"};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int step = 0; step < 300; ++step) {
                const std::string& symbol = symbols[(i + step) % symbols.size()];
                const std::int64_t t = kRecent + step * 7;
                if (shared.quote(symbol, t)->bid <= 0) ++mismatches;
                if (!shared.minute_range(symbol, t - t % 60)) ++mismatches;
                if (step % 20 == 0 && shared.rates(symbol, mt5::TIMEFRAME_M5, t, 0, 100)->size() != 100) ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (const std::string& symbol : symbols)
        EXPECT_EQ(get_rates(shared, symbol, mt5::TIMEFRAME_M5, kRecent + 2000, 0, 100),
                  get_rates(reference, symbol, mt5::TIMEFRAME_M5, kRecent + 2000, 0, 100));
}

// Over many bars of one timeframe, cut into windows: how the windows' average
// bar range spreads, and how many windows trend or range.
struct WindowStats {
    double calm_range = 0;  // 10th percentile of the windows' average bar range
    double wild_range = 0;  // 90th percentile
    int trending = 0;       // net move covers most of the window's range
    int ranging = 0;        // wider than the median window, with almost no net move
};

WindowStats window_stats(const std::vector<Rate>& bars, std::size_t window)
{
    std::vector<double> widths, nets, mean_ranges;
    for (std::size_t i = 0; i + window <= bars.size(); i += window) {
        double hi = 0, lo = 1e300, mean_range = 0;
        for (std::size_t k = i; k < i + window; ++k) {
            hi = std::max(hi, bars[k].high);
            lo = std::min(lo, bars[k].low);
            mean_range += (bars[k].high - bars[k].low) / window;
        }
        widths.push_back(hi - lo);
        nets.push_back(std::abs(bars[i + window - 1].close - bars[i].open));
        mean_ranges.push_back(mean_range);
    }
    auto percentile = [](std::vector<double> v, double p) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(p * (v.size() - 1))];
    };
    WindowStats s;
    s.calm_range = percentile(mean_ranges, 0.1);
    s.wild_range = percentile(mean_ranges, 0.9);
    const double median_width = percentile(widths, 0.5);
    for (std::size_t w = 0; w < widths.size(); ++w) {
        if (nets[w] >= 0.75 * widths[w]) ++s.trending;
        if (widths[w] >= median_width && nets[w] <= 0.1 * widths[w]) ++s.ranging;
    }
    return s;
}

TEST(MarketCharacter, TrendsRangesAndChangingVolatilityShowOnEveryTimeframe)
{
    for (std::uint64_t seed : {1u, 2u}) {
        const Market m(around_the_clock(), seed);
        for (Timeframe tf : {mt5::TIMEFRAME_M1, mt5::TIMEFRAME_M15, mt5::TIMEFRAME_H1, mt5::TIMEFRAME_D1}) {
            SCOPED_TRACE(mt5::timeframe_name(tf) + " seed " + std::to_string(seed));
            const auto bars = get_rates(m, "EURUSD", tf, kRecent, 0, 3000);
            const WindowStats s = window_stats(bars, 24);  // 125 windows
            // With a constant volatility the windows' average ranges would lie within a few tens of percent.
            EXPECT_GT(s.wild_range, 2.0 * s.calm_range);
            EXPECT_GE(s.trending, 6);
            EXPECT_GE(s.ranging, 1);
        }
    }
}

}  // namespace market_test
}  // namespace velmora::sim
