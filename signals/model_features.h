// The seven features the learned model reads from a bar series, one row per
// bar, kept only where every value of the row is present.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "signals/series_view.h"

namespace velmora {

inline constexpr std::size_t FEATURE_COUNT = 7;
// The model's input order.
inline constexpr std::array<const char*, FEATURE_COUNT> FEATURE_NAMES{
    "rsi", "macd", "macd_sig", "atr", "momentum", "volatility", "lagged_return"};

using FeatureVector = std::array<double, FEATURE_COUNT>;

// The complete rows of a series: `row[k]` is the bar whose features are
// `values[k]`, oldest first.
struct FeatureRows {
    std::vector<std::size_t> row;
    std::vector<FeatureVector> values;

    bool empty() const { return values.empty(); }
    std::size_t size() const { return values.size(); }
};

// RSI(14) (Wilder), MACD 12/26 and its signal 9, ATR(14), close / close five
// bars earlier − 1, the sample standard deviation of the last 20 closes and the
// previous bar's return close(t−1) / close(t−2) − 1. Rows where any feature or
// any price of the bar is missing are dropped; the MACD signal shows first on
// row 33, so a series needs 34 bars for its first row.
FeatureRows compute_features(const SeriesView& s);
inline constexpr std::size_t MIN_FEATURE_BARS = 34;

// The features of the series' last complete row, as `compute_features` would
// give them last; nothing when it has none.
std::optional<FeatureVector> last_feature_row(const SeriesView& s);

}  // namespace velmora
