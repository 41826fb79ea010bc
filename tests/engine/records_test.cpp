/*
 * Checks how a signal gets its direction and how bars are turned into columns. No engine or
 * terminal is needed, as the records are built from plain values.
 */
#include "engine/records.h"

#include <gtest/gtest.h>

namespace velmora {
namespace records_test {

TEST(Signal, DirectionIsGivenOrInferredFromTheStrategy)
{
    struct Case {
        const char* why;
        const char* strategy;
        std::optional<Side> given;
        std::optional<Side> want;
    };
    // Without a given direction, the strategy name is searched for BUY and then SELL in any letter
    // case; with neither word, the direction stays empty. A given direction wins even against the
    // name.
    const Case cases[] = {
        {"BUY in the name", "Break & Retest BUY", std::nullopt, Side::Buy},
        {"SELL in the name", "Trendline Bounce SELL", std::nullopt, Side::Sell},
        {"lower case counts too", "momentum sell", std::nullopt, Side::Sell},
        {"neither word", "Range Fade", std::nullopt, std::nullopt},
        {"both words: BUY is tested first", "BUY then SELL", std::nullopt, Side::Buy},
        {"a given direction wins", "Break & Retest BUY", Side::Sell, Side::Sell},
    };
    const TimePoint t = from_epoch_seconds(1'700'000'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Signal s(t, c.strategy, 1.1, "", 0.5, c.given);
        EXPECT_EQ(s.direction, c.want);
    }
    const Signal defaults(t, "X BUY", 2.0);
    EXPECT_EQ(defaults.info, "");
    EXPECT_DOUBLE_EQ(defaults.confidence, 0.5);
}

TEST(Signal, TwoWayRuleOutsideTheConstructor)
{
    EXPECT_EQ(direction_of_strategy("BUY and SELL"), Side::Buy);
    // Here there is no empty result: a name without BUY counts as a sell. The constructor leaves
    // the same "Range Fade" undecided, so the two are not interchangeable.
    EXPECT_EQ(direction_of_strategy("Range Fade"), Side::Sell);
    EXPECT_EQ(direction_of_strategy("sniper entry buy"), Side::Buy);
}

TEST(CandleSeries, FromRatesKeepsEveryColumnInOrder)
{
    const std::vector<mt5::Rate> rates = {{60, 1.0, 1.2, 0.9, 1.1, 10, 2, 0}, {120, 1.1, 1.3, 1.0, 1.2, 11, 3, 5}};
    // Rows become columns, and one index means the same bar in each: index 1 has time 120, high
    // 1.3, spread 3 and real volume 5.
    const CandleSeries s = CandleSeries::from_rates(rates);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.time, (std::vector<std::int64_t>{60, 120}));
    EXPECT_EQ(s.high, (std::vector<double>{1.2, 1.3}));
    EXPECT_EQ(s.spread, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(s.real_volume, (std::vector<std::int64_t>{0, 5}));
}

}  // namespace records_test
}  // namespace velmora
