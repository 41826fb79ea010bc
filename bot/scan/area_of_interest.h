// The area-of-interest penalty: a price far from every level zone and round
// number trades at 0.9 of its confidence.
#pragma once

#include <string>

#include "engine/bot_host.h"
#include "signals/series_view.h"

namespace velmora {

// 1.0 inside or near a zone (and always for symbols starting with "BTC" or
// without a terminal record), 0.9 beyond 200 points from the nearest one.
// Throws when the zones cannot be computed (a missing or short series).
double area_of_interest_factor(const std::string& symbol, const SeriesView& m15, const SeriesView& h1,
                               const SeriesView& h4, const SeriesView& d1, BotHost& host);

}  // namespace velmora
