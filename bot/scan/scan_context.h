// What the per-symbol analysis hands entry admission and the order burst:
// the series it fetched, the levels and trends it found and the best signal.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "engine/candles.h"
#include "engine/records.h"
#include "signals/dynamic_sr.h"
#include "signals/trend_averages.h"

namespace velmora {

struct ScanContext {
    std::string symbol;

    // Cached, shared series (never changed here).
    SeriesPtr m1;   // 100 bars
    SeriesPtr m5;   // 50 bars
    SeriesPtr m15;  // 100 bars
    SeriesPtr h1;   // 100 bars
    SeriesPtr h4;   // 50 bars
    // Copies with bar times in LOCAL_TZ (stored without zone), shared and
    // never changed like the cached ones (empty until read), and the trend
    // averages of M15 and H1.
    SeriesPtr m15_local = std::make_shared<const CandleSeries>();
    SeriesPtr h1_local = std::make_shared<const CandleSeries>();
    SeriesPtr h4_local = std::make_shared<const CandleSeries>();
    TrendAverages m15_averages;
    TrendAverages h1_averages;

    // Levels: automatic parameters on M1, M5, M15; defaults on H1.
    SupportResistance m1_levels;
    SupportResistance m5_levels;
    SupportResistance m15_levels;
    SupportResistance h1_levels;

    Side m5_ema200_direction = Side::Buy;
    Side h1_trend = Side::Buy;
    // "W1", "D1", "H4", "H1", "M15" → "buy", "sell", "neutral", or missing.
    std::map<std::string, std::optional<std::string>> trends;
    Side dominant_trend = Side::Buy;
    double current_price = 0;  // last M15 close
    double aoi_factor = 1.0;   // 0.9 far from every area of interest

    std::optional<Signal> best;  // set once the pipeline has chosen
    std::string today;           // the runner's trading day
};

}  // namespace velmora
