// `Velmora_enhanced backtest`: replays one strategy of the table over a file
// of bars or the simulated terminal's M15 history and prints the result as the
// backtest window shows it.
#pragma once

#include <ostream>
#include <vector>

#include "engine/records.h"
#include "signals/backtester.h"

namespace CLI {
class App;
}

namespace velmora {

// Adds the subcommand; running it is left to run_backtest_command once parsed.
CLI::App* add_backtest_command(CLI::App& app);
// 0 after printing the result ("No data available" when the terminal has no
// bars: 1); an unknown strategy throws std::invalid_argument listing the
// table's names before any bars are read.
int run_backtest_command();

// The trades as CSV: entry_time,exit_time,side,entry,stop,target,exit,profit,type,
// times in UTC from the bars' times.
void write_trades_csv(std::ostream& out, const CandleSeries& bars, const std::vector<TradeResult>& trades);

}  // namespace velmora
