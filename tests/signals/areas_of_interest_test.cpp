#include "signals/areas_of_interest.h"

#include <gtest/gtest.h>

#include "tests/signals/indicator_test_support.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"

namespace velmora {
namespace areas_of_interest_test {

using Bar = testing::HlcBar;

CandleSeries series(const std::vector<Bar>& bars) { return testing::hlc_series(bars); }

// `count` bars inside [low, high] with one bar at `at` reaching out to both
// swing_high and swing_low; the others alternate slightly so none is a swing.
CandleSeries one_swing(std::size_t count, std::size_t at, double swing_high, double swing_low)
{
    std::vector<Bar> bars;
    for (std::size_t i = 0; i < count; ++i) {
        const double wiggle = i % 2 == 0 ? 0.0 : 0.001;
        bars.push_back({1.0625 - wiggle, 1.0 + wiggle, 1.0});
    }
    bars[at] = {swing_high, swing_low, 1.0};
    return series(bars);
}

void expect_levels(const std::vector<Level>& got, const std::vector<Level>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_DOUBLE_EQ(got[i].price, want[i].price);
    }
}

TEST(CalculatePivots, FromThePreviousBar)
{
    // previous bar H 1.1 L 1.0 C 1.05: P = 3.15 / 3 = 1.05; S1 = 2.1 − 1.1 = 1.0; R1 = 2.1 − 1.0 = 1.1;
    // S2 = 1.05 − 0.1 = 0.95; R2 = 1.05 + 0.1 = 1.15. The forming last bar is ignored.
    const auto got = calculate_pivots(series({{1.3, 0.7, 0.8}, {1.1, 1.0, 1.05}, {2.0, 0.5, 1.9}}));
    const char* names[] = {"pivot", "S1", "S2", "R1", "R2"};
    const double want[] = {1.05, 1.0, 0.95, 1.1, 1.15};
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].kind, names[i]);
        EXPECT_NEAR(got[i].price, want[i], 1e-12);
    }
    EXPECT_THROW(calculate_pivots(series({{1.1, 1.0, 1.05}})), std::out_of_range);
}

TEST(FindSwingLevels, BarOrderResistanceFirst)
{
    // window 1, bars 1 … 3 scanned. Bar 1 is both the highest and the lowest of bars 0 … 2;
    // bar 3's high 2.5 ties bar 2's and is still the highest of bars 2 … 4.
    const CandleSeries s = series({{2, 1, 1.5}, {3, 0.5, 1}, {2.5, 1, 2}, {2.5, 1.5, 2}, {2, 1, 1.5}});
    expect_levels(find_swing_levels(s, 1), {{"resistance", 3}, {"support", 0.5}, {"resistance", 2.5}});
    EXPECT_TRUE(find_swing_levels(s).empty());  // window 5 needs 11 bars
}

TEST(ClusterLevels, MergesAgainstTheRunningMean)
{
    struct Case {
        const char* why;
        std::vector<Level> in;
        double tol;
        std::vector<Level> want;
    };
    const double nan = MISSING;
    const Case cases[] = {
        // sorted 1.0, 1.25, 1.5: 1.25 is 0.25 from 1.0 (not more) → mean 1.125; 1.5 is 0.375 away → new.
        {"running mean, not a chain", {{"b", 1.5}, {"a", 1.0}, {"c", 1.25}}, 0.25, {{"a", 1.125}, {"b", 1.5}}},
        {"lowest level names the cluster", {{"R1", 2.0}, {"support", 1.75}}, 0.5, {{"support", 1.875}}},
        {"equal prices keep input order", {{"S1", 1.0}, {"support", 1.0}}, 0.1, {{"S1", 1.0}}},
        // (1·1 + 2) / 2 = 1.5; 3 is 1.5 away (not more than tol) → (1.5·2 + 3) / 3 = 2
        {"mean over all members", {{"x", 1}, {"x", 2}, {"x", 3}}, 1.5, {{"x", 2}}},
        {"levels without a price are dropped", {{"x", nan}, {"y", 1.0}, {"z", nan}}, 0.1, {{"y", 1.0}}},
        {"nothing in, nothing out", {}, 0.1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_levels(cluster_levels(c.in, c.tol), c.want);
    }
}

TEST(GetDynamicSrZones, PivotsAndSwingsAcrossTimeframes)
{
    // All prices are binary fractions, so ties and sums are exact.
    // H4 previous bar H 1.125 L 1 C 1.0625: P 1.0625, S1 1, S2 0.9375, R1 1.125, R2 1.1875.
    // D1 previous bar H 1.25 L 1 C 1.125:   P 1.125,  S1 1, S2 0.875,  R1 1.25,  R2 1.375.
    // M15 (window 3) swing on bar 3: resistance 1.1884765625, support 0.9365234375; last close 1 → tol 0.002.
    // H1 (window 5) swing on bar 5: resistance 1.1259765625, support 0.9990234375.
    const CandleSeries h4 = series({{1.125, 1.0, 1.0625}, {1.2, 1.1, 1.15}});
    const CandleSeries d1 = series({{1.25, 1.0, 1.125}, {1.3, 1.2, 1.25}});
    const CandleSeries m15 = one_swing(7, 3, 1.1884765625, 0.9365234375);
    const CandleSeries h1 = one_swing(11, 5, 1.1259765625, 0.9990234375);
    const std::map<std::string, SeriesView> feeds = {{"M15", m15}, {"H1", h1}, {"H4", h4}, {"D1", d1}};

    // Sorted and walked with tol 0.002:
    //   0.875 S2 | 0.9365234375 support + 0.9375 S2 → 0.93701171875 |
    //   0.9990234375 support + 1 (H4 S1) + 1 (D1 S1) → 0.99951171875, then (0.99951171875·2 + 1) / 3 |
    //   1.0625 pivot | 1.125 R1 (H4, listed before D1's pivot) + 1.125 + 1.1259765625 → (1.125·2 + 1.1259765625) / 3 |
    //   1.1875 R2 + 1.1884765625 → 1.18798828125 | 1.25 R1 | 1.375 R2
    expect_levels(get_dynamic_sr_zones(feeds), {{"S2", 0.875},
                                                {"support", 0.93701171875},
                                                {"support", 2.9990234375 / 3},
                                                {"pivot", 1.0625},
                                                {"R1", 3.3759765625 / 3},
                                                {"R2", 1.18798828125},
                                                {"R1", 1.25},
                                                {"R2", 1.375}});
}

TEST(GetDynamicSrZones, EveryTimeframeIsRequired)
{
    const CandleSeries two_bars = series({{1.1, 1.0, 1.05}, {1.1, 1.0, 1.05}});
    const CandleSeries one_bar = series({{1.1, 1.0, 1.05}});
    const CandleSeries empty;
    const std::map<std::string, SeriesView> cases[] = {
        {{"M15", two_bars}, {"H1", two_bars}, {"H4", two_bars}},                   // no D1
        {{"M15", two_bars}, {"H1", two_bars}, {"H4", one_bar}, {"D1", two_bars}},  // no previous H4 bar
        {{"M15", empty}, {"H1", two_bars}, {"H4", two_bars}, {"D1", two_bars}},    // no last M15 close
    };
    for (const auto& feeds : cases) EXPECT_THROW(get_dynamic_sr_zones(feeds), std::out_of_range);
}

class PsychLevels : public testing::EngineTest {};

TEST_F(PsychLevels, RoundNumbersAroundThePrice)
{
    struct Case {
        const char* why;
        const char* symbol;
        double price;
        int num_levels;
        std::vector<double> want;
    };
    const Case cases[] = {
        // step 1000 × 0.00001 = 0.01; 1.08437 / 0.01 = 108.437 → 108; 1.03 … 1.13, rounded to 5 digits
        {"five-digit pair", "EURUSD", 1.08437, 5, {1.03, 1.04, 1.05, 1.06, 1.07, 1.08, 1.09, 1.10, 1.11, 1.12, 1.13}},
        // step 1000 × 0.001 = 1; 150.5 is a tie → 150 (even), 151.5 → 152
        {"a tie rounds to even, down", "USDJPY", 150.5, 2, {148, 149, 150, 151, 152}},
        {"a tie rounds to even, up", "USDJPY", 151.5, 1, {151, 152, 153}},
        {"unknown symbol", "NOSUCH", 1.0, 5, {}},
        {"price not a number", "EURUSD", MISSING, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(get_psych_levels(c.symbol, c.price, c.num_levels), c.want);  // exact: rounded to digits
    }
}

// A terminal whose symbol records are broken: a zero point, or a failing call.
class BrokenSymbolTerminal : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    std::optional<mt5::SymbolInfo> symbol_info(const std::string& s) override
    {
        if (s == "EURUSD") throw std::runtime_error("terminal gone");
        auto info = inner_->symbol_info(s);
        if (info) info->point = 0;
        return info;
    }
};

TEST_F(PsychLevels, BrokenSymbolRecordGivesNoLevels)
{
    mt5::attach_terminal(std::make_shared<BrokenSymbolTerminal>(terminal));
    EXPECT_TRUE(get_psych_levels("EURUSD", 1.08437).empty());
    EXPECT_TRUE(get_psych_levels("GBPUSD", 1.27).empty());
}

}  // namespace areas_of_interest_test
}  // namespace velmora
