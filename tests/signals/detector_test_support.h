// What the detector tests share: the signal a case expects, one check of a
// detector's answer against it, and builders for the keyword inputs.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signals/detector.h"
#include "tests/signals/indicator_test_support.h"

namespace velmora::testing {

// A signal a detector should return. The direction is checked from the name
// as a trader reads it: a trailing " BUY" is a buy, " SELL" a sell, else none.
struct WantSignal {
    std::string name;
    double price;
    double confidence;
    std::string info = "";
    // 0: the price is passed through (a close or a level) and must match to
    // the last bits; else the price is computed and may differ by rounding.
    double price_tolerance = 0;
};

inline std::optional<Side> direction_by_name(const std::string& name)
{
    const auto ends_with = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with(" BUY")) return Side::Buy;
    if (ends_with(" SELL")) return Side::Sell;
    return std::nullopt;
}

inline void expect_signal(const std::optional<Signal>& got, const std::optional<WantSignal>& want)
{
    if (!want) {
        EXPECT_FALSE(got.has_value()) << "got \"" << got->strategy << "\" at " << got->price;
        return;
    }
    ASSERT_TRUE(got.has_value()) << "expected \"" << want->name << "\"";
    EXPECT_EQ(got->strategy, want->name);
    if (want->price_tolerance == 0)
        EXPECT_DOUBLE_EQ(got->price, want->price);
    else
        EXPECT_NEAR(got->price, want->price, want->price_tolerance);
    EXPECT_DOUBLE_EQ(got->confidence, want->confidence);
    EXPECT_EQ(got->info, want->info);
    EXPECT_EQ(got->direction, direction_by_name(want->name));
}

// Level lists for the inputs; the vectors must outlive the inputs.
inline DetectorInputs levels(const std::vector<double>& supports, const std::vector<double>& resistances)
{
    DetectorInputs in;
    in.supports = std::span<const double>(supports);
    in.resistances = std::span<const double>(resistances);
    return in;
}

// The trendline of the series as the scan passes it to the trendline entries.
inline DetectorInputs trend_line(const std::string& type, double m, double b)
{
    DetectorInputs in;
    in.trend_type = type;
    in.m = m;
    in.b = b;
    return in;
}

// `count` copies of one bar.
inline std::vector<Bar> repeat(const Bar& bar, int count)
{
    return std::vector<Bar>(count, bar);
}

inline std::vector<Bar> operator+(std::vector<Bar> a, const std::vector<Bar>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace velmora::testing
