#include "sim/broker.h"

#include <cmath>
#include <stdexcept>

#include "sim/currency.h"
#include "sim/side.h"

namespace velmora::sim {

using namespace mt5;

Broker::Account& Broker::account(std::int64_t login)
{
    auto it = accounts_.find(login);
    if (it == accounts_.end()) throw std::logic_error("no such account");
    return it->second;
}

const Broker::Account& Broker::account(std::int64_t login) const
{
    return const_cast<Broker*>(this)->account(login);
}

double Broker::to_currency(const std::string& from, const std::string& to, double amount, std::int64_t t) const
{
    // Without a conversion route the amount is taken as it stands; every
    // currency of the default instruments has one.
    return amount * conversion_rate(market_, from, to, t).value_or(1.0);
}

double Broker::to_account(const Account& a, const std::string& currency, double amount, std::int64_t t) const
{
    return to_currency(currency, a.settings.currency, amount, t);
}

double Broker::position_profit(const Account& a, const TradePosition& p, double close_price, std::int64_t t) const
{
    const InstrumentSpec* spec = market_.instrument(p.symbol);
    if (!spec) return 0;
    const double in_quote = sign(side_of(p.type)) * (close_price - p.price_open) * p.volume * spec->contract_size;
    return std::round(to_account(a, spec->currency_profit, in_quote, t) * 100) / 100;
}

double Broker::margin_for(const Account& a, const InstrumentSpec& spec, double volume, double price,
                          std::int64_t t) const
{
    const double leverage = std::min<double>(a.settings.leverage, spec.max_leverage);
    const double notional = volume * spec.contract_size * price;
    return to_account(a, spec.currency_profit, notional, t) / leverage;
}

double Broker::position_margin(const Account& a, const TradePosition& p, std::int64_t t) const
{
    const InstrumentSpec* spec = market_.instrument(p.symbol);
    return spec ? margin_for(a, *spec, p.volume, p.price_open, t) : 0;
}

Broker::Valuation Broker::value(const Account& a, std::int64_t t) const
{
    Valuation v;
    for (const auto& p : a.positions) {
        if (const auto q = market_.quote(p.symbol, t))
            v.profit += position_profit(a, p, exit_price(side_of(p.type), *q), t);
        v.margin += position_margin(a, p, t);
    }
    return v;
}

AccountInfo Broker::account_info(std::int64_t login, std::int64_t now) const
{
    const Account& a = account(login);
    const Valuation v = value(a, now);
    AccountInfo info;
    info.login = login;
    info.leverage = a.settings.leverage;
    info.trade_mode = ACCOUNT_TRADE_MODE_DEMO;
    info.margin_mode = a.settings.margin_mode;
    info.balance = std::round(a.balance * 100) / 100;
    info.profit = std::round(v.profit * 100) / 100;
    info.equity = std::round((a.balance + v.profit) * 100) / 100;
    info.margin = std::round(v.margin * 100) / 100;
    info.margin_free = std::round((info.equity - v.margin) * 100) / 100;
    info.margin_level = v.margin > 0 ? std::round(info.equity / v.margin * 10000) / 100 : 0;
    info.name = a.settings.name;
    info.server = a.settings.server;
    info.currency = a.settings.currency;
    info.company = "Velmora Simulated Markets";
    info.margin_so_so = STOP_OUT_LEVEL;
    return info;
}

SymbolInfo Broker::symbol_info(const InstrumentSpec& spec, const std::string& account_currency, std::int64_t now) const
{
    SymbolInfo info;
    info.name = spec.name;
    info.description = spec.description;
    info.currency_base = spec.currency_base;
    info.currency_profit = spec.currency_profit;
    info.currency_margin = spec.currency_base;
    info.visible = spec.visible;
    info.digits = spec.digits;
    info.point = spec.point;
    info.trade_mode = spec.trade_mode;
    info.trade_exemode = spec.execution_mode;
    info.trade_contract_size = spec.contract_size;
    info.trade_tick_size = spec.point;
    info.trade_tick_value = to_currency(spec.currency_profit, account_currency, spec.point * spec.contract_size, now);
    info.volume_min = spec.volume_min;
    info.volume_max = spec.volume_max;
    info.volume_step = spec.volume_step;
    info.filling_mode = spec.filling_mode;
    info.trade_stops_level = spec.stops_level;
    info.freeze_level = spec.freeze_level;
    if (const auto q = market_.quote(spec.name, now)) {
        info.bid = q->bid;
        info.ask = q->ask;
        info.spread = q->spread;
    }
    return info;
}

std::vector<TradePosition> Broker::positions(std::int64_t login, std::int64_t now) const
{
    const Account& a = account(login);
    std::vector<TradePosition> list = a.positions;
    for (auto& p : list) {
        if (const auto q = market_.quote(p.symbol, now)) {
            p.price_current = exit_price(side_of(p.type), *q);
            p.profit = position_profit(a, p, p.price_current, now);
        }
    }
    return list;
}

const std::vector<TradeDeal>& Broker::deals(std::int64_t login) const { return account(login).deals; }

const TradeDeal& Broker::book_exit(Account& a, std::size_t index, double volume, double price, std::int64_t t,
                                   DealReason reason, const std::string& comment, Ticket order)
{
    TradePosition& p = a.positions[index];
    TradePosition closed_part = p;
    closed_part.volume = volume;

    TradeDeal deal;
    deal.ticket = next_deal_++;
    deal.order = order;
    deal.time = t;
    deal.time_msc = t * 1000;
    deal.type = deal_type(opposite(side_of(p.type)));
    deal.entry = DEAL_ENTRY_OUT;
    deal.magic = p.magic;
    deal.position_id = p.identifier;
    deal.reason = reason;
    deal.volume = volume;
    deal.price = price;
    deal.profit = position_profit(a, closed_part, price, t);
    deal.symbol = p.symbol;
    deal.comment = comment;

    a.balance += deal.profit;
    const InstrumentSpec* spec = market_.instrument(p.symbol);
    const double step = spec ? spec->volume_step : 0.01;
    p.volume = std::round((p.volume - volume) / step) * step;
    if (p.volume < step / 2) a.positions.erase(a.positions.begin() + static_cast<std::ptrdiff_t>(index));
    return add_deal(a, deal);
}

const TradeDeal& Broker::add_deal(Account& a, const TradeDeal& deal)
{
    a.deals.push_back(deal);
    if (deal_listener_) {
        const AccountInfo after = account_info(a.settings.login, deal.time);
        booked_.push_back({a.settings.login, deal.time, after.balance, after.equity});
    }
    return a.deals.back();
}

}  // namespace velmora::sim
