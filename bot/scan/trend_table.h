// The trend of each timeframe and the dominant trend of the higher ones.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/records.h"
#include "signals/series_view.h"
#include "signals/trend_averages.h"

namespace velmora {

struct TimeframeTrend {
    std::optional<std::string> trend;  // "buy", "sell" or "neutral"; missing under 10 bars
    double strength = 0;
};

// Averages, price, slope and extremes vote; the side with more votes wins,
// a tie is neutral at 0.5.
TimeframeTrend timeframe_trend(const SeriesView& s);

// Averages, price (last close above the fifth-from-last) and momentum (last
// close above its open): the side with two votes or more.
struct H1TrendVotes {
    Side ema, price, momentum, ema200;  // the EMA-200 vote is only reported
    Side trend;
};
H1TrendVotes h1_trend_votes(const SeriesView& h1, const TrendAverages& averages);

struct DominantTrend {
    Side trend;
    bool limited = false;    // fewer than two clear higher trends
    double agreement = 1.0;  // share of the higher trends behind it
};
// From W1, D1 and H4 (present and not neutral); with fewer than two the
// fallback, the M5 EMA-200 direction. With two that disagree the first (the
// longer timeframe) is taken.
DominantTrend dominant_trend(const std::map<std::string, std::optional<std::string>>& trends, Side fallback);

// "W1: buy, D1: none, …" in the order W1, D1, H4, H1, M15.
std::string trends_text(const std::map<std::string, std::optional<std::string>>& trends);
std::string strengths_text(const std::map<std::string, double>& strengths);

inline constexpr const char* TREND_TIMEFRAMES[] = {"W1", "D1", "H4", "H1", "M15"};

}  // namespace velmora
