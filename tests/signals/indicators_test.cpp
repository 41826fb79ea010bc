// Properties every indicator shares.
#include "signals/indicators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace indicators_test {

// Pairs a printable name with a call that returns one output column. An indicator with several
// outputs, such as the Bollinger bands, has one entry per column, so the tests below need no code
// of their own for it.
struct Indicator {
    const char* name;
    std::function<std::vector<double>(const SeriesView&)> run;
};

const Indicator kIndicators[] = {
    {"SMA series 20", [](const SeriesView& s) { return compute_sma_series(s, 20); }},
    {"Bollinger middle", [](const SeriesView& s) { return compute_bollinger(s).middle; }},
    {"Bollinger upper", [](const SeriesView& s) { return compute_bollinger(s).upper; }},
    {"Bollinger lower", [](const SeriesView& s) { return compute_bollinger(s).lower; }},
    {"simple RSI 14", [](const SeriesView& s) { return compute_rsi(s, 14); }},
    {"ATR 14", [](const SeriesView& s) { return atr(s, 14); }},
    {"Wilder RSI 14", [](const SeriesView& s) { return rsi_wilder(s, 14); }},
    {"ADX 14", [](const SeriesView& s) { return adx(s, 14); }},
    {"stochastic %K", [](const SeriesView& s) { return stochastic(s).k; }},
    {"stochastic %D", [](const SeriesView& s) { return stochastic(s).d; }},
    {"MACD line", [](const SeriesView& s) { return macd(s).macd; }},
    {"MACD signal", [](const SeriesView& s) { return macd(s).signal; }},
};

// The backtester evaluates prefixes: a bar's value must not depend on later bars.
TEST(Indicators, ValueAtABarDependsOnlyOnTheBarsUpToIt)
{
    // Sixty bars must carry every listed indicator past its warm-up. The check on full.back()
    // proves it; without that check a column that is missing throughout would pass the comparison.
    const CandleSeries series = testing::wavy_bars(60);
    const SeriesView whole(series);
    for (const auto& indicator : kIndicators) {
        SCOPED_TRACE(indicator.name);
        const auto full = indicator.run(whole);
        ASSERT_EQ(full.size(), whole.size());
        EXPECT_FALSE(std::isnan(full.back()));
        // One bar, then lengths on either side of 14 and 28, one and two periods of the 14-bar
        // indicators, where an off-by-one in the warm-up would show.
        for (std::size_t n : {1u, 13u, 14u, 27u, 28u, 45u}) {
            const auto part = indicator.run(whole.prefix(n));
            ASSERT_EQ(part.size(), n);
            // Values must match exactly, with no tolerance. NaN never equals itself, so two
            // missing values need their own branch.
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_TRUE(part[i] == full[i] || (std::isnan(part[i]) && std::isnan(full[i])))
                    << "bars " << n << ", row " << i << ": " << part[i] << " vs " << full[i];
        }
    }
}

TEST(Indicators, EmptySeriesGivesEmptyResults)
{
    // A default view has no bars, and the result must have no rows either.
    for (const auto& indicator : kIndicators) EXPECT_TRUE(indicator.run(SeriesView()).empty()) << indicator.name;
}

}  // namespace indicators_test
}  // namespace velmora
