#include "signals/auto_params.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/instrument_utils.h"
#include "engine/local_time.h"
#include "engine/tunables.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

std::string instrument_class_or_forex(const std::string& symbol)
{
    try {
        return classify_instrument(symbol);
    } catch (const std::exception&) {
        return "forex";
    }
}

std::string session_or_london()
{
    try {
        return get_current_session();
    } catch (const std::exception&) {
        return "London";
    }
}

// |ask − bid| of the current tick, 0 when there is none.
double current_spread(const std::string& symbol, const MarketData& market)
{
    try {
        const auto tick = market.tick(symbol);
        return tick ? std::fabs(tick->ask - tick->bid) : 0.0;
    } catch (const std::exception&) {
        return 0;
    }
}

double last_atr_or_zero(const SeriesView& series)
{
    if (series.empty()) return 0;
    const double value = atr(series, 14).back();
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

AutoSrParams get_auto_sr_params(const std::string& symbol, mt5::Timeframe timeframe, const SeriesView& series,
                                const MarketData& market)
{
    const double atr_pips = to_pips(last_atr_or_zero(series), get_pip_size(symbol, market));

    AutoSrParams p{5, 120, 0, 3};
    if (timeframe == mt5::TIMEFRAME_M1) p = {3, 60, 0, 2};
    if (timeframe == mt5::TIMEFRAME_M5) p = {3, 80, 0, 2};
    if (timeframe == mt5::TIMEFRAME_M15) p = {5, 100, 0, 3};

    const double base = instrument_class_or_forex(symbol) == "forex" ? 0.0015 : 0.0025;
    p.cluster_tol = std::clamp(base * (1 + atr_pips / 10), 0.0005, 0.01);
    return p;
}

AutoSrParams get_auto_sr_params(const std::string& symbol, mt5::Timeframe timeframe, const SeriesPtr& series,
                                const MarketData& market)
{
    return get_auto_sr_params(symbol, timeframe, SeriesView(series), market);
}

double get_auto_buffer_multiplier(const std::string& symbol, double pip_size, double atr_val, const MarketData& market)
{
    const std::string kind = instrument_class_or_forex(symbol);
    const std::string session = session_or_london();
    const double spread_pips = to_pips(current_spread(symbol, market), pip_size);
    const double atr_pips = to_pips(atr_val, pip_size);

    double m = 1.0;
    if (kind == "index") m = 1.3;
    if (kind == "commodity") m = 1.2;
    if (kind == "crypto") m = 1.4;

    if (session == "Tokyo") m *= 1.2;
    if (session == "New York") m *= 1.1;

    if (atr_pips <= 2)
        m = std::max(m, 1.4);
    else if (atr_pips <= 5)
        m *= 1.1;
    else if (atr_pips >= 15)
        m *= 0.9;

    if (spread_pips >= std::max(1.0, 0.15 * atr_pips)) m *= 1.2;
    return std::clamp(m, 0.8, 2.0);
}

double get_auto_near_sr_threshold(const std::string& symbol, double atr_val, double pip_size)
{
    const std::string kind = instrument_class_or_forex(symbol);
    const std::string session = session_or_london();
    const double atr_pips = to_pips(atr_val, pip_size);

    double t = NEAR_SR_CONFLUENCE_THRESHOLD;
    if (session == "Tokyo") t += 0.05;
    if (session == "London") t -= 0.05;
    if (session == "New York") t -= 0.02;
    if (kind == "crypto" || kind == "index") t -= 0.03;
    if (atr_pips <= 2) t += 0.05;
    if (atr_pips >= 12) t -= 0.05;
    return std::clamp(t, 0.6, 0.85);
}

}  // namespace velmora
