#include "app/risk_options.h"

#include <memory>
#include <stdexcept>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "engine/risk_settings.h"
#include "engine/settings_document.h"

namespace velmora {
namespace {

void check(const char* option, const std::string& problem)
{
    if (!problem.empty()) throw std::invalid_argument(std::string(option) + " " + problem);
}

}  // namespace

void add_risk_options(CLI::App& command, RiskOptions& options)
{
    auto* risk = command.add_option("--risk-percent", options.risk_percent,
                                    "Size each order's lot so that it loses this share of equity at its stop "
                                    "(above 0, at most 10)");
    command.add_option("--stop-atr", options.stop_atr, "With --risk-percent: the stop in ATRs (default 1.5)")
        ->needs(risk);
    command.add_option("--stop-atr-timeframe", options.stop_atr_timeframe,
                       "With --risk-percent: the timeframe of that ATR (default M15)")
        ->needs(risk);
}

void check_risk_options(const RiskOptions& options)
{
    if (options.risk_percent) check("--risk-percent", risk_percent_problem(*options.risk_percent));
    if (options.stop_atr) check("--stop-atr", stop_atr_problem(*options.stop_atr));
    if (options.stop_atr_timeframe)
        check("--stop-atr-timeframe", stop_atr_timeframe_problem(*options.stop_atr_timeframe));
}

void apply_risk_options(const RiskOptions& options, BotHost& host)
{
    check_risk_options(options);
    if (!options.risk_percent) return;
    if (!host.advanced_settings) host.advanced_settings = std::make_shared<SettingsDocument>();
    host.advanced_settings->update([&](nlohmann::json& doc) {
        set_risk_sizing(doc, options.risk_percent, options.stop_atr, options.stop_atr_timeframe);
    });
}

}  // namespace velmora
