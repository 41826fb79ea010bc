// The range-based indicators on Wilder's smoothing (α = 1/N): average true
// range and the average directional index. Each smoothing is seeded with the
// simple mean of its first N inputs, placed on the row of the N-th: Wilder's
// own start, which needs no value from before the series and fades within a
// few periods of the 50 to 100 bars the engine passes.
#pragma once

#include <vector>

#include "signals/series_view.h"

namespace velmora {

// True range = the largest of high − low and the distances from the previous
// close to the high and to the low; the first row, having no previous close,
// uses high − low. First value on row period − 1.
std::vector<double> atr(const SeriesView& s, int period = 14);

// +DM/−DM from row 1 on, smoothed; DX = 100 × |+DI − −DI| / (+DI + −DI);
// ADX = the smoothing of DX. DX is first on row `period` and the ADX on row
// 2 × period − 1. Bars with no directional movement at all (flat prices)
// give DX 0: no movement means no trend strength.
std::vector<double> adx(const SeriesView& s, int period = 14);

}  // namespace velmora
