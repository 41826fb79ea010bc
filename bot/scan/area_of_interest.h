// The area-of-interest penalty: a price far from every level zone and round
// number trades at 0.9 of its confidence.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/bot_host.h"
#include "bot/scan/emitter.h"
#include "signals/areas_of_interest.h"
#include "signals/series_view.h"

namespace velmora {

// 1.0 inside or near a zone (and always for symbols starting with "BTC" or
// without a terminal record), 0.9 beyond 200 points from the nearest one.
// Throws when the zones cannot be computed (a missing or short series).
double area_of_interest_factor(const std::string& symbol, const SeriesView& m15, const SeriesView& h1,
                               const SeriesView& h4, const SeriesView& d1, BotHost& host);
// The same for the emitter's symbol, its lines on the emitter, with the zones
// asked of `zones` once they are needed (the scan hands remembered ones).
double area_of_interest_factor(const Emitter& emit, const SeriesView& m15,
                               const std::function<std::vector<Level>()>& zones);
// The level zones of the four timeframes the factor measures against.
std::vector<Level> area_of_interest_zones(const SeriesView& m15, const SeriesView& h1, const SeriesView& h4,
                                          const SeriesView& d1);

}  // namespace velmora
