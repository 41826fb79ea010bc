#include "execution/terminal_types.h"

#include <nlohmann/json.hpp>

namespace mt5 {

std::int64_t timeframe_seconds(Timeframe tf)
{
    switch (tf) {
    case TIMEFRAME_M1: return 60;
    case TIMEFRAME_M5: return 300;
    case TIMEFRAME_M15: return 900;
    case TIMEFRAME_H1: return 3600;
    case TIMEFRAME_H4: return 14400;
    case TIMEFRAME_D1: return 86400;
    case TIMEFRAME_W1: return 604800;
    }
    return 0;
}

std::string timeframe_name(Timeframe tf)
{
    switch (tf) {
    case TIMEFRAME_M1: return "M1";
    case TIMEFRAME_M5: return "M5";
    case TIMEFRAME_M15: return "M15";
    case TIMEFRAME_H1: return "H1";
    case TIMEFRAME_H4: return "H4";
    case TIMEFRAME_D1: return "D1";
    case TIMEFRAME_W1: return "W1";
    }
    return "";
}

std::optional<Timeframe> timeframe_from_name(const std::string& name)
{
    for (Timeframe tf : ALL_TIMEFRAMES)
        if (timeframe_name(tf) == name) return tf;
    return std::nullopt;
}

nlohmann::ordered_json as_field_map(const AccountInfo& a)
{
    return {
        {"login", a.login},
        {"trade_mode", a.trade_mode},
        {"leverage", a.leverage},
        {"trade_allowed", a.trade_allowed},
        {"margin_mode", a.margin_mode},
        {"margin_so_mode", a.margin_so_mode},
        {"currency_digits", a.currency_digits},
        {"balance", a.balance},
        {"credit", a.credit},
        {"profit", a.profit},
        {"equity", a.equity},
        {"margin", a.margin},
        {"margin_free", a.margin_free},
        {"margin_level", a.margin_level},
        {"margin_so_call", a.margin_so_call},
        {"margin_so_so", a.margin_so_so},
        {"name", a.name},
        {"server", a.server},
        {"currency", a.currency},
        {"company", a.company},
    };
}

nlohmann::ordered_json to_json(const TradeRequest& r)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    auto put = [&](const char* key, const auto& value) {
        if (value) j[key] = *value;
    };
    put("action", r.action);
    put("symbol", r.symbol);
    put("volume", r.volume);
    put("type", r.type);
    put("position", r.position);
    put("price", r.price);
    put("sl", r.sl);
    put("tp", r.tp);
    put("deviation", r.deviation);
    put("magic", r.magic);
    put("comment", r.comment);
    put("type_time", r.type_time);
    put("type_filling", r.type_filling);
    return j;
}

}  // namespace mt5
