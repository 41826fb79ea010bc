// The report's view of the strategy table: what each detector proposes for
// the file's bars, given the default levels and the series' own trendline,
// and which of the proposals selection would pick.
#include <exception>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "app/analyze_sections.h"
#include "signals/dynamic_sr.h"
#include "signals/selection.h"
#include "signals/strategy_table.h"

namespace velmora {
namespace {

struct Outcome {
    std::string name;
    std::optional<Signal> signal;
    std::optional<std::string> error;
};

// Every table entry run on the series, in table order.
std::vector<Outcome> run_table(const AnalysisInput& in)
{
    const SupportResistance levels = detect_dynamic_sr(in.series);
    DetectorInputs plain;
    plain.supports = levels.supports;
    plain.resistances = levels.resistances;
    const DetectorInputs with_line = with_own_trendline(in.series, plain);

    std::vector<Outcome> outcomes;
    for (const StrategyEntry& entry : default_strategies()) {  // no engine here: the whole table
        Outcome o{entry.name, std::nullopt, std::nullopt};
        try {
            o.signal = entry.detect(in.series, in.options.symbol, reads_trendline(entry.name) ? with_line : plain);
        } catch (const std::exception& e) {
            o.error = e.what();
        }
        outcomes.push_back(std::move(o));
    }
    return outcomes;
}

}  // namespace

nlohmann::ordered_json signal_json(const std::optional<Signal>& s)
{
    if (!s) return nullptr;
    nlohmann::ordered_json direction = nullptr;
    if (s->direction) direction = side_text(*s->direction);
    return {{"strategy", s->strategy},
            {"price", json_number(s->price)},
            {"confidence", json_number(s->confidence)},
            {"info", s->info},
            {"direction", direction}};
}

nlohmann::ordered_json detectors_section(const AnalysisInput& in)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Outcome& o : run_table(in)) {
        nlohmann::ordered_json item = {{"name", o.name}};
        if (o.error)
            item["error"] = *o.error;
        else
            item["signal"] = signal_json(o.signal);
        out.push_back(std::move(item));
    }
    return out;
}

nlohmann::ordered_json best_section(const AnalysisInput& in)
{
    std::vector<Signal> signals;
    for (Outcome& o : run_table(in))
        if (o.signal) signals.push_back(std::move(*o.signal));
    return signal_json(select_best_signal(signals, in.series));
}

}  // namespace velmora
