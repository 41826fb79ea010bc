#include "app/train_command.h"

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "app/bar_file.h"
#include "app/paper_history.h"
#include "app/program_folder.h"
#include "app/start_time.h"
#include "engine/engine.h"
#include "signals/inline_models.h"
#include "signals/model_span.h"
#include "signals/model_training.h"

namespace velmora {
namespace {

struct TrainOptions {
    std::string symbol;
    std::string csv;
    int bars = 0;
    std::string timeframe = "M15";
    std::string until;  // "YYYY-MM-DD HH:MM:SS" UTC; empty: every bar
};

TrainOptions train_options;

}  // namespace

CLI::App* add_train_command(CLI::App& app)
{
    CLI::App* train = app.add_subcommand(
        "train", "Train a symbol's learned model (label: the next bar closes higher) and print its CV score");
    train->add_option("--symbol", train_options.symbol, "Symbol the model is for")->required();
    auto* csv = train->add_option("--csv", train_options.csv,
                                  "File of bars: comma-separated with a header, or the terminal's export");
    auto* bars = train->add_option("--bars", train_options.bars, "Train on this many bars of the simulated terminal")
                     ->check(CLI::PositiveNumber);
    train->add_option("--timeframe", train_options.timeframe, "Timeframe of the simulated terminal's bars")
        ->capture_default_str();
    train->add_option("--until", train_options.until,
                      "Learn only from bars closed by this time, \"YYYY-MM-DD HH:MM:SS\" UTC, to test after it");
    csv->excludes(bars);
    bars->excludes(csv);
    return train;
}

int run_train_command()
{
    const TrainOptions& o = train_options;
    if (o.csv.empty() && o.bars == 0) throw std::invalid_argument("train needs --csv FILE or --bars N");
    const std::optional<std::int64_t> until =
        o.until.empty() ? std::nullopt : std::optional<std::int64_t>(parse_start_time(o.until));
    const auto folder = program_folder();
    CandleSeries series;
    if (!o.csv.empty()) {
        series = read_bar_file(o.csv);
    } else {
        const auto history =
            paper_history(folder, o.symbol, timeframe_argument(o.timeframe), o.bars, std::cerr, until);
        if (!history) throw std::runtime_error("no bars of " + o.symbol + " on the simulated terminal");
        series = *history;
    }
    Engine state(std::make_shared<SystemClock>(), folder);
    ScopedEngine scope(state);
    const TrainingSet data = make_training_set(until ? bars_closed_by(series, *until) : SeriesView(series));
    std::string failure;
    const auto scores = train_inline_model(o.symbol, data, &failure);
    if (!scores) {
        std::cerr << failure << '\n';
        return 1;
    }
    std::cout << cv_line(o.symbol, *scores) << '\n';
    std::cout << "Trained on " << data.x.size() << " rows; saved " << model_file(o.symbol)->string() << '\n';
    std::cout << "Learned from bars from " << utc_text(data.span.from) << " to " << utc_text(data.span.until)
              << " UTC\n";
    return 0;
}

}  // namespace velmora
