#include "engine/risk_settings.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using nlohmann::json;

const json* stops_key(const json& doc, const char* key)
{
    if (!doc.is_object()) return nullptr;
    const auto stops = doc.find("stops");
    if (stops == doc.end() || !stops->is_object()) return nullptr;
    const auto value = stops->find(key);
    return value == stops->end() || value->is_null() ? nullptr : &*value;
}

std::string not_a_number(const json& value)
{
    return "must be a number, not " + value.dump();
}

}  // namespace

std::string risk_percent_problem(double percent)
{
    if (percent > 0 && percent <= MAX_RISK_PERCENT) return {};
    return fmt::format("must be above 0 and at most {:g} (got {:g})", MAX_RISK_PERCENT, percent);
}

std::string stop_atr_problem(double multiple)
{
    if (multiple > 0 && multiple <= MAX_STOP_ATR) return {};
    return fmt::format("must be above 0 and at most {:g} (got {:g})", MAX_STOP_ATR, multiple);
}

std::string stop_atr_timeframe_problem(const std::string& name)
{
    if (mt5::timeframe_from_name(name)) return {};
    std::string names;
    for (mt5::Timeframe tf : mt5::ALL_TIMEFRAMES) names += (names.empty() ? "" : ", ") + mt5::timeframe_name(tf);
    return fmt::format("must be one of {} (got \"{}\")", names, name);
}

RiskSizing read_risk_sizing(const json& doc)
{
    RiskSizing s;
    const json* percent = stops_key(doc, "risk_percent");
    if (!percent) return s;
    const auto refuse = [&](const char* key, const std::string& why) {
        s.problem = fmt::format("stops.{} {}", key, why);
        return s;
    };
    if (!percent->is_number()) return refuse("risk_percent", not_a_number(*percent));
    if (auto why = risk_percent_problem(percent->get<double>()); !why.empty()) return refuse("risk_percent", why);
    if (const json* atr = stops_key(doc, "stop_atr")) {
        if (!atr->is_number()) return refuse("stop_atr", not_a_number(*atr));
        if (auto why = stop_atr_problem(atr->get<double>()); !why.empty()) return refuse("stop_atr", why);
        s.stop_atr = atr->get<double>();
    }
    if (const json* tf = stops_key(doc, "stop_atr_timeframe")) {
        if (!tf->is_string()) return refuse("stop_atr_timeframe", "must be a timeframe name, not " + tf->dump());
        if (auto why = stop_atr_timeframe_problem(tf->get<std::string>()); !why.empty())
            return refuse("stop_atr_timeframe", why);
        s.stop_atr_timeframe = *mt5::timeframe_from_name(tf->get<std::string>());
    }
    s.risk_percent = percent->get<double>();
    return s;
}

void set_risk_sizing(json& doc, std::optional<double> risk_percent, std::optional<double> stop_atr,
                     const std::optional<std::string>& stop_atr_timeframe)
{
    if (!risk_percent && !stop_atr && !stop_atr_timeframe) return;
    if (!doc.is_object()) doc = json::object();
    json& stops = doc["stops"];
    if (!stops.is_object()) stops = json::object();
    if (risk_percent) stops["risk_percent"] = *risk_percent;
    if (stop_atr) stops["stop_atr"] = *stop_atr;
    if (stop_atr_timeframe) stops["stop_atr_timeframe"] = *stop_atr_timeframe;
}

}  // namespace velmora
