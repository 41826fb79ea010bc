#include "app/run_report.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "app/account_lines.h"
#include "app/fault_options.h"
#include "engine/deal_history.h"
#include "engine/mt5.h"
#include "trading/copy_trading.h"

namespace velmora {
namespace {

// What the run leaves open, one position a line, so that a user sees the
// stops and targets the bot attached.
void print_positions(const std::vector<mt5::TradePosition>& positions)
{
    for (const auto& p : positions) std::cout << "  " << position_line(p) << std::endl;
}

void print_open_positions()
{
    const auto positions = mt5::positions_get().value_or(std::vector<mt5::TradePosition>{});
    std::cout << fmt::format("Open positions: {}", positions.size()) << std::endl;
    print_positions(positions);
}

// What each copy account holds at the end, read by switching the terminal to
// it and back under the trading lock.
void print_copy_positions(const BotHost& host)
{
    for (const CopyAccount& account : host.copy_accounts) {
        std::vector<mt5::TradePosition> positions;
        bool reached = false;
        {
            std::lock_guard lock(engine().mt5_lock);
            mt5::shutdown();
            reached = mt5::initialize(account.login, account.server, account.password);
            if (reached) positions = mt5::positions_get().value_or(std::vector<mt5::TradePosition>{});
            reconnect_main_account(host);
        }
        if (!reached) {
            std::cout << fmt::format("Copy account {}: not reachable", account.login) << std::endl;
            continue;
        }
        std::cout << fmt::format("Copy account {}: open positions {}", account.login, positions.size()) << std::endl;
        print_positions(positions);
    }
}

// The journal's statistics: overall, then one line per strategy key.
void print_performance(Engine& state)
{
    const PerformanceMetrics m = state.performance_metrics.get();
    std::cout << fmt::format("Performance: total_trades={}, win_rate={:.4f}, avg_profit={:.2f}, total_profit={:.2f}",
                             m.total_trades, m.win_rate, m.avg_profit, m.total_profit)
              << std::endl;
    for (const auto& [strategy, stats] : state.strategy_performance.get())
        std::cout << fmt::format("  {}: trades={}, total_profit={:.2f}", strategy, stats.trades, stats.total_profit)
                  << std::endl;
}

// The terminal's own count of closing deals on the account, to set beside the
// journal's count of the closes it reported.
void print_closing_deals()
{
    const auto deals = mt5::history_deals_get(0, std::numeric_limits<std::int64_t>::max());
    if (!deals) {
        std::cout << "Closing deals in the terminal's history: unavailable" << std::endl;
        return;
    }
    const auto closing = std::count_if(deals->begin(), deals->end(), is_closing);
    std::cout << fmt::format("Closing deals in the terminal's history: {}", closing) << std::endl;
}

}  // namespace

void print_run_report(Engine& state, const BotHost& host, const sim::FaultSource* faults)
{
    print_open_positions();
    print_copy_positions(host);
    print_performance(state);
    print_closing_deals();
    print_fault_counts(faults);
}

}  // namespace velmora
