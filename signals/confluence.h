// The confluence score: a weighted sum of eleven independent confirmations of
// a trade direction on M15, H1 and H4.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "execution/side.h"
#include "signals/series_view.h"

namespace velmora {

inline constexpr double CONFLUENCE_THRESHOLD = 0.65;
inline constexpr double SR_FULL_CREDIT_ATR_FACTOR_BUY = 0.5;
inline constexpr double SR_FULL_CREDIT_ATR_FACTOR_SELL = 0.5;

// Component keys with their weights; the weights add up to 1.07.
inline constexpr std::pair<std::string_view, double> CONFLUENCE_WEIGHTS[] = {
    {"trend", 0.10},
    {"ema", 0.12},
    {"momentum", 0.08},
    {"sr_distance", 0.15},
    {"pattern_quality", 0.12},
    {"mtf_confirmation", 0.08},
    {"ema200", 0.05},
    {"near_sr", 0.12},
    {"ema200_slope", 0.05},
    {"ema_stack", 0.05},
    {"momentum_rsi_macd", 0.15},
};

struct ConfluenceResult {
    double score = 0;
    // In the order trend, ema, ema200, momentum, sr_distance, pattern_quality,
    // mtf_confirmation, near_sr, ema200_slope, ema_stack, momentum_rsi_macd;
    // after a failure only the six keys trend … mtf_confirmation, all 0.
    std::vector<std::pair<std::string, double>> components;

    // The component's value; 0 when the map lacks the key.
    double component(std::string_view key) const;
    // The map as event lines print it: "trend: 1.00, ema: 0.00, ...", or "none".
    std::string components_text() const;
};

// Σ weight × component over CONFLUENCE_WEIGHTS, in that order; a key the
// components lack counts 0 and keys without a weight are ignored.
double confluence_weighted_sum(std::span<const std::pair<std::string, double>> components);

// Never throws: a failure writes "Confluence computation failed for {symbol}: {e}"
// to the log file as a warning (when an engine is installed) and gives the
// failure value. An empty view stands for a missing series.
// A series whose high or low column differs in length from its closes fails
// where its ATR is needed.
ConfluenceResult compute_confluence_score(const std::string& symbol, Side direction, const SeriesView& m15,
                                          const SeriesView& h1, const SeriesView& h4, std::span<const double> supports,
                                          std::span<const double> resistances, const std::string& strategy);

}  // namespace velmora
