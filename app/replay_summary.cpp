#include "app/replay_summary.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/start_time.h"

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t DAY = 86400;

std::int64_t day_of(std::int64_t seconds) { return seconds >= 0 ? seconds / DAY : (seconds - DAY + 1) / DAY; }
std::string month_of(std::int64_t seconds) { return utc_text(seconds).substr(0, 7); }
template <class Profits>
TradeFigures figures(const Profits& profits)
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

// The figures of each group of trades that `key` puts together.
std::map<std::string, TradeFigures> table(const std::vector<ReplayTrade>& trades,
                                          const std::function<std::string(const ReplayTrade&)>& key)
{
    std::map<std::string, std::vector<double>> groups;
    for (const auto& t : trades) groups[key(t)].push_back(t.profit);
    std::map<std::string, TradeFigures> out;
    for (const auto& [name, profits] : groups) out[name] = figures(profits);
    return out;
}

std::optional<double> mean_of(const std::vector<double>& values)
{
    if (values.empty()) return std::nullopt;
    double sum = 0;
    for (const double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

std::optional<double> sharpe(const std::vector<double>& returns)
{
    if (returns.size() < 2) return std::nullopt;
    const double mean = *mean_of(returns);
    double squares = 0;
    for (const double r : returns) squares += (r - mean) * (r - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(returns.size() - 1));
    if (!(deviation > 0)) return std::nullopt;
    return mean / deviation;
}

// The mean over the root mean square of the returns below 0 (all days counted).
std::optional<double> sortino(const std::vector<double>& returns)
{
    if (returns.size() < 2) return std::nullopt;
    double squares = 0;
    for (const double r : returns) squares += std::min(r, 0.0) * std::min(r, 0.0);
    const double downside = std::sqrt(squares / static_cast<double>(returns.size()));
    if (!(downside > 0)) return std::nullopt;
    return *mean_of(returns) / downside;
}

// How long at least one trade was open within [from, to]: the union of the
// trades' spans from opening to close.
std::int64_t time_in_market(const std::vector<ReplayTrade>& trades, std::int64_t from, std::int64_t to)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const auto& t : trades)
        spans.emplace_back(std::clamp(t.open_time ? t.open_time : t.close_time, from, to),
                           std::clamp(t.close_time, from, to));
    std::sort(spans.begin(), spans.end());
    std::int64_t total = 0, covered_to = from;
    for (const auto& [start, end] : spans) {
        const std::int64_t begin = std::max(start, covered_to);
        if (end > begin) total += end - begin;
        covered_to = std::max(covered_to, end);
    }
    return total;
}

void streaks(const std::vector<ReplayTrade>& trades, ReplaySummary& s)
{
    int wins = 0, losses = 0;
    for (const auto& t : trades) {
        wins = t.profit > 0 ? wins + 1 : 0;
        losses = t.profit < 0 ? losses + 1 : 0;
        s.longest_winning_streak = std::max(s.longest_winning_streak, wins);
        s.longest_losing_streak = std::max(s.longest_losing_streak, losses);
    }
}

void wins_and_losses(const std::vector<ReplayTrade>& trades, ReplaySummary& s)
{
    std::vector<double> wins, losses, win_holds, loss_holds;
    for (const auto& t : trades) {
        const double held = t.open_time ? static_cast<double>(t.close_time - t.open_time) : 0.0;
        if (t.profit > 0) {
            wins.push_back(t.profit);
            win_holds.push_back(held);
        } else if (t.profit < 0) {
            losses.push_back(t.profit);
            loss_holds.push_back(held);
        }
        s.best_trade = std::max(s.best_trade.value_or(t.profit), t.profit);
        s.worst_trade = std::min(s.worst_trade.value_or(t.profit), t.profit);
        s.swap += t.swap;
        s.commission += t.commission;
        s.spread_cost += t.spread_cost;
        s.direction_changed += t.direction_changed ? 1 : 0;
    }
    s.average_win = mean_of(wins);
    s.average_loss = mean_of(losses);
    s.average_win_hold_seconds = mean_of(win_holds);
    s.average_loss_hold_seconds = mean_of(loss_holds);
    const double n = static_cast<double>(trades.size());
    if (n > 0)
        s.expectancy = static_cast<double>(wins.size()) / n * s.average_win.value_or(0) +
                       static_cast<double>(losses.size()) / n * s.average_loss.value_or(0);
}

// Daily returns, the best and worst day, and each month's return, on the
// balance that the trades make from the start balance.
void by_day_and_month(const std::vector<ReplayTrade>& trades, ReplaySummary& s)
{
    const std::int64_t last_second = std::max(s.from, s.to - 1);
    const auto closed_at = [&](const ReplayTrade& t) { return std::min(t.close_time, last_second); };
    std::map<std::int64_t, double> day_profit;
    std::map<std::string, std::vector<double>> month_profits;
    for (const auto& t : trades) {
        day_profit[day_of(closed_at(t))] += t.profit;
        month_profits[month_of(closed_at(t))].push_back(t.profit);
    }

    std::vector<double> returns;
    double balance = s.start_balance, month_start = s.start_balance;
    std::string month;
    for (std::int64_t d = day_of(s.from); d <= day_of(last_second); ++d) {
        if (const std::string m = month_of(d * DAY); m != month) {
            month = m;
            month_start = balance;
            MonthFigures& f = s.months[m];
            f.trades = figures(month_profits[m]);
            f.return_percent = month_start != 0 ? 100 * f.trades.total_profit / month_start : 0;
        }
        const auto it = day_profit.find(d);
        const double p = it == day_profit.end() ? 0.0 : it->second;
        returns.push_back(balance != 0 ? p / balance : 0.0);
        if (returns.size() == 1 || p > s.best_day) {
            s.best_day = p;
            s.best_day_date = d * DAY;
        }
        if (returns.size() == 1 || p < s.worst_day) {
            s.worst_day = p;
            s.worst_day_date = d * DAY;
        }
        balance += p;
    }
    s.days = static_cast<int>(returns.size());
    s.sharpe_daily = sharpe(returns);
    s.sortino_daily = sortino(returns);
}

Json optional_json(const std::optional<double>& value) { return value ? Json(*value) : Json(); }
Json time_json(const std::optional<std::int64_t>& t) { return t ? Json(utc_text(*t)) : Json(); }

Json to_json(const TradeFigures& f)
{
    Json j;
    j["trades"] = f.trades;
    j["win_rate"] = f.win_rate;
    j["profit_factor"] = optional_json(f.profit_factor);
    j["total_profit"] = f.total_profit;
    j["average_profit"] = f.average_profit;
    return j;
}

Json to_json(const std::map<std::string, TradeFigures>& table)
{
    Json j = Json::object();
    for (const auto& [name, f] : table) j[name] = to_json(f);
    return j;
}

void add_drawdown(Json& j, const std::string& prefix, const Drawdown& d)
{
    j[prefix + "_start"] = time_json(d.start);
    j[prefix + "_bottom"] = time_json(d.bottom);
    j[prefix + "_end"] = time_json(d.end);
    j[prefix + "_duration_seconds"] = d.duration_seconds;
}

Json open_position_json(const ReplayTrade& t)
{
    Json j;
    j["position"] = t.position;
    j["symbol"] = t.symbol;
    j["side"] = t.side;
    j["volume"] = t.volume;
    j["open_time"] = utc_text(t.open_time);
    j["open_price"] = t.open_price;
    j["price"] = t.close_price;
    j["stop"] = t.stop;
    j["target"] = t.target;
    j["profit"] = t.profit;
    j["strategy"] = t.strategy;
    return j;
}

}  // namespace

ReplaySummary summarize(const std::vector<ReplayTrade>& trades, const std::vector<EquitySample>& curve,
                        std::int64_t from, std::int64_t to)
{
    ReplaySummary s;
    s.from = from;
    s.to = to;
    if (!curve.empty()) {
        s.start_balance = curve.front().balance;
        s.start_equity = curve.front().equity;
        s.final_balance = curve.back().balance;
        s.final_equity = curve.back().equity;
    }
    if (s.start_balance != 0) s.return_percent = 100 * (s.final_equity - s.start_balance) / s.start_balance;

    std::vector<double> profits;
    std::vector<CurvePoint> balance{{from, s.start_balance}};
    for (const auto& t : trades) {
        profits.push_back(t.profit);
        if (t.open_at_end()) {
            s.open_positions.push_back(t);
            s.floating_profit += t.profit;
        } else {
            ++s.closed_trades;
            balance.push_back({t.close_time, to_cents(balance.back().value + t.profit)});
        }
    }
    s.all = figures(profits);
    s.strategies = table(trades, [](const ReplayTrade& t) { return t.strategy; });
    s.symbols = table(trades, [](const ReplayTrade& t) { return t.symbol; });
    s.sides = table(trades, [](const ReplayTrade& t) { return t.side; });
    s.exits = table(trades, [](const ReplayTrade& t) { return t.exit; });

    s.balance_drawdown = deepest_drawdown(balance, to);
    s.max_drawdown = s.balance_drawdown.amount;
    s.max_drawdown_percent = s.balance_drawdown.percent;
    std::vector<CurvePoint> equity;
    for (const auto& e : curve) equity.push_back({e.time, e.equity});
    s.equity_drawdown = deepest_drawdown(equity, to);
    if (s.equity_drawdown.percent > 0) s.calmar = s.return_percent / s.equity_drawdown.percent;

    wins_and_losses(trades, s);
    streaks(trades, s);
    if (to > from) s.exposure = static_cast<double>(time_in_market(trades, from, to)) / static_cast<double>(to - from);
    by_day_and_month(trades, s);
    return s;
}

std::string summary_json(const ReplaySummary& s)
{
    Json j = to_json(s.all);
    j["max_drawdown"] = s.max_drawdown;
    j["max_drawdown_percent"] = s.max_drawdown_percent;
    j["sharpe_daily"] = optional_json(s.sharpe_daily);
    j["days"] = s.days;
    j["strategies"] = to_json(s.strategies);

    j["from"] = utc_text(s.from);
    j["to"] = utc_text(s.to);
    j["start_balance"] = s.start_balance;
    j["start_equity"] = s.start_equity;
    j["final_balance"] = s.final_balance;
    j["final_equity"] = s.final_equity;
    j["floating_profit"] = to_cents(s.floating_profit);
    j["return_percent"] = s.return_percent;
    j["closed_trades"] = s.closed_trades;
    j["open_trades"] = s.open_positions.size();
    add_drawdown(j, "max_drawdown", s.balance_drawdown);
    j["equity_drawdown"] = s.equity_drawdown.amount;
    j["equity_drawdown_percent"] = s.equity_drawdown.percent;
    add_drawdown(j, "equity_drawdown", s.equity_drawdown);
    j["expectancy"] = s.expectancy;
    j["average_win"] = optional_json(s.average_win);
    j["average_loss"] = optional_json(s.average_loss);
    j["best_trade"] = optional_json(s.best_trade);
    j["worst_trade"] = optional_json(s.worst_trade);
    j["average_win_hold_seconds"] = optional_json(s.average_win_hold_seconds);
    j["average_loss_hold_seconds"] = optional_json(s.average_loss_hold_seconds);
    j["longest_winning_streak"] = s.longest_winning_streak;
    j["longest_losing_streak"] = s.longest_losing_streak;
    j["direction_changed"] = s.direction_changed;
    j["exposure"] = s.exposure;
    j["swap"] = to_cents(s.swap);
    j["commission"] = to_cents(s.commission);
    j["spread_cost"] = to_cents(s.spread_cost);
    j["sortino_daily"] = optional_json(s.sortino_daily);
    j["calmar"] = optional_json(s.calmar);
    j["best_day"] = to_cents(s.best_day);
    j["best_day_date"] = utc_text(s.best_day_date).substr(0, 10);
    j["worst_day"] = to_cents(s.worst_day);
    j["worst_day_date"] = utc_text(s.worst_day_date).substr(0, 10);
    j["symbols"] = to_json(s.symbols);
    j["sides"] = to_json(s.sides);
    j["exits"] = to_json(s.exits);
    Json months = Json::object();
    for (const auto& [month, f] : s.months) {
        months[month] = to_json(f.trades);
        months[month]["return_percent"] = f.return_percent;
    }
    j["months"] = std::move(months);
    Json open = Json::array();
    for (const auto& t : s.open_positions) open.push_back(open_position_json(t));
    j["open_positions"] = std::move(open);
    return j.dump(2);
}

}  // namespace velmora
