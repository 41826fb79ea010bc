// Parameters derived from the instrument class, the timeframe, the session
// and the current volatility and spread: the level-finder settings per
// timeframe, the stop-buffer widening and the near-level confluence floor.
#pragma once

#include <string>

#include "engine/candles.h"
#include "engine/market_data.h"
#include "execution/terminal_types.h"
#include "signals/series_view.h"

namespace velmora {

// Settings of the dynamic support/resistance finder for one timeframe.
struct AutoSrParams {
    int pivot_window;
    int lookback;
    double cluster_tol;
    int min_touches;
};

// Window and look-back by timeframe; the cluster tolerance grows with the
// series' ATR(14) in pips from a base by class, within [0.0005, 0.01]. An
// empty or short series counts as ATR 0.
// The pip size comes from the market's symbol record.
AutoSrParams get_auto_sr_params(const std::string& symbol, mt5::Timeframe timeframe, const SeriesView& series,
                                const MarketData& market = terminal_market_data());
// A null series (nothing fetched) counts as ATR 0.
AutoSrParams get_auto_sr_params(const std::string& symbol, mt5::Timeframe timeframe, const SeriesPtr& series,
                                const MarketData& market = terminal_market_data());

// Multiplier in [0.8, 2.0] for stop buffers: wider for classes and sessions
// that move more, for quiet markets (ATR ≤ 5 pips) and for a spread that is
// wide against the ATR; narrower when the ATR is large. The spread is read
// from the market's current tick (0 without one).
double get_auto_buffer_multiplier(const std::string& symbol, double pip_size, double atr_val,
                                  const MarketData& market = terminal_market_data());

// The confluence score a signal needs when it sits near a support or
// resistance, in [0.6, 0.85]: stricter in Tokyo hours and in quiet markets.
double get_auto_near_sr_threshold(const std::string& symbol, double atr_val, double pip_size);

}  // namespace velmora
