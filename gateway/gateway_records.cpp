#include "gateway/gateway_records.h"

#include <algorithm>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace velmora {

using nlohmann::json;
using namespace mt5;

namespace {

// Sets `out` from `object[key]` when that holds a value of a fitting type.
template <class T>
void take(const json& object, const char* key, T& out)
{
    const auto it = object.find(key);
    if (it == object.end()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) out = it->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) out = it->get<std::string>();
    } else if constexpr (std::is_enum_v<T>) {
        if (it->is_number_integer()) out = static_cast<T>(it->get<int>());
    } else if constexpr (std::is_integral_v<T>) {
        if (it->is_number_integer()) out = it->get<T>();
    } else {
        if (it->is_number()) out = it->get<double>();
    }
}

}  // namespace

template <>
TerminalInfo record_from_json(const json& o)
{
    TerminalInfo r;
    take(o, "connected", r.connected);
    take(o, "trade_allowed", r.trade_allowed);
    take(o, "name", r.name);
    take(o, "company", r.company);
    take(o, "path", r.path);
    take(o, "build", r.build);
    return r;
}

template <>
AccountInfo record_from_json(const json& o)
{
    AccountInfo r;
    take(o, "login", r.login);
    take(o, "trade_mode", r.trade_mode);
    take(o, "leverage", r.leverage);
    take(o, "trade_allowed", r.trade_allowed);
    take(o, "margin_mode", r.margin_mode);
    take(o, "margin_so_mode", r.margin_so_mode);
    take(o, "currency_digits", r.currency_digits);
    take(o, "balance", r.balance);
    take(o, "credit", r.credit);
    take(o, "profit", r.profit);
    take(o, "equity", r.equity);
    take(o, "margin", r.margin);
    take(o, "margin_free", r.margin_free);
    take(o, "margin_level", r.margin_level);
    take(o, "margin_so_call", r.margin_so_call);
    take(o, "margin_so_so", r.margin_so_so);
    take(o, "name", r.name);
    take(o, "server", r.server);
    take(o, "currency", r.currency);
    take(o, "company", r.company);
    return r;
}

template <>
SymbolInfo record_from_json(const json& o)
{
    SymbolInfo r;
    take(o, "name", r.name);
    take(o, "description", r.description);
    take(o, "currency_base", r.currency_base);
    take(o, "currency_profit", r.currency_profit);
    take(o, "currency_margin", r.currency_margin);
    take(o, "visible", r.visible);
    take(o, "digits", r.digits);
    take(o, "point", r.point);
    take(o, "trade_mode", r.trade_mode);
    take(o, "trade_exemode", r.trade_exemode);
    take(o, "trade_contract_size", r.trade_contract_size);
    take(o, "trade_tick_value", r.trade_tick_value);
    take(o, "trade_tick_size", r.trade_tick_size);
    take(o, "volume_min", r.volume_min);
    take(o, "volume_max", r.volume_max);
    take(o, "volume_step", r.volume_step);
    take(o, "filling_mode", r.filling_mode);
    take(o, "trade_stops_level", r.trade_stops_level);
    take(o, "trade_freeze_level", r.freeze_level);  // the platform's name
    take(o, "freeze_level", r.freeze_level);
    take(o, "spread", r.spread);
    take(o, "bid", r.bid);
    take(o, "ask", r.ask);
    return r;
}

template <>
Tick record_from_json(const json& o)
{
    Tick r;
    take(o, "time", r.time);
    take(o, "bid", r.bid);
    take(o, "ask", r.ask);
    take(o, "last", r.last);
    take(o, "volume", r.volume);
    take(o, "time_msc", r.time_msc);
    take(o, "volume_real", r.volume_real);
    return r;
}

template <>
TradePosition record_from_json(const json& o)
{
    TradePosition r;
    take(o, "ticket", r.ticket);
    take(o, "time", r.time);
    take(o, "time_msc", r.time_msc);
    take(o, "type", r.type);
    take(o, "magic", r.magic);
    take(o, "identifier", r.identifier);
    take(o, "reason", r.reason);
    take(o, "volume", r.volume);
    take(o, "price_open", r.price_open);
    take(o, "sl", r.sl);
    take(o, "tp", r.tp);
    take(o, "price_current", r.price_current);
    take(o, "swap", r.swap);
    take(o, "profit", r.profit);
    take(o, "symbol", r.symbol);
    take(o, "comment", r.comment);
    return r;
}

template <>
TradeDeal record_from_json(const json& o)
{
    TradeDeal r;
    take(o, "ticket", r.ticket);
    take(o, "order", r.order);
    take(o, "time", r.time);
    take(o, "time_msc", r.time_msc);
    take(o, "type", r.type);
    take(o, "entry", r.entry);
    take(o, "magic", r.magic);
    take(o, "position_id", r.position_id);
    take(o, "reason", r.reason);
    take(o, "volume", r.volume);
    take(o, "price", r.price);
    take(o, "commission", r.commission);
    take(o, "swap", r.swap);
    take(o, "profit", r.profit);
    take(o, "symbol", r.symbol);
    take(o, "comment", r.comment);
    return r;
}

template <>
OrderResult record_from_json(const json& o)
{
    OrderResult r;
    take(o, "retcode", r.retcode);
    take(o, "deal", r.deal);
    take(o, "order", r.order);
    take(o, "volume", r.volume);
    take(o, "price", r.price);
    take(o, "bid", r.bid);
    take(o, "ask", r.ask);
    take(o, "comment", r.comment);
    return r;
}

std::optional<std::vector<Rate>> rates_from_json(const json& table)
{
    const auto columns = table.find("columns");
    const auto rows = table.find("rows");
    if (columns == table.end() || rows == table.end() || !columns->is_array() || !rows->is_array()) return std::nullopt;
    const auto column = [&](const char* name) {
        const auto at = std::find(columns->begin(), columns->end(), name);
        return at == columns->end() ? -1 : static_cast<int>(at - columns->begin());
    };
    const int time = column("time"), open = column("open"), high = column("high"), low = column("low"),
              close = column("close"), ticks = column("tick_volume"), spread = column("spread"),
              real = column("real_volume");
    if (std::min({time, open, high, low, close}) < 0) return std::nullopt;
    std::vector<Rate> rates;
    rates.reserve(rows->size());
    for (const auto& row : *rows) {
        if (!row.is_array() || row.size() != columns->size()) return std::nullopt;
        const auto number = [&](int at) { return at >= 0 && row[at].is_number() ? row[at].get<double>() : 0.0; };
        const auto whole = [&](int at) {
            return at >= 0 && row[at].is_number_integer() ? row[at].get<std::int64_t>() : std::int64_t{0};
        };
        if (!row[time].is_number_integer()) return std::nullopt;
        rates.push_back({whole(time), number(open), number(high), number(low), number(close), whole(ticks),
                         static_cast<int>(whole(spread)), whole(real)});
    }
    return rates;
}

}  // namespace velmora
