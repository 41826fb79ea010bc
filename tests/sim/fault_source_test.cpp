// The chaos mode's seeded source of faults: its rate, its picks, its counts.
#include "sim/fault_source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::sim {
namespace fault_source_test {

using enum ChaosFault;
// Checks FaultSource without a terminal. A source is built from a rate and a seed; draw() takes
// the faults that fit a call and returns one of them or none, and count() and summary() report
// what was drawn so far. The array lists the kinds the tests draw from.
constexpr ChaosFault kAll[] = {Disconnect, NoAnswer, Requote, InvalidStops, MarketClosed, NoTick};

TEST(FaultSource, RateIsAShareOfCalls)
{
    struct Case {
        const char* why;
        double rate;
        bool valid;
    };
    const Case cases[] = {
        {"none", 0.0, true},
        {"every call", 1.0, true},
        {"below zero", -0.01, false},
        {"above one", 1.5, false},
        {"not a number", std::nan(""), false},
        {"infinite", std::numeric_limits<double>::infinity(), false},
    };
    // A NaN fails every ordered comparison, so a check that merely looked for rates below 0 or
    // above 1 would let it through.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.valid)
            EXPECT_NO_THROW(FaultSource(c.rate, 1));
        else
            EXPECT_THROW(FaultSource(c.rate, 1), std::invalid_argument);
    }
}

// The i-th of a run of like calls at one moment.
FaultCall call(std::uint64_t i) { return {1797328920000000000, "symbol_info", "EURUSD", i}; }

TEST(FaultSource, DrawsAtItsRateAmongTheFittingFaultsAndCountsThem)
{
    FaultSource none(0.0, 1);
    FaultSource every(1.0, 1);
    FaultSource some(0.05, 1);
    const ChaosFault reads[] = {Disconnect, NoAnswer};
    int drawn = 0;
    for (std::uint64_t i = 0; i < 20000; ++i) {
        EXPECT_FALSE(none.draw(call(i), kAll));
        const auto fault = every.draw(call(i), reads);
        ASSERT_TRUE(fault);
        EXPECT_TRUE(*fault == Disconnect || *fault == NoAnswer);
        drawn += some.draw(call(i), kAll).has_value();
    }
    EXPECT_NEAR(drawn, 1000, 150);  // 5 % of 20,000, within a few standard deviations
    EXPECT_EQ(every.count(Disconnect) + every.count(NoAnswer), 20000);
    EXPECT_GT(every.count(Disconnect), 9000);  // evenly chosen
    EXPECT_GT(every.count(NoAnswer), 9000);
    EXPECT_EQ(every.count(Requote), 0);
    int counted = 0;
    for (ChaosFault fault : kAll) counted += some.count(fault);
    EXPECT_EQ(counted, drawn);
    EXPECT_FALSE(every.draw(call(0), {}));  // a call that no fault fits
}

TEST(FaultSource, APickDependsOnTheCallAndTheSeedAloneNotOnWhatWasDrawnBefore)
{
    // Each call's pick, drawn in the given order: the calls of one moment from
    // two threads interleave differently from run to run.
    auto picks = [](std::uint64_t seed, const std::vector<FaultCall>& calls) {
        FaultSource source(0.3, seed);
        std::map<std::tuple<std::int64_t, std::string_view, std::string_view, std::uint64_t>, int> out;
        for (const FaultCall& c : calls) {
            const auto fault = source.draw(c, kAll);
            out[{c.moment, c.operation, c.symbol, c.sequence}] = fault ? static_cast<int>(*fault) : -1;
        }
        return std::pair(out, source.summary());
    };
    std::vector<FaultCall> calls;
    for (std::int64_t moment : {1000, 2000, 3000})
        for (const char* operation : {"account_info", "symbol_info", "order_send"})
            for (const char* symbol : {"", "EURUSD", "USDJPY"})
                for (std::uint64_t sequence = 0; sequence < 3; ++sequence)
                    calls.push_back({moment, operation, symbol, sequence});
    std::vector<FaultCall> shuffled = calls;
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 50, shuffled.end());

    const auto first = picks(42, calls);
    EXPECT_EQ(picks(42, shuffled), first);
    EXPECT_NE(picks(43, calls).first, first.first);
    std::set<int> kinds;
    for (const auto& [key, pick] : first.first) kinds.insert(pick);
    EXPECT_GT(kinds.size(), 3u);  // the key spreads the picks: not one answer for all calls
}

TEST(FaultSource, SummaryNamesEveryKindInOrder)
{
    FaultSource source(1.0, 3);
    const ChaosFault only_no_tick[] = {NoTick};
    const ChaosFault only_requote[] = {Requote};
    source.draw(call(0), only_no_tick);
    source.draw(call(1), only_no_tick);
    source.draw(call(2), only_requote);
    EXPECT_EQ(source.summary(), "disconnect=0 no_answer=0 requote=1 invalid_stops=0 market_closed=0 no_tick=2");
}

}  // namespace fault_source_test
}  // namespace velmora::sim
