// Trade requests: opening deals, closing deals (whole or partial) and stop or
// target changes, each checked against the broker's rules in the order a
// trade server checks them.
#include <cmath>

#include "sim/broker.h"
#include "sim/side.h"

namespace velmora::sim {

using namespace mt5;

namespace {

OrderResult answer(const TradeRequest& r, int retcode, std::string comment, const Quote* q = nullptr)
{
    OrderResult result;
    result.retcode = retcode;
    result.comment = std::move(comment);
    result.request = r;
    if (q) {
        result.bid = q->bid;
        result.ask = q->ask;
    }
    return result;
}

// A filled request's answer: the deal and its order, volume and price.
OrderResult filled(const TradeRequest& r, const Quote& q, const TradeDeal& deal)
{
    OrderResult result = answer(r, TRADE_RETCODE_DONE, "Request executed", &q);
    result.order = deal.order;
    result.deal = deal.ticket;
    result.volume = deal.volume;
    result.price = deal.price;
    return result;
}

double round_to(double value, int digits)
{
    const double scale = std::pow(10.0, digits);
    return std::round(value * scale) / scale;
}

bool volume_on_grid(const InstrumentSpec& spec, double volume)
{
    const double steps = volume / spec.volume_step;
    return std::abs(steps - std::round(steps)) < 1e-7;
}

bool volume_valid(const InstrumentSpec& spec, double volume)
{
    const double eps = spec.volume_step * 1e-7;
    return volume >= spec.volume_min - eps && volume <= spec.volume_max + eps && volume_on_grid(spec, volume);
}

// The symbol's flags offer the filling, and its execution mode allows it.
bool filling_allowed(const InstrumentSpec& spec, const TradeRequest& r)
{
    const int offered = spec.filling_mode & fillings_allowed(spec.execution_mode);
    switch (r.type_filling.value_or(ORDER_FILLING_FOK)) {
    case ORDER_FILLING_FOK: return offered & SYMBOL_FILLING_FOK;
    case ORDER_FILLING_IOC: return offered & SYMBOL_FILLING_IOC;
    case ORDER_FILLING_RETURN: return offered & SYMBOL_FILLING_RETURN;
    }
    return false;
}

// Under instant execution a requested price further from the market than the
// allowed deviation is requoted; market execution fills at the market's price.
bool off_market(const InstrumentSpec& spec, const TradeRequest& r, double market_price)
{
    if (!requotes(spec.execution_mode)) return false;
    if (!r.price || *r.price == 0) return false;  // no price named: filled at whatever the price is
    const double allowed = r.deviation.value_or(0) * spec.point + spec.point / 2;
    return std::abs(*r.price - market_price) > allowed;
}

// A stop or target lies on its own side of the price the position closes at,
// at least the stops level (and at least one point) away from it.
bool stops_valid(const InstrumentSpec& spec, Side side, const Quote& q, double sl, double tp)
{
    if (sl < 0 || tp < 0) return false;
    const double reference = exit_price(side, q);
    const double min_distance = std::max(spec.stops_level, 1) * spec.point - spec.point / 2;
    if (sl > 0 && sign(side) * (reference - sl) < min_distance) return false;
    if (tp > 0 && sign(side) * (tp - reference) < min_distance) return false;
    return true;
}

bool near(double price, double level, double distance) { return level > 0 && std::abs(price - level) <= distance; }

// A request carrying a magic number comes from a trading program; one without,
// from a person at the terminal.
bool from_program(const TradeRequest& r) { return r.magic.value_or(0) != 0; }
DealReason deal_reason(const TradeRequest& r) { return from_program(r) ? DEAL_REASON_EXPERT : DEAL_REASON_CLIENT; }
PositionReason position_reason(const TradeRequest& r)
{
    return from_program(r) ? POSITION_REASON_EXPERT : POSITION_REASON_CLIENT;
}

}  // namespace

OrderResult Broker::apply(Account& a, const TradeRequest& r, std::int64_t now, BrokerConditions& conditions)
{
    if (!r.action || !r.symbol) return answer(r, TRADE_RETCODE_INVALID, "Invalid request");
    const InstrumentSpec* spec = market_.instrument(*r.symbol);
    if (!spec) return answer(r, TRADE_RETCODE_INVALID, "Invalid request");
    if (spec->trade_mode == SYMBOL_TRADE_MODE_DISABLED) return answer(r, TRADE_RETCODE_TRADE_DISABLED, "Trade disabled");
    if (conditions.market_closed.count(spec->name) || !spec->sessions.open_at(now))
        return answer(r, TRADE_RETCODE_MARKET_CLOSED, "Market closed");
    const auto q = market_.quote(spec->name, now);
    if (!q || conditions.no_tick.count(spec->name)) return answer(r, TRADE_RETCODE_PRICE_OFF, "No prices");

    const bool carries_stops = r.sl.value_or(0) != 0 || r.tp.value_or(0) != 0;
    if (conditions.invalid_stops_next && carries_stops) {
        conditions.invalid_stops_next = false;
        return answer(r, TRADE_RETCODE_INVALID_STOPS, "Invalid stops", &*q);
    }
    if (*r.action == TRADE_ACTION_SLTP) return modify_position(a, *spec, r, *q, now);
    if (*r.action != TRADE_ACTION_DEAL) return answer(r, TRADE_RETCODE_INVALID, "Invalid request");

    if (!r.type || (*r.type != ORDER_TYPE_BUY && *r.type != ORDER_TYPE_SELL))
        return answer(r, TRADE_RETCODE_INVALID, "Invalid request");
    if (!r.volume) return answer(r, TRADE_RETCODE_INVALID_VOLUME, "Invalid volume");
    if (!filling_allowed(*spec, r)) return answer(r, TRADE_RETCODE_INVALID_FILL, "Unsupported filling mode");
    const double market_price = entry_price(side_of(*r.type), *q);
    if (conditions.requote_next || off_market(*spec, r, market_price)) {
        conditions.requote_next = false;
        return answer(r, TRADE_RETCODE_REQUOTE, "Requote", &*q);
    }
    return r.position ? close_position(a, *spec, r, *q, now) : open_position(a, *spec, r, *q, now);
}

OrderResult Broker::open_position(Account& a, const InstrumentSpec& spec, const TradeRequest& r, const Quote& q,
                                  std::int64_t now)
{
    const Side side = side_of(*r.type);
    if (!volume_valid(spec, *r.volume)) return answer(r, TRADE_RETCODE_INVALID_VOLUME, "Invalid volume", &q);
    if (a.settings.margin_mode == ACCOUNT_MARGIN_MODE_RETAIL_NETTING) {
        for (std::size_t i = 0; i < a.positions.size(); ++i)
            if (a.positions[i].symbol == spec.name) return net_into(a, i, spec, r, q, now);
    }
    const double sl = round_to(r.sl.value_or(0), spec.digits);
    const double tp = round_to(r.tp.value_or(0), spec.digits);
    if (!stops_valid(spec, side, q, sl, tp)) return answer(r, TRADE_RETCODE_INVALID_STOPS, "Invalid stops", &q);

    const double price = entry_price(side, q);
    const Valuation v = value(a, now);
    const double free_margin = a.balance + v.profit - v.margin;
    if (margin_for(a, spec, *r.volume, price, now) > free_margin)
        return answer(r, TRADE_RETCODE_NO_MONEY, "No money", &q);

    TradePosition p;
    p.ticket = next_order_++;
    p.identifier = p.ticket;
    p.reason = position_reason(r);
    p.time = now;
    p.time_msc = now * 1000;
    p.type = position_type(side);
    p.magic = r.magic.value_or(0);
    p.volume = *r.volume;
    p.price_open = price;
    p.sl = sl;
    p.tp = tp;
    p.price_current = exit_price(side, q);
    p.symbol = spec.name;
    p.comment = r.comment.value_or("");
    a.positions.push_back(p);

    TradeDeal deal;
    deal.ticket = next_deal_++;
    deal.order = p.ticket;
    deal.time = now;
    deal.time_msc = now * 1000;
    deal.type = deal_type(side);
    deal.entry = DEAL_ENTRY_IN;
    deal.magic = p.magic;
    deal.position_id = p.identifier;
    deal.reason = deal_reason(r);
    deal.volume = p.volume;
    deal.price = price;
    deal.symbol = spec.name;
    deal.comment = p.comment;
    return filled(r, q, add_deal(a, deal));
}

OrderResult Broker::close_position(Account& a, const InstrumentSpec& spec, const TradeRequest& r, const Quote& q,
                                   std::int64_t now)
{
    std::size_t index = 0;
    while (index < a.positions.size() && a.positions[index].ticket != *r.position) ++index;
    if (index == a.positions.size()) return answer(r, TRADE_RETCODE_POSITION_CLOSED, "Position doesn't exist", &q);
    const TradePosition& p = a.positions[index];
    if (p.symbol != spec.name || side_of(*r.type) == side_of(p.type))
        return answer(r, TRADE_RETCODE_INVALID, "Invalid request", &q);

    const double volume = *r.volume;
    const double eps = spec.volume_step * 1e-7;
    const bool whole = std::abs(volume - p.volume) < eps;
    if (volume > p.volume + eps)
        return answer(r, TRADE_RETCODE_INVALID_CLOSE_VOLUME, "Close volume exceeds the position volume", &q);
    if (volume <= 0 || !volume_on_grid(spec, volume) || (!whole && volume < spec.volume_min - eps))
        return answer(r, TRADE_RETCODE_INVALID_VOLUME, "Invalid volume", &q);

    const double price = exit_price(side_of(p.type), q);
    const TradeDeal& deal = book_exit(a, index, whole ? p.volume : volume, price, now, deal_reason(r),
                                      r.comment.value_or(""), next_order_++);
    return filled(r, q, deal);
}

OrderResult Broker::net_into(Account& a, std::size_t index, const InstrumentSpec& spec, const TradeRequest& r,
                             const Quote& q, std::int64_t now)
{
    TradePosition& p = a.positions[index];
    const Side side = side_of(*r.type);
    const double volume = *r.volume;
    const double eps = spec.volume_step * 1e-7;
    const double price = entry_price(side, q);

    // Reducing or closing: an exit of the order's volume, as a close by ticket books it.
    if (side != side_of(p.type) && volume <= p.volume + eps) {
        const bool whole = std::abs(volume - p.volume) < eps;
        const TradeDeal& deal = book_exit(a, index, whole ? p.volume : volume, price, now, deal_reason(r),
                                          r.comment.value_or(""), next_order_++);
        a.deals.back().magic = r.magic.value_or(0);
        return filled(r, q, deal);
    }

    // Adding keeps the position's side; reversing leaves what the order holds
    // beyond the position, on the order's side at the order's price.
    const bool adding = side == side_of(p.type);
    const double remaining = adding ? p.volume + volume : volume - p.volume;
    const double sl = r.sl ? round_to(*r.sl, spec.digits) : adding ? p.sl : 0.0;
    const double tp = r.tp ? round_to(*r.tp, spec.digits) : adding ? p.tp : 0.0;
    if (remaining > spec.volume_max + eps) return answer(r, TRADE_RETCODE_LIMIT_VOLUME, "Volume limit reached", &q);
    if ((r.sl || r.tp) && !stops_valid(spec, side, q, sl, tp))
        return answer(r, TRADE_RETCODE_INVALID_STOPS, "Invalid stops", &q);
    const Valuation v = value(a, now);
    const double released = adding ? 0.0 : position_margin(a, p, now);
    const double needed = margin_for(a, spec, adding ? volume : remaining, price, now);
    if (needed > a.balance + v.profit - v.margin + released) return answer(r, TRADE_RETCODE_NO_MONEY, "No money", &q);

    TradeDeal deal;
    deal.ticket = next_deal_++;
    deal.order = next_order_++;
    deal.time = now;
    deal.time_msc = now * 1000;
    deal.type = deal_type(side);
    deal.entry = adding ? DEAL_ENTRY_IN : DEAL_ENTRY_INOUT;
    deal.magic = r.magic.value_or(0);
    deal.position_id = p.identifier;
    deal.reason = deal_reason(r);
    deal.volume = volume;
    deal.price = price;
    deal.symbol = spec.name;
    deal.comment = r.comment.value_or("");
    if (adding) {
        // The position's price becomes the average of what it holds.
        p.price_open = (p.price_open * p.volume + price * volume) / remaining;
    } else {
        TradePosition closed_part = p;
        deal.profit = position_profit(a, closed_part, price, now);
        a.balance += deal.profit;
        p.type = position_type(side);
        p.price_open = price;
        p.time = now;
        p.time_msc = now * 1000;
    }
    p.volume = std::round(remaining / spec.volume_step) * spec.volume_step;
    p.sl = sl;
    p.tp = tp;
    p.price_current = exit_price(side_of(p.type), q);
    return filled(r, q, add_deal(a, deal));
}

OrderResult Broker::modify_position(Account& a, const InstrumentSpec& spec, const TradeRequest& r, const Quote& q,
                                    std::int64_t)
{
    if (!r.position) return answer(r, TRADE_RETCODE_INVALID, "Invalid request", &q);
    TradePosition* p = nullptr;
    for (auto& candidate : a.positions)
        if (candidate.ticket == *r.position) p = &candidate;
    if (!p) return answer(r, TRADE_RETCODE_POSITION_CLOSED, "Position doesn't exist", &q);
    if (p->symbol != spec.name) return answer(r, TRADE_RETCODE_INVALID, "Invalid request", &q);

    // As the terminal takes it, a key left out of the request means "none".
    const double sl = round_to(r.sl.value_or(0), spec.digits);
    const double tp = round_to(r.tp.value_or(0), spec.digits);
    if (sl == p->sl && tp == p->tp) return answer(r, TRADE_RETCODE_NO_CHANGES, "No changes", &q);
    const double price = exit_price(side_of(p->type), q);
    const double freeze = spec.freeze_level * spec.point;
    if (freeze > 0 && (near(price, p->sl, freeze) || near(price, p->tp, freeze)))
        return answer(r, TRADE_RETCODE_FROZEN, "Position frozen", &q);
    if (!stops_valid(spec, side_of(p->type), q, sl, tp))
        return answer(r, TRADE_RETCODE_INVALID_STOPS, "Invalid stops", &q);

    p->sl = sl;
    p->tp = tp;
    return answer(r, TRADE_RETCODE_DONE, "Request executed", &q);
}

}  // namespace velmora::sim
