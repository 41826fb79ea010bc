#include "bot/journal/performance.h"

#include <fmt/format.h>

#include "engine/engine.h"

namespace velmora {

std::string strategy_key(const std::string& comment)
{
    const auto blank = comment.rfind(' ');
    if (blank == std::string::npos) return UNKNOWN_STRATEGY;
    const std::string head = comment.substr(0, blank);
    constexpr const char* space = " \t\n\r\f\v";
    const auto first = head.find_first_not_of(space);
    if (first == std::string::npos) return "";
    return head.substr(first, head.find_last_not_of(space) - first + 1);
}

void record_closed_trade(double profit)
{
    engine().performance_metrics.with([profit](PerformanceMetrics& m) {
        const int n = ++m.total_trades;
        m.total_profit += profit;
        m.win_rate = (m.win_rate * (n - 1) + (profit > 0 ? 1 : 0)) / n;
        m.avg_profit = m.total_profit / n;
    });
}

void update_strategy_performance(const std::string& strategy, double profit, StrategyTable& table)
{
    const StrategyStats stats = engine().strategy_performance.with([&](auto& all) {
        StrategyStats& s = all[strategy];
        s.trades += 1;
        s.total_profit += profit;
        return s;
    });
    if (stats.trades > STRATEGY_DISABLE_MIN_TRADES && stats.total_profit < 0) {
        // Runs that already hold a snapshot of the table finish with it.
        table.remove(strategy);
        log_info(fmt::format("Disabled strategy {} due to poor performance", strategy));
    }
}

}  // namespace velmora
