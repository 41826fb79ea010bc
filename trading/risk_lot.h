// The lot mode "risk": the stop an order is sized against, which does not
// depend on the lot, and the lot that loses the asked share of equity there.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/risk_settings.h"
#include "execution/terminal_types.h"

namespace velmora {

// The risk mode's stop distance before the broker's and the volatility
// floors: the symbol's own "pips" or "atr" stop when it has one (those do not
// depend on the lot either), else stop_atr × the ATR of stop_atr_timeframe.
// 0 when the ATR it needs is missing.
double risk_stop_base(const std::string& symbol, const nlohmann::json& settings, const RiskSizing& sizing,
                      double pip, double m15_atr);

struct RiskLot {
    double lot = 0;            // on the volume step, within the symbol's limits; 0 when refused
    double stop_distance = 0;  // the protective stop's distance, on the tick grid
    double loss_at_stop = 0;   // what `lot` loses there, in the account currency
    std::string refusal;       // why no lot can be sized: the rest of the feed line
};

// The lot of one order in risk mode: the cash risk over what one lot loses at
// the stop the protective stop will place (with its floors, on the tick grid),
// floored to the volume step and capped at the maximum. A lot below the
// symbol's minimum would risk more than asked, so it is refused, as is a
// symbol without tick value or ATR. Reads the terminal's bars for the ATRs.
RiskLot size_risk_lot(const std::string& symbol, const nlohmann::json& settings, const RiskSizing& sizing,
                      const mt5::SymbolInfo& info, double equity);

}  // namespace velmora
