// Whether M1 price has come back to a recent swing level with a candle in the
// trade's direction.
#pragma once

#include <string>

#include "execution/side.h"
#include "signals/series_view.h"

namespace velmora {

// Never throws; an empty view stands for a missing series.
bool retest_confirmation_ok(const SeriesView& m1, const SeriesView& m5, Side direction, const std::string& symbol);

}  // namespace velmora
