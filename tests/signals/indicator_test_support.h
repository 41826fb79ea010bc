// Small bar tables for the indicator tests and the checks they share.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/records.h"
#include "signals/series_view.h"

namespace velmora::testing {

inline constexpr double NaN = MISSING;

struct Bar {
    double open, high, low, close;
};

inline CandleSeries bars(const std::vector<Bar>& rows)
{
    CandleSeries s;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        s.time.push_back(1772618400 + 60 * static_cast<std::int64_t>(i));
        s.open.push_back(rows[i].open);
        s.high.push_back(rows[i].high);
        s.low.push_back(rows[i].low);
        s.close.push_back(rows[i].close);
        s.tick_volume.push_back(1);
        s.spread.push_back(0);
        s.real_volume.push_back(0);
    }
    return s;
}

// Bars given by high, low and close, opening at their close: for the level
// finders and chart patterns, which read no open.
struct HlcBar {
    double high;
    double low;
    double close;
};

inline CandleSeries hlc_series(const std::vector<HlcBar>& rows)
{
    std::vector<Bar> full;
    for (const auto& b : rows) full.push_back({b.close, b.high, b.low, b.close});
    return bars(full);
}

// Bars whose open, high and low are their close: for the close-only indicators.
inline CandleSeries closes(const std::vector<double>& values)
{
    std::vector<Bar> rows;
    for (double c : values) rows.push_back({c, c, c, c});
    return bars(rows);
}

// A deterministic, uneven series with gaps between bars, trends both ways and
// bars of varying range, for checks against straightforward loops.
inline CandleSeries wavy_bars(int n)
{
    std::vector<Bar> rows;
    double previous_close = 100;
    for (int i = 0; i < n; ++i) {
        const double close = 100 + 3 * std::sin(0.35 * i) + 0.04 * i + 0.3 * ((i * 7) % 5 - 2);
        const double open = previous_close + 0.2 * std::sin(1.7 * i);
        const double high = std::max(open, close) + 0.3 + 0.2 * std::fabs(std::sin(0.9 * i));
        const double low = std::min(open, close) - 0.3 - 0.2 * std::fabs(std::cos(1.3 * i));
        rows.push_back({open, high, low, close});
        previous_close = close;
    }
    return bars(rows);
}

// Prices counted in pips above a base price, for instruments of each class.
struct Pips {
    double base = 1.1;
    double pip = 0.0001;
    double at(double pips) const { return base + pips * pip; }
};
inline constexpr Pips kEurusd{};
inline constexpr Pips kGold{2350, 0.01};
inline constexpr Pips kDow{39000, 0.1};
inline constexpr Pips kBitcoin{65000, 0.01};

// Missing where `want` is missing, else within `tolerance`.
inline void expect_values(const std::vector<double>& got, const std::vector<double>& want, double tolerance = 1e-9)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << got[i];
        else
            EXPECT_NEAR(got[i], want[i], tolerance);
    }
}

}  // namespace velmora::testing
