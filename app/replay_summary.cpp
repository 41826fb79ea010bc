#include "app/replay_summary.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

constexpr std::int64_t DAY = 86400;

std::int64_t day_of(std::int64_t seconds) { return seconds >= 0 ? seconds / DAY : (seconds - DAY + 1) / DAY; }

template <class Trades>
TradeFigures figures(const Trades& profits)
{
    TradeFigures f;
    double gross_profit = 0, gross_loss = 0;
    int wins = 0;
    for (const double p : profits) {
        ++f.trades;
        f.total_profit += p;
        if (p > 0) {
            ++wins;
            gross_profit += p;
        } else {
            gross_loss -= p;
        }
    }
    if (f.trades == 0) return f;
    f.win_rate = static_cast<double>(wins) / f.trades;
    f.average_profit = f.total_profit / f.trades;
    if (gross_loss > 0) f.profit_factor = gross_profit / gross_loss;
    else if (gross_profit == 0) f.profit_factor = 0;  // only break-even trades
    return f;
}

std::optional<double> sharpe(const std::vector<double>& returns)
{
    if (returns.size() < 2) return std::nullopt;
    double mean = 0;
    for (const double r : returns) mean += r;
    mean /= static_cast<double>(returns.size());
    double squares = 0;
    for (const double r : returns) squares += (r - mean) * (r - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(returns.size() - 1));
    if (!(deviation > 0)) return std::nullopt;
    return mean / deviation;
}

nlohmann::ordered_json to_json(const TradeFigures& f)
{
    nlohmann::ordered_json j;
    j["trades"] = f.trades;
    j["win_rate"] = f.win_rate;
    j["profit_factor"] = f.profit_factor ? nlohmann::ordered_json(*f.profit_factor) : nlohmann::ordered_json();
    j["total_profit"] = f.total_profit;
    j["average_profit"] = f.average_profit;
    return j;
}

}  // namespace

ReplaySummary summarize(const std::vector<ReplayTrade>& trades, double initial_balance, std::int64_t from,
                        std::int64_t to)
{
    ReplaySummary s;
    std::vector<double> profits;
    std::map<std::string, std::vector<double>> by_strategy;
    for (const auto& t : trades) {
        profits.push_back(t.profit);
        by_strategy[t.strategy].push_back(t.profit);
    }
    s.all = figures(profits);
    for (const auto& [name, list] : by_strategy) s.strategies[name] = figures(list);

    double balance = initial_balance, peak = initial_balance;
    for (const double p : profits) {
        balance += p;
        peak = std::max(peak, balance);
        if (peak - balance > s.max_drawdown) {
            s.max_drawdown = peak - balance;
            s.max_drawdown_percent = peak > 0 ? 100 * s.max_drawdown / peak : 0;
        }
    }

    const std::int64_t first_day = day_of(from);
    std::int64_t last_day = day_of(std::max(from, to - 1));
    if (!trades.empty()) last_day = std::max(last_day, day_of(trades.back().close_time));
    std::map<std::int64_t, double> day_profit;
    for (const auto& t : trades) day_profit[day_of(t.close_time)] += t.profit;
    std::vector<double> returns;
    balance = initial_balance;
    for (std::int64_t d = first_day; d <= last_day; ++d) {
        const double p = day_profit.count(d) ? day_profit[d] : 0.0;
        returns.push_back(balance != 0 ? p / balance : 0.0);
        balance += p;
    }
    s.days = static_cast<int>(returns.size());
    s.sharpe_daily = sharpe(returns);
    return s;
}

std::string summary_json(const ReplaySummary& s)
{
    nlohmann::ordered_json j = to_json(s.all);
    j["max_drawdown"] = s.max_drawdown;
    j["max_drawdown_percent"] = s.max_drawdown_percent;
    j["sharpe_daily"] = s.sharpe_daily ? nlohmann::ordered_json(*s.sharpe_daily) : nlohmann::ordered_json();
    j["days"] = s.days;
    nlohmann::ordered_json strategies = nlohmann::ordered_json::object();
    for (const auto& [name, f] : s.strategies) strategies[name] = to_json(f);
    j["strategies"] = std::move(strategies);
    return j.dump(2);
}

}  // namespace velmora
