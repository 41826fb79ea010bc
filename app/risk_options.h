// The lot mode "risk" on the command line of `run` and `replay`:
// `--risk-percent P [--stop-atr M] [--stop-atr-timeframe TF]`, written into
// the run's settings document, where the order burst and the protective stop
// read it.
#pragma once

#include <optional>
#include <string>

#include "engine/bot_host.h"

namespace CLI {
class App;
}

namespace velmora {

struct RiskOptions {
    std::optional<double> risk_percent;  // none: the fixed --lot
    std::optional<double> stop_atr;
    std::optional<std::string> stop_atr_timeframe;
};

void add_risk_options(CLI::App& command, RiskOptions& options);

// Throws std::invalid_argument naming the first option whose value is out of range.
void check_risk_options(const RiskOptions& options);

// Checks the values and writes those given into the host's document, giving
// the host one when it has none. Without --risk-percent the host is left as it is.
void apply_risk_options(const RiskOptions& options, BotHost& host);

}  // namespace velmora
