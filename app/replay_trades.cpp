#include "app/replay_trades.h"

#include <algorithm>
#include <cmath>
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

std::string exit_of(mt5::DealReason reason)
{
    switch (reason) {
    case mt5::DEAL_REASON_SL: return "SL";
    case mt5::DEAL_REASON_TP: return "TP";
    case mt5::DEAL_REASON_SO: return "SO";
    // A request with the program's magic number: the bot itself closed it.
    case mt5::DEAL_REASON_EXPERT: return "manager";
    default: return "manual";
    }
}

namespace {

// The opening deal of each position, the first that put volume in.
std::map<mt5::Ticket, const mt5::TradeDeal*> openings_of(const std::vector<mt5::TradeDeal>& deals)
{
    std::map<mt5::Ticket, const mt5::TradeDeal*> openings;
    for (const auto& d : deals)
        if (d.entry == mt5::DEAL_ENTRY_IN && !openings.count(d.position_id)) openings[d.position_id] = &d;
    return openings;
}

// What a row takes from its position's opening deal, when there is one: the
// side, time, price, strategy and admission's turn, and the share of the
// opening commission that the row's volume carries.
void take_opening(ReplayTrade& t, const mt5::TradeDeal* opening, const std::string& comment,
                  const TradeSources& sources)
{
    std::string opened_as = comment;
    if (opening) {
        t.open_time = opening->time;
        t.open_price = opening->price;
        t.side = opening->type == mt5::DEAL_TYPE_BUY ? "BUY" : "SELL";
        opened_as = opening->comment;
        t.direction_changed = sources.turned_entries.count(opening->ticket) != 0;
        if (opening->volume > 0) t.commission += opening->commission * t.volume / opening->volume;
    }
    t.strategy = strategy_key(opened_as);
    const std::int64_t open_time = opening ? t.open_time : t.close_time;
    if (sources.spread_value)
        t.spread_cost = to_cents(t.volume * (sources.spread_value(t.symbol, open_time) +
                                          sources.spread_value(t.symbol, t.close_time)) / 2);
}

}  // namespace

std::vector<ReplayTrade> replay_trades(const std::vector<mt5::TradeDeal>& deals,
                                       const std::vector<mt5::TradePosition>& open, std::int64_t end,
                                       const TradeSources& sources)
{
    const auto openings = openings_of(deals);
    const auto opening_of = [&](mt5::Ticket position) -> const mt5::TradeDeal* {
        const auto it = openings.find(position);
        return it == openings.end() ? nullptr : it->second;
    };

    std::vector<std::pair<const mt5::TradeDeal*, ReplayTrade>> rows;
    for (const auto& d : deals) {
        if (!is_closing(d)) continue;
        ReplayTrade t;
        t.close_time = d.time;
        t.symbol = d.symbol;
        t.volume = d.volume;
        t.close_price = d.price;
        t.position = d.position_id;
        t.exit = exit_of(d.reason);
        t.swap = d.swap;
        t.commission = d.commission;
        // A closing sell ends a buy position.
        t.side = d.type == mt5::DEAL_TYPE_SELL ? "BUY" : "SELL";
        const mt5::TradeDeal* opening = opening_of(d.position_id);
        take_opening(t, opening, d.comment, sources);
        t.profit = d.profit + t.swap + t.commission;
        std::tie(t.stop, t.target) = sources.stops.levels(d.position_id, opening ? opening->ticket : 0);
        rows.emplace_back(&d, std::move(t));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.close_time, a.first->ticket) < std::tie(b.second.close_time, b.first->ticket);
    });
    std::vector<ReplayTrade> trades;
    for (auto& [deal, trade] : rows) trades.push_back(std::move(trade));

    std::vector<const mt5::TradePosition*> still_open;
    for (const auto& p : open) still_open.push_back(&p);
    std::sort(still_open.begin(), still_open.end(), [](const auto* a, const auto* b) { return a->ticket < b->ticket; });
    for (const mt5::TradePosition* p : still_open) {
        ReplayTrade t;
        t.close_time = end;
        t.symbol = p->symbol;
        t.side = p->type == mt5::POSITION_TYPE_BUY ? "BUY" : "SELL";
        t.volume = p->volume;
        t.open_time = p->time;
        t.open_price = p->price_open;
        t.close_price = p->price_current;
        t.stop = p->sl;
        t.target = p->tp;
        t.position = p->identifier;
        t.exit = END_OF_REPLAY;
        t.swap = p->swap;
        take_opening(t, opening_of(p->identifier), p->comment, sources);
        // The position's own time and price: on a netting account they move with what it holds.
        t.open_time = p->time;
        t.open_price = p->price_open;
        t.profit = p->profit + t.swap + t.commission;
        trades.push_back(std::move(t));
    }
    return trades;
}

void write_trades_csv(std::ostream& out, const std::vector<ReplayTrade>& trades)
{
    out << "open_time,close_time,symbol,side,volume,open_price,close_price,stop,target,profit,strategy,"
           "exit,direction_changed,swap,commission,spread_cost,position\n";
    for (const auto& t : trades)
        out << fmt::format("{},{},{},{},{:.2f},{},{},{},{},{:.2f},{},{},{:d},{:.2f},{:.2f},{:.2f},{}\n",
                           t.open_time ? utc_text(t.open_time) : "", utc_text(t.close_time), csv_field(t.symbol),
                           t.side, t.volume, t.open_price, t.close_price, t.stop, t.target, t.profit,
                           csv_field(t.strategy), t.exit, t.direction_changed, t.swap, t.commission, t.spread_cost,
                           t.position);
}

void write_open_positions_csv(std::ostream& out, const std::vector<ReplayTrade>& trades)
{
    out << "position,open_time,symbol,side,volume,open_price,price,stop,target,swap,profit,strategy,"
           "direction_changed\n";
    for (const auto& t : trades)
        if (t.open_at_end())
            out << fmt::format("{},{},{},{},{:.2f},{},{},{},{},{:.2f},{:.2f},{},{:d}\n", t.position,
                               utc_text(t.open_time), csv_field(t.symbol), t.side, t.volume, t.open_price,
                               t.close_price, t.stop, t.target, t.swap, t.profit, csv_field(t.strategy),
                               t.direction_changed);
}

}  // namespace velmora
