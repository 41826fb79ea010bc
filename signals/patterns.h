// Classic reversal patterns found on windowed pivots: double top and bottom,
// head and shoulders and its inverse. They describe the chart; they do not
// propose trades, so they return a pattern record rather than a Signal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "signals/series_view.h"

namespace velmora {

struct Pivots {
    std::vector<bool> highs;  // one flag per row
    std::vector<bool> lows;
};

// Row i (window ≤ i < N − window) is a pivot high when its high is the highest
// of rows i − window … i + window, a pivot low when its low is the lowest.
// Equal extremes in one window make several neighbouring pivots. A window
// holding a missing value has no extreme, so its row is no pivot; a negative
// window marks nothing.
Pivots find_pivots(const SeriesView& s, int window = 5);

// A double top or bottom. Positions are rows of the recent window the detector
// examined (the last max_candles_back + window bars), not of the whole series.
struct DoublePatternRecord {
    std::string pattern;  // "double_top" or "double_bottom"
    bool confirmed = false;
    // Set only when confirmed:
    std::size_t first = 0;   // first peak (trough)
    std::size_t second = 0;  // second peak (trough)
    std::size_t neckline_index = 0;
    double neckline_price = MISSING;
    std::string freshness;  // "recent"
};

// A head and shoulders or its inverse. Positions are rows of the whole series.
struct HeadAndShouldersRecord {
    std::string pattern;  // "head_and_shoulders" or "inverse_head_and_shoulders"
    bool confirmed = false;
    // Set only when confirmed:
    std::size_t left_shoulder = 0;
    std::size_t head = 0;
    std::size_t right_shoulder = 0;
    double neckline_price = MISSING;
};

// `pattern`, `confirmed`, and when confirmed the record's other fields in this
// order: first_peak/first_trough, second_peak/second_trough, neckline_index,
// neckline_price, freshness; or left_shoulder, head, right_shoulder,
// neckline_price. An unconfirmed record has the first two fields only.
nlohmann::ordered_json to_json(const DoublePatternRecord& r);
nlohmann::ordered_json to_json(const HeadAndShouldersRecord& r);

// Two peaks of nearly equal height (within pct_tolerance of the higher) with a
// pivot low between them, and the last close already below that low: the
// neckline. Only a pattern whose second peak lies within the last
// max_candles_back bars counts.
DoublePatternRecord detect_double_top(const SeriesView& s, int window = 5, double pct_tolerance = 0.005,
                                      int max_candles_back = 8);
// The mirror image: two troughs, the neckline a pivot high between them, the
// last close above it.
DoublePatternRecord detect_double_bottom(const SeriesView& s, int window = 5, double pct_tolerance = 0.005,
                                         int max_candles_back = 8);

// Three consecutive pivot highs, the middle one strictly highest and the outer
// two within pct_tolerance of each other, a pivot low in each gap, and some
// close after the right shoulder below the neckline (the mean of the first
// pivot low of each gap). The oldest such run is reported, however long ago.
HeadAndShouldersRecord detect_head_and_shoulders(const SeriesView& s, int window = 5, double pct_tolerance = 0.02);
// The mirror image on pivot lows, with some close above the neckline.
HeadAndShouldersRecord detect_inverse_head_and_shoulders(const SeriesView& s, int window = 5,
                                                         double pct_tolerance = 0.02);

}  // namespace velmora
