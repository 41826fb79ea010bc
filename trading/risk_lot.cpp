#include "trading/risk_lot.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/instrument_utils.h"
#include "engine/number_text.h"
#include "engine/step_grid.h"
#include "trading/order_risk.h"

namespace velmora {

double risk_stop_base(const std::string& symbol, const nlohmann::json& settings, const RiskSizing& sizing,
                      double pip, double m15_atr)
{
    const StopSetting own = protective_stop_setting(settings, symbol);
    if (own.mode == "pips") return own.value * pip;
    if (own.mode == "atr") return own.value * m15_atr;
    const double atr = sizing.stop_atr_timeframe == mt5::TIMEFRAME_M15
                           ? m15_atr
                           : latest_atr(symbol, sizing.stop_atr_timeframe, PROTECTIVE_ATR_BARS);
    return sizing.stop_atr * atr;
}

RiskLot size_risk_lot(const std::string& symbol, const nlohmann::json& settings, const RiskSizing& sizing,
                      const mt5::SymbolInfo& info, double equity)
{
    RiskLot out;
    const double percent = sizing.risk_percent.value_or(0);
    const double tick = info.trade_tick_size;
    if (!(info.trade_tick_value > 0 && tick > 0)) {
        out.refusal = fmt::format("no tick value to size a lot for {:g} % of equity", percent);
        return out;
    }
    if (!(equity > 0)) {
        out.refusal = fmt::format("no equity to size a lot for {:g} % of it", percent);
        return out;
    }
    const double pip = get_pip_size(symbol);
    const double m15_atr = latest_atr(symbol, mt5::TIMEFRAME_M15, PROTECTIVE_ATR_BARS);
    const double base = risk_stop_base(symbol, settings, sizing, pip, m15_atr);
    if (!(base > 0)) {
        out.refusal = fmt::format("no {} ATR to place the stop for {:g} % of equity",
                                  mt5::timeframe_name(sizing.stop_atr_timeframe), percent);
        return out;
    }
    const double distance = std::max({base, broker_min_distance(info, pip), high_volatility_stop_floor(symbol, m15_atr)});
    // The protective stop rounds outward onto the tick grid: size for that.
    out.stop_distance = ceil_to_step(distance, tick);
    const double loss_per_lot = out.stop_distance / tick * info.trade_tick_value;
    const double cash = equity * percent / 100;
    double lot = floor_to_step(cash / loss_per_lot, info.volume_step);
    lot = std::round(lot * 1e8) / 1e8;
    if (info.volume_max > 0) lot = std::min(lot, info.volume_max);
    if (!(lot > 0) || lot < info.volume_min) {
        const double minimum = info.volume_min > 0 ? info.volume_min : info.volume_step;
        out.refusal = fmt::format("the smallest lot {} loses {:.3g} % of equity at the stop {:.1f} pips away, more "
                                  "than the {:g} % asked",
                                  event_float_text(minimum), minimum * loss_per_lot / equity * 100,
                                  out.stop_distance / pip, percent);
        return out;
    }
    out.lot = lot;
    out.loss_at_stop = lot * loss_per_lot;
    return out;
}

}  // namespace velmora
