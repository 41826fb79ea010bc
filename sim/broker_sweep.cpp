// Bringing accounts up to the clock: stops and targets are hit on the first
// quote that crosses them, and an account whose margin level falls below the
// stop-out level loses its worst position.
#include <algorithm>

#include <fmt/format.h>

#include "sim/broker.h"
#include "sim/side.h"

namespace velmora::sim {

using namespace mt5;

namespace {

// Whether any quote of the minute can have touched a stop or target of `p`.
bool may_trigger(const TradePosition& p, const InstrumentSpec& spec, const MinuteRange& range)
{
    const double widest_ask = range.bid_high + range.max_spread * spec.point;
    const bool buy = side_of(p.type) == Side::Buy;
    const double high = buy ? range.bid_high : widest_ask;
    const double low = range.bid_low;  // a sell's ask is never below the bid
    const double below = buy ? p.sl : p.tp;
    const double above = buy ? p.tp : p.sl;
    return (below > 0 && low <= below) || (above > 0 && high >= above);
}

}  // namespace

void Broker::sweep(std::int64_t now)
{
    for (auto& [login, a] : accounts_) {
        const Checkpoint before = checkpoint(a);
        sweep_account(a, now);
        // A sweep that closed nothing is not stored: sweeping the same seconds
        // again after a restart finds nothing either. One whose record cannot
        // be stored is undone and tried again on the next call.
        if (a.deals.size() != before.deal_count) store_or_undo(a, before);
    }
}

void Broker::sweep_account(Account& a, std::int64_t now)
{
    std::int64_t t = a.swept_until + 1;
    while (t <= now && !a.positions.empty()) {
        const std::int64_t minute = t - ((t % 60) + 60) % 60;
        const std::int64_t end = std::min(minute + 59, now);
        const bool stops = may_hit_stops(a, minute);
        const bool stop_out = may_stop_out(a, minute);
        for (std::int64_t s = t; s <= end && (stops || stop_out) && !a.positions.empty(); ++s) {
            if (stops) hit_stops_at(a, s);
            if (stop_out) stop_out_at(a, s);
        }
        t = end + 1;
    }
    a.swept_until = std::max(a.swept_until, now);
}

bool Broker::may_hit_stops(const Account& a, std::int64_t minute) const
{
    for (const auto& p : a.positions) {
        const InstrumentSpec* spec = market_.instrument(p.symbol);
        const auto range = market_.minute_range(p.symbol, minute);
        if (spec && range && may_trigger(p, *spec, *range)) return true;
    }
    return false;
}

bool Broker::may_stop_out(const Account& a, std::int64_t minute) const
{
    double worst_profit = 0;
    double margin = 0;
    for (const auto& p : a.positions) {
        const InstrumentSpec* spec = market_.instrument(p.symbol);
        const auto range = market_.minute_range(p.symbol, minute);
        if (!spec || !range) continue;
        const double worst_exit =
            side_of(p.type) == Side::Buy ? range->bid_low : range->bid_high + range->max_spread * spec->point;
        worst_profit += position_profit(a, p, worst_exit, minute);
        margin += position_margin(a, p, minute);
    }
    return margin > 0 && (a.balance + worst_profit) / margin * 100 < STOP_OUT_LEVEL * 1.01;
}

void Broker::hit_stops_at(Account& a, std::int64_t t)
{
    for (std::size_t i = 0; i < a.positions.size();) {
        const TradePosition& p = a.positions[i];
        const InstrumentSpec* spec = market_.instrument(p.symbol);
        const auto q = market_.quote(p.symbol, t);
        if (!spec || !q) {
            ++i;
            continue;
        }
        const bool stop = stop_hit(side_of(p.type), *q, p.sl);
        if (!stop && !target_hit(side_of(p.type), *q, p.tp)) {
            ++i;
            continue;
        }
        const std::string comment = fmt::format("[{} {:.{}f}]", stop ? "sl" : "tp", stop ? p.sl : p.tp, spec->digits);
        book_exit(a, i, p.volume, exit_price(side_of(p.type), *q), t, stop ? DEAL_REASON_SL : DEAL_REASON_TP, comment,
                  next_order_++);
    }
}

void Broker::stop_out_at(Account& a, std::int64_t t)
{
    while (!a.positions.empty()) {
        const Valuation v = value(a, t);
        if (v.margin <= 0) return;
        const double level = (a.balance + v.profit) / v.margin * 100;
        if (level >= STOP_OUT_LEVEL) return;

        std::size_t worst = 0;
        double worst_profit = 0;
        std::optional<Quote> worst_quote;
        for (std::size_t i = 0; i < a.positions.size(); ++i) {
            const auto q = market_.quote(a.positions[i].symbol, t);
            if (!q) continue;
            const double profit = position_profit(a, a.positions[i], exit_price(side_of(a.positions[i].type), *q), t);
            if (!worst_quote || profit < worst_profit) {
                worst = i;
                worst_profit = profit;
                worst_quote = q;
            }
        }
        if (!worst_quote) return;
        const TradePosition& p = a.positions[worst];
        book_exit(a, worst, p.volume, exit_price(side_of(p.type), *worst_quote), t, DEAL_REASON_SO,
                  fmt::format("[so {:.2f}%]", level), next_order_++);
    }
}

}  // namespace velmora::sim
