// The figures a replay is judged by, worked from its closed trades alone, so
// that they are as repeatable as the trades themselves.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/replay_trades.h"

namespace velmora {

struct TradeFigures {
    int trades = 0;
    double win_rate = 0;  // share of trades with a profit above 0, 0 to 1
    // Gross profit over gross loss; none without trades, or with wins and no loss.
    std::optional<double> profit_factor;
    double total_profit = 0;
    double average_profit = 0;
};

struct ReplaySummary {
    TradeFigures all;
    // The deepest fall of the closed-trade balance below its running peak.
    double max_drawdown = 0;
    double max_drawdown_percent = 0;  // of that peak
    // Mean over sample standard deviation of the daily returns, not annualised;
    // none with fewer than two days or returns that never vary.
    std::optional<double> sharpe_daily;
    int days = 0;
    std::map<std::string, TradeFigures> strategies;
};

// `trades` in close order; the days are the UTC days from `from` up to `to`
// (seconds since the epoch), each day's return its closed profit over the
// balance it started with, a day without trades returning 0.
ReplaySummary summarize(const std::vector<ReplayTrade>& trades, double initial_balance, std::int64_t from,
                        std::int64_t to);

// The summary as an indented JSON document.
std::string summary_json(const ReplaySummary& summary);

}  // namespace velmora
