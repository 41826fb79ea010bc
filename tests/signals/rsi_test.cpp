#include "signals/rsi.h"

#include <gtest/gtest.h>

#include "tests/signals/indicator_test_support.h"

namespace velmora {
namespace rsi_test {

using testing::closes;
using testing::expect_values;
using testing::NaN;

TEST(SimpleRsi, WorkedByHand)
{
    struct Case {
        const char* why;
        std::vector<double> closes;
        int period;
        std::vector<double> want;
    };
    const Case cases[] = {
        // changes +1 −1 +2 0 0 0 +1; RSI = 100 × gain / (gain + loss)
        // row 3: gain 3/3, loss 1/3 → 75; row 4: gain 2/3, loss 1/3 → 66.67;
        // row 5: gain 2/3, no loss → 100; row 6: no change → missing; row 7: 100
        {"gains, losses, no loss and no change",
         {10, 11, 10, 12, 12, 12, 12, 13},
         3,
         {NaN, NaN, NaN, 75, 200.0 / 3, 100, NaN, 100}},
        // changes 0.1 and 0.2 leave the window exactly: no rounding residue
        {"a flat window after gains has no value", {1.0, 1.1, 1.3, 1.3, 1.3, 1.3}, 2, {NaN, NaN, 100, 100, NaN, NaN}},
        {"shorter than the period", {1, 2, 3}, 3, {NaN, NaN, NaN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_values(compute_rsi(closes(c.closes), c.period), c.want);
    }
}

TEST(WilderRsi, WorkedByHand)
{
    struct Case {
        const char* why;
        std::vector<double> closes;
        std::vector<double> want;
    };
    // period 3; changes from row 1; seed = mean of the first three, then
    // avg = (2 × avg + x) / 3
    const Case cases[] = {
        // changes +1 −1 +2 0 −3
        // row 3: gain 1, loss 1/3 → 75
        // row 4: gain 2/3, loss 2/9 → 100 × (6/9) / (8/9) = 75
        // row 5: gain 4/9, loss (4/9 + 3) / 3 = 31/27 → 100 × 12 / 43
        {"smoothed gains and losses", {10, 11, 10, 12, 12, 9}, {NaN, NaN, NaN, 75, 75, 1200.0 / 43}},
        // row 3: neither gain nor loss → missing; row 4: gain 1/3, no loss → 100
        {"no change, then only gains", {5, 5, 5, 5, 6}, {NaN, NaN, NaN, NaN, 100}},
        {"shorter than period + 1", {1, 2, 3}, {NaN, NaN, NaN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_values(rsi_wilder(closes(c.closes), 3), c.want);
    }
}

}  // namespace rsi_test
}  // namespace velmora
