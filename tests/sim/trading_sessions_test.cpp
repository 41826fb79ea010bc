/*
 * Checks weekly trading hours and how the simulated market keeps to them. The first tests put
 * questions to the sessions alone: whether a second is open, which second was the last open one,
 * and which bars hold traded time. The later ones build a market and require quotes and bars to
 * agree with those answers, so that closed time repeats the last quote and adds no bar. Bars are
 * checked against bars of the next smaller timeframe instead of stored prices. Times are Unix
 * seconds in UTC.
 */
#include "sim/trading_sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/bar_levels.h"
#include "sim/market.h"
#include "tests/sim/market_test_support.h"

namespace velmora::sim {
namespace trading_sessions_test {

using namespace velmora::sim::market_testing;

// The constants mark one weekend: the close comes two hours after this one, Saturday noon 14 hours
// after the close, and the Sunday open 48 hours after the close.
constexpr std::int64_t kFriday2000 = 1772827200;   // Friday 2026-03-06 20:00:00 UTC
constexpr std::int64_t kFridayClose = 1772834400;  // Friday 22:00:00, currency pairs close
constexpr std::int64_t kSaturdayNoon = 1772884800;
constexpr std::int64_t kSundayOpen = 1773007200;  // Sunday 2026-03-08 22:00:00, they open again
constexpr std::int64_t kMonday0200 = 1773021600;
constexpr std::int64_t kTuesday2100 = 1773176400;  // the US indices' daily break

TEST(TradingSessions, OpenAndLastOpenSecondThroughTheWeek)
{
    struct Case {
        const char* why;
        std::int64_t t;
        bool open;
        // The latest second with trading at or before t, which is t itself while the market is
        // open.
        std::int64_t last_open;
    };
    const Case cases[] = {
        {"Friday evening, still open", kFriday2000, true, kFriday2000},
        {"last second of the week's trading", kFridayClose - 1, true, kFridayClose - 1},
        {"first second after the close", kFridayClose, false, kFridayClose - 1},
        {"Saturday", kSaturdayNoon, false, kFridayClose - 1},
        {"Sunday, a second before the open", kSundayOpen - 1, false, kFridayClose - 1},
        {"the Sunday open", kSundayOpen, true, kSundayOpen},
        {"Monday night", kMonday0200, true, kMonday0200},
    };
    const TradingSessions forex(forex_week());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A session includes its first second and excludes its last boundary: 22:00:00 on Friday
        // is already closed, 22:00:00 on Sunday already open.
        EXPECT_EQ(forex.open_at(c.t), c.open);
        EXPECT_EQ(forex.last_open_second(c.t), c.last_open);
    }
    // Sessions built without a schedule never close. An empty schedule passed in explicitly is an
    // error instead, as the checks on schedules show.
    const TradingSessions crypto;
    EXPECT_TRUE(crypto.around_the_clock());
    EXPECT_TRUE(crypto.open_at(kSaturdayNoon));
    const TradingSessions us_index(us_index_week());
    // Half an hour into the break, at 21:30, the last open second is 20:59:59 of the same day.
    EXPECT_FALSE(us_index.open_at(kTuesday2100 + 1800));
    EXPECT_EQ(us_index.last_open_second(kTuesday2100 + 1800), kTuesday2100 - 1);
}

TEST(TradingSessions, TradedBarsAreCountedAndFoundAgain)
{
    const TradingSessions forex(forex_week());
    // Of a week's bars: Sunday's and the five weekdays' D1, no Saturday; H1 from
    // Sunday 22:00 to Friday 22:00; one partly open H4 on Sunday and one on Friday.
    const int level_d1 = 1, level_h4 = 2, level_h1 = 3;
    // slot_of numbers the bars of a level and slot_time turns a number back into an opening time.
    // Any second inside the week gives the same week number.
    const std::int64_t week = slot_of(kLevelW1, kSaturdayNoon);
    auto per_week = [&](int level) {
        const std::int64_t first = slot_of(level, slot_time(kLevelW1, week));
        // traded_before counts the traded bars ahead of a slot, so the difference between two
        // counts is the number in between. For H1 the range spans 604,800 / 3,600 = 168 slots,
        // open or not.
        return forex.traded_before(level, first + 604800 / kLevelSeconds[level]) - forex.traded_before(level, first);
    };
    EXPECT_EQ(per_week(level_d1), 6);
    // Two hours on Sunday, 24 on each of four days and 22 on Friday give 120.
    EXPECT_EQ(per_week(level_h1), 2 + 4 * 24 + 22);
    // The four-hour bar from 20:00 to 24:00 contains the open at 22:00, so only its second half is
    // traded.
    EXPECT_EQ(forex.coverage(level_h4, slot_of(level_h4, kSundayOpen)), Coverage::part);
    EXPECT_EQ(forex.coverage(level_h4, slot_of(level_h4, kSaturdayNoon)), Coverage::closed);
    EXPECT_EQ(forex.coverage(level_h4, slot_of(level_h4, kMonday0200)), Coverage::open);
    for (int level = 0; level <= kLevelM1; ++level) {
        SCOPED_TRACE(level);
        // The step of 1,234 seconds is no whole number of minutes, so the samples fall at varying
        // places inside the bars.
        for (std::int64_t t = kFriday2000; t < kMonday0200; t += 1234) {
            const std::int64_t slot = slot_of(level, t);
            // A fully closed slot has no place among the traded bars, so it cannot be found again
            // from its count.
            if (forex.coverage(level, slot) == Coverage::closed) continue;
            // traded_slot must undo traded_before: a bar with n traded bars ahead of it is traded
            // bar n, counted from zero.
            EXPECT_EQ(forex.traded_slot(level, forex.traded_before(level, slot)), slot);
        }
    }
}

TEST(TradingSessions, SpansAndSchedulesAreChecked)
{
    // Spans are kept in minutes of the day: 22 * 60 = 1320, and 24:00 is allowed as an end, 1440.
    EXPECT_EQ(parse_span("22:00-24:00"), (SessionSpan{1320, 1440}));
    EXPECT_EQ(format_span(SessionSpan{75, 1260}), "01:15-21:00");
    // In turn: end before start, end past midnight, a one-digit hour, minute 60, no dash, and a
    // trailing character.
    for (const char* bad : {"22:00-21:00", "00:00-24:01", "0:00-24:00", "00:60-01:00", "00:00 24:00", "00:00-24:00x"})
        EXPECT_FALSE(parse_span(bad).has_value()) << bad;
    EXPECT_THROW(TradingSessions(WeekSchedule{}), std::invalid_argument);
    WeekSchedule reversed;
    reversed[1] = {{600, 300}};
    // The inner parentheses are needed: without them the statement would declare a variable named
    // reversed instead of building sessions from the schedule.
    EXPECT_THROW((TradingSessions(reversed)), std::invalid_argument);
}

TEST(MarketSessions, ClosedTimeHasNeitherNewQuotesNorNewBars)
{
    const Market m(default_instruments(), 7);
    const Quote last = m.quote("EURUSD", kFridayClose - 1).value();
    for (std::int64_t t : {kFridayClose, kSaturdayNoon, kSundayOpen - 1}) {
        SCOPED_TRACE(t);
        const Quote q = m.quote("EURUSD", t).value();  // the last one traded, with its own time
        EXPECT_EQ(q.time, kFridayClose - 1);
        EXPECT_EQ(q.bid, last.bid);
        // minute_range is asked for the start of the minute that holds t, and closed minutes have
        // no range.
        EXPECT_FALSE(m.minute_range("EURUSD", t - t % 60).has_value());
        for (Timeframe tf : mt5::ALL_TIMEFRAMES) {
            // Asked in closed time, the newest bar of each timeframe must equal the one seen in
            // the last open second, with nothing added or changed.
            const Rate newest = get_rates(m, "EURUSD", tf, t, 0, 1).at(0);
            EXPECT_EQ(newest, get_rates(m, "EURUSD", tf, kFridayClose - 1, 0, 1).at(0)) << mt5::timeframe_name(tf);
        }
    }
    // Monday's market opens where the price went meanwhile, not where it closed.
    const Quote open = m.quote("EURUSD", kSundayOpen).value();
    EXPECT_EQ(open.time, kSundayOpen);
    EXPECT_NE(open.bid, last.bid);
    const auto minutes = get_rates(m, "EURUSD", mt5::TIMEFRAME_M1, kSundayOpen, 0, 2);
    ASSERT_EQ(minutes.size(), 2u);
    // Neighbouring M1 bars can lie 48 hours apart: the 21:59 bar on Friday is followed directly by
    // the 22:00 bar on Sunday.
    EXPECT_EQ(minutes[0].time, kFridayClose - 60);
    EXPECT_EQ(minutes[1].time, kSundayOpen);
    EXPECT_EQ(minutes[1].open, open.bid);
    // Crypto goes on through the weekend.
    EXPECT_EQ(m.quote("BTCUSD", kSaturdayNoon).value().time, kSaturdayNoon);
    EXPECT_TRUE(m.minute_range("BTCUSD", kSaturdayNoon).has_value());
}

// Every bar is the aggregate of the traded bars of the next smaller timeframe
// inside it, and no bar opens in closed time.
TEST(MarketSessions, BarsAggregateOnlyTradedTime)
{
    const Market m(default_instruments(), 7);
    // Ordered from large to small, and each length is a multiple of the next, so each parent bar
    // is made up of whole child bars.
    const Timeframe chain[] = {mt5::TIMEFRAME_W1,  mt5::TIMEFRAME_D1, mt5::TIMEFRAME_H4, mt5::TIMEFRAME_H1,
                               mt5::TIMEFRAME_M15, mt5::TIMEFRAME_M5, mt5::TIMEFRAME_M1};
    struct Case {
        const char* symbol;
        std::int64_t now;
    };
    const Case cases[] = {
        {"EURUSD", kMonday0200 + 1234},  // the weekend and the Sunday open inside the bars
        {"EURUSD", kSaturdayNoon},       // a complete week, asked for at the weekend
        {"US30", kTuesday2100 + 2 * 3600 + 17},  // a daily break
        {"GER40", kMonday0200 + 1800},  // closed overnight, and Sunday without a bar
    };
    for (const Case& c : cases) {
        const TradingSessions& sessions = m.instrument(c.symbol)->sessions;
        for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
            SCOPED_TRACE(std::string(c.symbol) + " " + mt5::timeframe_name(chain[i]) + " at " + std::to_string(c.now));
            const std::int64_t parent_len = mt5::timeframe_seconds(chain[i]);
            const int ratio = static_cast<int>(parent_len / mt5::timeframe_seconds(chain[i + 1]));
            const auto parents = get_rates(m, c.symbol, chain[i], c.now, 0, 3);
            // A parent holds at most ratio children, so three times ratio traded ones reach back
            // over all three parents. For W1 and D1 that is 21 bars; those older than the parents
            // are left out below.
            const auto children = get_rates(m, c.symbol, chain[i + 1], c.now, 0, 3 * ratio);
            ASSERT_EQ(parents.size(), 3u);
            for (const Rate& p : parents) {
                std::vector<Rate> inside;
                for (const Rate& child : children)
                    if (child.time >= p.time && child.time < p.time + parent_len) inside.push_back(child);
                // A parent without children would be a bar made from closed time.
                ASSERT_FALSE(inside.empty()) << p.time;
                EXPECT_EQ(p.time, bar_open(chain[i], p.time));
                Rate whole = aggregate(inside);
                whole.time = p.time;  // a bar keeps its slot's open time however late trading starts in it
                EXPECT_EQ(whole, p);
            }
            for (const Rate& child : children) {
                // A bar may open in closed time if trading starts later inside it. A four-hour bar
                // dated Sunday 20:00 has its last open second at 23:59:59, after its start, and
                // passes; for one on Saturday that second is still Friday's.
                const bool traded = sessions.open_at(child.time) ||
                                    sessions.last_open_second(child.time + mt5::timeframe_seconds(chain[i + 1]) - 1) >=
                                        child.time;
                EXPECT_TRUE(traded) << "a bar in closed time at " << child.time;
            }
        }
    }
}

}  // namespace trading_sessions_test
}  // namespace velmora::sim
