/*
 * Checks the rolling and exponential averages in two ways: against short results worked by hand,
 * and by comparing each function's output on a prefix with its output on the full series. The
 * second check guards against look-ahead, where a later bar would change an earlier value.
 */
#include "signals/moving_averages.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "signals/series_view.h"

namespace velmora {
namespace moving_averages_test {

constexpr double NaN = MISSING;

// Compares row by row, with missing rows handled apart because NaN equals nothing, itself
// included. A NaN where a number is expected fails the tolerance check too.
void expect_values(const std::vector<double>& got, const std::vector<double>& want)
{
    // Leaves this helper before the loop could index past a shorter result; the calling test
    // carries on with its next case.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << got[i];
        else
            EXPECT_NEAR(got[i], want[i], 1e-12);
    }
}

TEST(MovingAverages, WorkedByHand)
{
    struct Case {
        const char* why;
        std::vector<double> got;
        std::vector<double> want;
    };
    const std::vector<double> ramp = {1, 2, 3, 4, 5};
    // Each `got` is computed while this table is built, before the loop starts. The recursive
    // average moves by α times the distance to the new value: 1 + 0.5·(2 − 1) = 1.5, then 1.5 +
    // 0.5·(3 − 1.5) = 2.25.
    const Case cases[] = {
        {"simple average, missing until the window is full", sma(ramp, 2), {NaN, 1.5, 2.5, 3.5, 4.5}},
        {"a missing value spoils every window holding it", sma(std::vector<double>{1, NaN, 3, 5, 7}, 2),
         {NaN, NaN, NaN, 4, 6}},
        // mean 5, squared deviations 9+1+1+1+0+0+4+16 = 32, divided by n − 1 = 7
        {"sample standard deviation", rolling_std(std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9}, 8),
         {NaN, NaN, NaN, NaN, NaN, NaN, NaN, std::sqrt(32.0 / 7)}},
        {"flat prices have no deviation", rolling_std(std::vector<double>{1.1, 1.1, 1.1}, 3), {NaN, NaN, 0}},
        // span 3: α = 0.5; (2 + 0.5·1) / 1.5 and (3 + 0.5·2 + 0.25·1) / 1.75
        {"adjusted average normalises its weights", ema_adjusted(ramp, 3),
         {1, 2.5 / 1.5, 4.25 / 1.75, (4 + 1.5 + 0.5 + 0.125) / 1.875, (5 + 2 + 0.75 + 0.25 + 0.0625) / 1.9375}},
        {"recursive average starts from the first value", ema_recursive(ramp, 0.5), {1, 1.5, 2.25, 3.125, 4.0625}},
        {"recursive average skips leading gaps", ema_recursive(std::vector<double>{NaN, 2, 4}, 0.5), {NaN, 2, 3}},
        // seed (1+2+3)/3 on the third row, then y += (x − y) / 3
        {"Wilder's smoothing seeded with the first mean", wilder_smooth(ramp, 3),
         {NaN, NaN, 2, 2 + 2.0 / 3, 2 + 2.0 / 3 + (5 - (2 + 2.0 / 3)) / 3}},
        {"Wilder's seed counts present inputs only", wilder_smooth(std::vector<double>{NaN, 1, 3, 5}, 2),
         {NaN, NaN, 2, 3.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_values(c.got, c.want);
    }
}

TEST(MovingAverages, ValueAtABarDependsOnlyOnTheBarsUpToIt)
{
    std::vector<double> x;
    for (int i = 0; i < 300; ++i) x.push_back(100 + std::sin(i * 0.37) * 5 + i * 0.01);
    // The lambdas fix each function's period or weight, so all five share one signature and one
    // loop.
    const std::function<std::vector<double>(std::span<const double>)> all[] = {
        [](auto v) { return sma(v, 20); }, [](auto v) { return rolling_std(v, 20); },
        [](auto v) { return ema_adjusted(v, 200); }, [](auto v) { return ema_recursive(v, 2.0 / 13); },
        [](auto v) { return wilder_smooth(v, 14); },
    };
    for (const auto& f : all) {
        const auto whole = f(x);
        // Length 1 is all warm-up for the windowed functions, 15 lies just past the 14-bar Wilder
        // seed but short of the 20-bar windows, and 299 drops only the last bar. Values must match
        // exactly, without tolerance, or be missing in both.
        for (std::size_t n : {1u, 15u, 150u, 299u}) {
            const auto part = f(std::span<const double>(x).first(n));
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_TRUE(part[i] == whole[i] || (std::isnan(part[i]) && std::isnan(whole[i]))) << n << " " << i;
        }
    }
}

}  // namespace moving_averages_test
}  // namespace velmora
