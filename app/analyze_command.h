// `Velmora_enhanced analyze`: the signal engine's view of one file of bars,
// printed as one JSON object, without any terminal.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/records.h"
#include "signals/series_view.h"

namespace CLI {
class App;
}

namespace velmora {

struct AnalyzeOptions {
    std::string csv;
    std::string symbol;
    std::string strategy = "Break & Retest BUY";  // the strategy a later section examines
};

// What every section of the report is built from.
struct AnalysisInput {
    SeriesView series;
    const AnalyzeOptions& options;
};

// Adds the subcommand; running it is left to run_analyze_command once parsed.
CLI::App* add_analyze_command(CLI::App& app);
// Prints the report of the file named by --csv. A faulty file throws
// std::runtime_error ("FILE:LINE: what is wrong") before anything is printed.
int run_analyze_command();

// The whole report: bars, symbol, instrument_class, pip_size, then one key per
// analysis section in a fixed order.
nlohmann::ordered_json analyze_report(const CandleSeries& bars, const AnalyzeOptions& options);

// A number for the report: doubles keep their full precision (they print as
// the shortest text that reads back as the same double), missing is null.
nlohmann::ordered_json json_number(double x);

}  // namespace velmora
