// Market-structure probes on the recent bars: pools of equal highs and lows
// with a sweep through them, two-bar price gaps, and breaks of the latest
// swing with a change in the short average's direction. Each gives its
// neutral answer (empty lists, false) when it cannot decide.
#pragma once

#include <vector>

#include "execution/side.h"
#include "signals/series_view.h"

namespace velmora {

struct LiquidityPools {
    std::vector<double> equal_highs;  // ascending
    std::vector<double> equal_lows;   // ascending
    bool sweep_buy = false;           // the last bar ran under the equal lows and closed back above
    bool sweep_sell = false;          // the last bar ran over the equal highs and closed back below
};

struct Gaps {
    bool fvg_buy = false;   // a bar whose low is above the previous bar's high
    bool fvg_sell = false;  // a bar whose high is below the previous bar's low
};

struct Structure {
    bool bos_buy = false;   // last close above the latest three-bar swing high
    bool bos_sell = false;  // last close below the latest three-bar swing low
    bool choch = false;     // the span-5 average turned between bars −5…−3 and −3…−1

    bool bos(Side side) const { return side == Side::Buy ? bos_buy : bos_sell; }
};

// Within the last min(lookback, size) bars (at least 5): local highs (high ≥
// both neighbours) and local lows, each clustered ascending — a value joins the
// first cluster whose mean is within tolerance_pips × pip_size — and the means
// of clusters with two or more members are the equal highs and lows. A sweep
// needs the last bar to pierce the outermost level by more than the tolerance
// and close back inside it by more than a tenth of the tolerance.
LiquidityPools detect_liquidity_pools(const SeriesView& s, double pip_size, int lookback = 60,
                                      double tolerance_pips = 2.0);

// Gaps between consecutive bars inside the last min(lookback, size) bars (at
// least 3); a gap into the window's first bar is outside it.
Gaps detect_fvg(const SeriesView& s, int lookback = 12);

// Needs pivot_window + 5 bars; the pivots themselves are always three-bar
// pivots over the whole series, and no swing high or no swing low gives the
// neutral answer.
Structure detect_bos_choch(const SeriesView& s, int pivot_window = 3);

}  // namespace velmora
