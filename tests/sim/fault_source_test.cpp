// The chaos mode's seeded source of faults: its rate, its picks, its counts.
#include "sim/fault_source.h"

#include <cmath>
#include <limits>
#include <stdexcept>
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

TEST(FaultSource, DrawsAtItsRateAmongTheFittingFaultsAndCountsThem)
{
    FaultSource none(0.0, 1);
    FaultSource every(1.0, 1);
    FaultSource some(0.05, 1);
    // Offers two of the kinds, so a pick outside the list would show both here and in the Requote
    // count.
    const ChaosFault reads[] = {Disconnect, NoAnswer};
    int drawn = 0;
    for (int i = 0; i < 20000; ++i) {
        EXPECT_FALSE(none.draw(kAll));
        const auto fault = every.draw(reads);
        ASSERT_TRUE(fault);
        EXPECT_TRUE(*fault == Disconnect || *fault == NoAnswer);
        drawn += some.draw(kAll).has_value();
    }
    // The standard deviation is the root of 20,000 * 0.05 * 0.95, about 31, so 150 leaves almost
    // five of them.
    EXPECT_NEAR(drawn, 1000, 150);  // 5 % of 20,000, within a few standard deviations
    EXPECT_EQ(every.count(Disconnect) + every.count(NoAnswer), 20000);
    EXPECT_GT(every.count(Disconnect), 9000);  // evenly chosen
    EXPECT_GT(every.count(NoAnswer), 9000);
    EXPECT_EQ(every.count(Requote), 0);
    int counted = 0;
    for (ChaosFault fault : kAll) counted += some.count(fault);
    // The counts over all kinds must add up to the faults returned, so none is missed or counted
    // twice.
    EXPECT_EQ(counted, drawn);
    EXPECT_FALSE(every.draw({}));  // a call that no fault fits
}

TEST(FaultSource, SameSeedSameFaults)
{
    // Builds a new source on each call, so equal lists can come from the seed alone.
    auto picks = [](std::uint64_t seed) {
        FaultSource source(0.3, seed);
        std::vector<int> out;
        for (int i = 0; i < 200; ++i) {
            if (i % 7 == 0) source.draw({});  // draws nothing and leaves the sequence as it was
            const auto fault = source.draw(kAll);
            // -1 stands for a call without a fault, so the position of the faults is compared as
            // well as their kind.
            out.push_back(fault ? static_cast<int>(*fault) : -1);
        }
        return out;
    };
    EXPECT_EQ(picks(42), picks(42));
    EXPECT_NE(picks(42), picks(43));
}

TEST(FaultSource, SummaryNamesEveryKindInOrder)
{
    FaultSource source(1.0, 3);
    const ChaosFault only_no_tick[] = {NoTick};
    const ChaosFault only_requote[] = {Requote};
    source.draw(only_no_tick);
    source.draw(only_no_tick);
    source.draw(only_requote);
    EXPECT_EQ(source.summary(), "disconnect=0 no_answer=0 requote=1 invalid_stops=0 market_closed=0 no_tick=2");
}

}  // namespace fault_source_test
}  // namespace velmora::sim
