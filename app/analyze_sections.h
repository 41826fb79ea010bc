// Sections of the analyze report built from the signal toolbox.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "app/analyze_command.h"

namespace velmora {

// Last values of the indicators the engine reads.
nlohmann::ordered_json indicators_section(const AnalysisInput& in);
// The level-finder settings chosen for this series on M1, M5, M15 and H1.
nlohmann::ordered_json auto_sr_params_section(const AnalysisInput& in);
// Levels and market structure with their default parameters.
nlohmann::ordered_json dynamic_sr_section(const AnalysisInput& in);
nlohmann::ordered_json trendline_section(const AnalysisInput& in);
nlohmann::ordered_json pivots_section(const AnalysisInput& in);
nlohmann::ordered_json swing_levels_section(const AnalysisInput& in);
nlohmann::ordered_json liquidity_pools_section(const AnalysisInput& in);
nlohmann::ordered_json fvg_section(const AnalysisInput& in);
nlohmann::ordered_json bos_choch_section(const AnalysisInput& in);
// What each entry of the strategy table proposes, in table order; a detector
// that fails reports its error instead.
nlohmann::ordered_json detectors_section(const AnalysisInput& in);
// The signal selection picks among the detectors' proposals, before any
// liquidity adjustment; null without proposals.
nlohmann::ordered_json best_section(const AnalysisInput& in);
// "trend" or "range".
nlohmann::ordered_json regime_section(const AnalysisInput& in);
// The scores, with the one series standing for every timeframe they read.
nlohmann::ordered_json confluence_section(const AnalysisInput& in);
nlohmann::ordered_json liquidity_pa_section(const AnalysisInput& in);
nlohmann::ordered_json pa_strength_section(const AnalysisInput& in);
nlohmann::ordered_json retest_ok_section(const AnalysisInput& in);
nlohmann::ordered_json stacked_momentum_section(const AnalysisInput& in);

// A signal as the report shows it, null for none.
nlohmann::ordered_json signal_json(const std::optional<Signal>& s);

}  // namespace velmora
