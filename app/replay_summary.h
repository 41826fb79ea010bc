// The figures a replay is judged by, worked from its trades (the positions
// still open at the end counted as closed there) and its equity curve, so that
// they are as repeatable as the trades themselves and each can be worked again
// from the report's CSV files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/replay_drawdown.h"
#include "app/replay_trades.h"

namespace velmora {

// The account at one simulated moment.
struct EquitySample {
    std::int64_t time = 0;  // seconds since the epoch
    double balance = 0;
    double equity = 0;
};

struct TradeFigures {
    int trades = 0;
    double win_rate = 0;  // share of trades with a profit above 0, 0 to 1
    // Gross profit over gross loss; none without trades, or with wins and no loss.
    std::optional<double> profit_factor;
    double total_profit = 0;
    double average_profit = 0;
};

// A calendar month's trades, and their profit over the balance it began with.
struct MonthFigures {
    TradeFigures trades;
    double return_percent = 0;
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

    std::int64_t from = 0, to = 0;  // the span, seconds since the epoch
    double start_balance = 0, start_equity = 0, final_balance = 0, final_equity = 0;
    double floating_profit = 0;  // of the positions still open at the end
    double return_percent = 0;   // final equity over start balance, less 1, in percent
    int closed_trades = 0;
    std::vector<ReplayTrade> open_positions;
    Drawdown balance_drawdown, equity_drawdown;

    double expectancy = 0;
    std::optional<double> average_win, average_loss, best_trade, worst_trade;
    std::optional<double> average_win_hold_seconds, average_loss_hold_seconds;
    int longest_winning_streak = 0, longest_losing_streak = 0;
    int direction_changed = 0;  // trades whose side admission turned
    double exposure = 0;        // share of the span with a position open, 0 to 1
    double swap = 0, commission = 0, spread_cost = 0;
    // Mean over downside deviation of the daily returns; none with fewer than
    // two days or no day below 0.
    std::optional<double> sortino_daily;
    std::optional<double> calmar;  // return over equity drawdown, both in percent
    double best_day = 0, worst_day = 0;
    std::int64_t best_day_date = 0, worst_day_date = 0;  // the day's first second

    std::map<std::string, TradeFigures> symbols, sides, exits;
    std::map<std::string, MonthFigures> months;  // by "YYYY-MM"
};

// `trades` as replay_trades gives them; `curve` the account from `from` to
// `to` (seconds since the epoch) in time order, its first sample the start and
// its last the end. The days are the UTC days from `from` up to `to`, each
// day's return its profit over the balance it started with, a day without
// trades returning 0; a trade belongs to the day and month of its close, one
// closed at `to` to the last second before it.
ReplaySummary summarize(const std::vector<ReplayTrade>& trades, const std::vector<EquitySample>& curve,
                        std::int64_t from, std::int64_t to);

// The summary as an indented JSON document.
std::string summary_json(const ReplaySummary& summary);

}  // namespace velmora
