// The report's view of the strategy table: what each detector proposes for
// the file's bars, given the default levels and the series' own trendline.
#include <exception>
#include <optional>
#include <string>

#include "app/analyze_sections.h"
#include "signals/dynamic_sr.h"
#include "signals/strategy_table.h"
#include "signals/trendline.h"

namespace velmora {
namespace {

nlohmann::ordered_json signal_json(const Signal& s)
{
    nlohmann::ordered_json direction = nullptr;
    if (s.direction) direction = *s.direction;
    return {{"strategy", s.strategy},
            {"price", json_number(s.price)},
            {"confidence", json_number(s.confidence)},
            {"info", s.info},
            {"direction", direction}};
}

}  // namespace

nlohmann::ordered_json detectors_section(const AnalysisInput& in)
{
    const SupportResistance levels = detect_dynamic_sr(in.series);
    DetectorInputs plain;
    plain.supports = levels.supports;
    plain.resistances = levels.resistances;
    // The trendline entries see the rising line when there is one, else the falling one.
    DetectorInputs with_line = plain;
    std::optional<TrendLine> line = detect_trendline(in.series, "up", 20);
    with_line.trend_type = "up";
    if (!line) {
        line = detect_trendline(in.series, "down", 20);
        with_line.trend_type = "down";
    }
    if (line) {
        with_line.m = line->slope;
        with_line.b = line->intercept;
    } else {
        with_line.trend_type.reset();
    }

    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const StrategyEntry& entry : *PULLBACK_STRATEGIES.snapshot()) {
        nlohmann::ordered_json item = {{"name", entry.name}};
        try {
            const auto signal =
                entry.detect(in.series, in.options.symbol, reads_trendline(entry.name) ? with_line : plain);
            item["signal"] = signal ? signal_json(*signal) : nlohmann::ordered_json(nullptr);
        } catch (const std::exception& e) {
            item["error"] = e.what();
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace velmora
