// The lot mode "risk" of the settings document's `stops` section: instead of
// a fixed lot, each order's lot follows from a share of equity and a stop
// whose distance does not depend on the lot (a multiple of an ATR), so that
// "1 % with a stop of 1.5 ATR" loses 1 % of equity at the stop.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "execution/terminal_types.h"

namespace velmora {

inline constexpr double MAX_RISK_PERCENT = 10.0;
inline constexpr double DEFAULT_STOP_ATR = 1.5;
inline constexpr double MAX_STOP_ATR = 20.0;
inline constexpr mt5::Timeframe DEFAULT_STOP_ATR_TIMEFRAME = mt5::TIMEFRAME_M15;

struct RiskSizing {
    // `stops.risk_percent`: the share of equity each order loses at its stop;
    // nothing (absent or null) keeps the fixed lot.
    std::optional<double> risk_percent;
    double stop_atr = DEFAULT_STOP_ATR;  // `stops.stop_atr`
    mt5::Timeframe stop_atr_timeframe = DEFAULT_STOP_ATR_TIMEFRAME;  // `stops.stop_atr_timeframe`
    // Why the risk mode the document asks for cannot be used (a value out of
    // range or of the wrong kind); the burst then sends no order.
    std::string problem;
};

// The three settings; the ATR stop's two are read only when a risk percent
// is given, so a stray value never touches the fixed-lot mode.
RiskSizing read_risk_sizing(const nlohmann::json& doc);

// The range checks that every way in (options, the start request, the
// document) shares: empty when the value is good, else why not, to follow
// the setting's name ("must be above 0 and at most 10 (got 12)").
std::string risk_percent_problem(double percent);
std::string stop_atr_problem(double multiple);
std::string stop_atr_timeframe_problem(const std::string& name);

// Writes the values that are given into the document's `stops` section.
void set_risk_sizing(nlohmann::json& doc, std::optional<double> risk_percent, std::optional<double> stop_atr,
                     const std::optional<std::string>& stop_atr_timeframe);

}  // namespace velmora
