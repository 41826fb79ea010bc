#include "app/backtest_command.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/bar_file.h"
#include "app/in_sample_check.h"
#include "app/paper_history.h"
#include "app/program_folder.h"
#include "app/start_time.h"
#include "engine/engine.h"
#include "signals/backtester.h"
#include "signals/model_span.h"
#include "signals/strategy_table.h"

namespace velmora {
namespace {

struct BacktestCommandOptions {
    std::string csv;
    std::string symbol;
    int bars = 1000;
    std::string strategy;
    BacktestOptions run;
    std::string trades;
};

BacktestCommandOptions backtest_options;

Detector strategy_named(const StrategyList& table, const std::string& name)
{
    std::string names;
    for (const StrategyEntry& entry : table) {
        if (entry.name == name) return entry.detect;
        names += (names.empty() ? "" : ", ") + entry.name;
    }
    throw std::invalid_argument("unknown strategy \"" + name + "\"; one of: " + names);
}

void save_trades(const std::string& path, const CandleSeries& bars, const std::vector<TradeResult>& trades)
{
    std::ofstream out(path);
    write_trades_csv(out, bars, trades);
    out.close();
    if (!out) throw std::runtime_error(path + ": cannot write the trades");
}

}  // namespace

void write_trades_csv(std::ostream& out, const CandleSeries& bars, const std::vector<TradeResult>& trades)
{
    out << "entry_time,exit_time,side,entry,stop,target,exit,profit,type\n";
    for (const TradeResult& t : trades)
        out << fmt::format("{},{},{},{:.5f},{:.5f},{:.5f},{:.5f},{:.2f},{}\n", utc_text(bars.time[t.entry_bar]),
                           utc_text(bars.time[t.exit_bar]), side_text(t.side), t.entry, t.stop, t.target, t.exit,
                           t.profit, t.type);
}

CLI::App* add_backtest_command(CLI::App& app)
{
    BacktestCommandOptions& o = backtest_options;
    CLI::App* bt = app.add_subcommand("backtest", "Replay one strategy over past bars and print its trades' result");
    auto* csv = bt->add_option("--csv", o.csv, "File of bars: comma-separated with a header, or the terminal's export");
    auto* symbol = bt->add_option("--symbol", o.symbol, "Replay the simulated terminal's M15 bars of this symbol");
    bt->add_option("--bars", o.bars, "How many M15 bars of the symbol")->capture_default_str()->check(CLI::PositiveNumber);
    bt->add_option("--strategy", o.strategy, "Strategy table name, e.g. \"Break & Retest\"")->required();
    bt->add_option("--lot", o.run.lot_size, "Lot size")->capture_default_str()->check(CLI::PositiveNumber);
    bt->add_option("--risk-pips", o.run.risk_pips, "Stop distance in pips")->capture_default_str()->check(CLI::PositiveNumber);
    bt->add_option("--rr", o.run.rr_ratio, "Target distance as a multiple of the stop's")->capture_default_str()->check(CLI::PositiveNumber);
    bt->add_option("--trades", o.trades, "Write the trades to this CSV file");
    csv->excludes(symbol);
    symbol->excludes(csv);
    return bt;
}

int run_backtest_command()
{
    const BacktestCommandOptions& o = backtest_options;
    if (o.csv.empty() && o.symbol.empty()) throw std::invalid_argument("backtest needs --csv FILE or --symbol S");
    const StrategyList table = default_strategies();  // no engine here: the whole table
    const Detector detector = strategy_named(table, o.strategy);
    const auto folder = program_folder();
    CandleSeries bars;
    if (!o.csv.empty()) {
        bars = read_bar_file(o.csv);
    } else {
        const auto history = paper_history(folder, o.symbol, mt5::TIMEFRAME_M15, o.bars, std::cerr);
        if (!history) {
            std::cout << "No data available\n";
            return 1;
        }
        bars = *history;
    }
    // The engine gives the learned strategy its model folder and the log file.
    Engine state(std::make_shared<SystemClock>(), folder);
    ScopedEngine scope(state);
    if (o.strategy == "ML Signal" && !bars.time.empty())
        for (const std::string& line : in_sample_lines({BACKTEST_SYMBOL}, bars.time.front(),
                                                       bars.time.back() + bar_seconds(bars)))
            std::cerr << line << '\n';
    std::vector<TradeResult> trades;
    try {
        trades = backtest_strategy(bars, detector, o.run);
    } catch (const std::exception& e) {
        std::cout << "Error: " << e.what() << '\n';
        return 1;
    }
    std::cout << backtest_summary(trades);
    if (!o.trades.empty()) save_trades(o.trades, bars, trades);
    return 0;
}

}  // namespace velmora
