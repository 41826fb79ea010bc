#include "app/replay_trades.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "app/csv_field.h"
#include "app/start_time.h"
#include "bot/journal/performance.h"
#include "engine/deal_history.h"

namespace velmora {

void StopsRecorder::on_trade(std::int64_t login, const mt5::TradeRequest& request, const mt5::OrderResult& result)
{
    if (login != login_ || result.retcode != mt5::TRADE_RETCODE_DONE || !request.action) return;
    const std::pair<double, double> levels{request.sl.value_or(0), request.tp.value_or(0)};
    std::lock_guard lock(mutex_);
    if (*request.action == mt5::TRADE_ACTION_SLTP && request.position) modified_[*request.position] = levels;
    // A deal without a position opens one; a deal naming its position closes it.
    if (*request.action == mt5::TRADE_ACTION_DEAL && !request.position.value_or(0)) opened_[result.deal] = levels;
}

std::pair<double, double> StopsRecorder::levels(mt5::Ticket position_id, mt5::Ticket opening_deal) const
{
    std::lock_guard lock(mutex_);
    if (const auto it = modified_.find(position_id); it != modified_.end()) return it->second;
    if (const auto it = opened_.find(opening_deal); it != opened_.end()) return it->second;
    return {0, 0};
}

std::vector<ReplayTrade> closed_trades(const std::vector<mt5::TradeDeal>& deals, const StopsRecorder& stops)
{
    std::map<mt5::Ticket, const mt5::TradeDeal*> openings;  // by position
    for (const auto& d : deals)
        if (d.entry == mt5::DEAL_ENTRY_IN && !openings.count(d.position_id)) openings[d.position_id] = &d;

    std::vector<std::pair<const mt5::TradeDeal*, ReplayTrade>> rows;
    for (const auto& d : deals) {
        if (!is_closing(d)) continue;
        ReplayTrade t;
        t.close_time = d.time;
        t.symbol = d.symbol;
        t.volume = d.volume;
        t.close_price = d.price;
        t.profit = d.profit + d.swap + d.commission;
        // A closing sell ends a buy position.
        t.side = d.type == mt5::DEAL_TYPE_SELL ? "BUY" : "SELL";
        std::string opened_as = d.comment;
        mt5::Ticket opening_ticket = 0;
        if (const auto it = openings.find(d.position_id); it != openings.end()) {
            const mt5::TradeDeal& o = *it->second;
            t.open_time = o.time;
            t.open_price = o.price;
            t.side = o.type == mt5::DEAL_TYPE_BUY ? "BUY" : "SELL";
            opened_as = o.comment;
            opening_ticket = o.ticket;
        }
        t.strategy = strategy_key(opened_as);
        std::tie(t.stop, t.target) = stops.levels(d.position_id, opening_ticket);
        rows.emplace_back(&d, std::move(t));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.close_time, a.first->ticket) < std::tie(b.second.close_time, b.first->ticket);
    });
    std::vector<ReplayTrade> trades;
    for (auto& [deal, trade] : rows) trades.push_back(std::move(trade));
    return trades;
}

void write_trades_csv(std::ostream& out, const std::vector<ReplayTrade>& trades)
{
    out << "open_time,close_time,symbol,side,volume,open_price,close_price,stop,target,profit,strategy\n";
    for (const auto& t : trades)
        out << fmt::format("{},{},{},{},{:.2f},{},{},{},{},{:.2f},{}\n", t.open_time ? utc_text(t.open_time) : "",
                           utc_text(t.close_time), csv_field(t.symbol), t.side, t.volume, t.open_price, t.close_price,
                           t.stop, t.target, t.profit, csv_field(t.strategy));
}

}  // namespace velmora
