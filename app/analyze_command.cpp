#include "app/analyze_command.h"

#include <iostream>
#include <stdexcept>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "app/analyze_sections.h"
#include "app/bar_file.h"
#include "engine/instrument_utils.h"
#include "signals/patterns.h"

namespace velmora {
namespace {

AnalyzeOptions analyze_options;

// The four chart patterns with their default parameters, as an array in the
// order double top, double bottom, head and shoulders, inverse head and
// shoulders. Each record names its own pattern, so the array keeps them as the
// detectors return them.
nlohmann::ordered_json patterns_section(const AnalysisInput& in)
{
    return nlohmann::ordered_json::array({
        to_json(detect_double_top(in.series)),
        to_json(detect_double_bottom(in.series)),
        to_json(detect_head_and_shoulders(in.series)),
        to_json(detect_inverse_head_and_shoulders(in.series)),
    });
}

struct Section {
    const char* key;
    nlohmann::ordered_json (*build)(const AnalysisInput&);
};

// The analysis sections, in the order they appear after the symbol's facts.
// Adding a section is one line here.
const Section kSections[] = {
    {"indicators", indicators_section},
    {"auto_sr_params", auto_sr_params_section},
    {"dynamic_sr", dynamic_sr_section},
    {"trendline", trendline_section},
    {"pivots", pivots_section},
    {"swing_levels", swing_levels_section},
    {"liquidity_pools", liquidity_pools_section},
    {"fvg", fvg_section},
    {"bos_choch", bos_choch_section},
    {"detectors", detectors_section},
    {"patterns", patterns_section},
    {"regime", regime_section},
    {"best", best_section},
    {"confluence", confluence_section},
    {"liquidity_pa", liquidity_pa_section},
    {"pa_strength", pa_strength_section},
    {"retest_ok", retest_ok_section},
    {"stacked_momentum", stacked_momentum_section},
};

}  // namespace

nlohmann::ordered_json json_number(double x)
{
    if (is_missing(x)) return nullptr;
    return x;
}

nlohmann::ordered_json analyze_report(const CandleSeries& bars, const AnalyzeOptions& opts)
{
    nlohmann::ordered_json report;
    report["bars"] = bars.size();
    report["symbol"] = opts.symbol;
    // Without a terminal these take their defaults, which depend on the symbol's name only.
    report["instrument_class"] = classify_instrument(opts.symbol);
    report["pip_size"] = json_number(get_pip_size(opts.symbol));
    const AnalysisInput input{SeriesView(bars), opts};
    for (const Section& section : kSections) report[section.key] = section.build(input);
    return report;
}

CLI::App* add_analyze_command(CLI::App& app)
{
    CLI::App* analyze = app.add_subcommand("analyze", "Analyse a file of bars and print the result as JSON");
    analyze->add_option("--csv", analyze_options.csv, "File of bars: comma-separated with a header, or the terminal's export")
        ->required();
    analyze->add_option("--symbol", analyze_options.symbol, "Symbol the bars belong to")->required();
    analyze->add_option("--strategy", analyze_options.strategy, "Strategy to examine")->capture_default_str();
    return analyze;
}

int run_analyze_command()
{
    const CandleSeries bars = read_bar_file(analyze_options.csv);
    const nlohmann::ordered_json report = analyze_report(bars, analyze_options);
    // Text from the command line may hold bytes that are not UTF-8; they are
    // replaced rather than failing the whole report.
    std::cout << report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write the report to standard output");
    return 0;
}

}  // namespace velmora
