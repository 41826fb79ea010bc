#include "engine/symbol_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <nlohmann/json.hpp>

#include "engine/settings_document.h"
#include "engine/text_case.h"

namespace velmora {
namespace {

using nlohmann::json;

// The symbol's entry in one of the per-symbol maps; null when absent.
const json* entry(const json& doc, const char* map, const std::string& symbol)
{
    if (!doc.is_object()) return nullptr;
    const auto m = doc.find(map);
    if (m == doc.end() || !m->is_object()) return nullptr;
    const auto e = m->find(symbol);
    return e == m->end() || e->is_null() ? nullptr : &*e;
}

bool non_empty_object(const json* e)
{
    return e && e->is_object() && !e->empty();
}

std::optional<std::string> text(const json* e, const char* key)
{
    if (!e || !e->is_object()) return std::nullopt;
    const auto v = e->find(key);
    if (v == e->end() || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<double> number(const json* e, const char* key)
{
    if (!e || !e->is_object()) return std::nullopt;
    const auto v = e->find(key);
    if (v == e->end() || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

bool is_stop_mode(const std::string& mode)
{
    return mode == "pips" || mode == "atr" || mode == "percent";
}

// Anything but "pips" and "percent" acts as R multiples.
std::string take_profit_mode(const std::optional<std::string>& mode)
{
    return mode && (*mode == "pips" || *mode == "percent") ? *mode : "r";
}

}  // namespace

bool valid_burst_size(double orders)
{
    return orders >= MIN_ORDERS_PER_BURST && orders <= MAX_ORDERS_PER_BURST && orders == std::trunc(orders);
}

BurstSize effective_orders(const json& doc, const std::string& symbol, int trades_per_order)
{
    BurstSize size{0, static_cast<double>(trades_per_order), "trades_per_order"};
    if (const json* e = entry(doc, "orders_per_symbol", symbol); e && e->is_number())
        size = {0, e->get<double>(), "orders_per_symbol"};
    else if (const auto burst = number(entry(doc, "per_symbol", symbol), "orders_burst"))
        size = {0, *burst, "orders_burst"};
    // Compared as a number first: a stored 1e300 or infinity must not reach the integer conversion.
    if (!(size.asked >= MIN_ORDERS_PER_BURST))
        size.orders = MIN_ORDERS_PER_BURST;
    else if (size.asked > MAX_ORDERS_PER_BURST)
        size.orders = MAX_ORDERS_PER_BURST;
    else
        size.orders = static_cast<int>(size.asked);
    return size;
}

EffectiveStop effective_stop(const json& doc, const std::string& symbol)
{
    const double stop_percent = read_limits(doc).stop_percent;
    std::optional<std::string> mode;
    std::optional<double> value;
    if (const json* sl = entry(doc, "sl_per_symbol", symbol); non_empty_object(sl)) {
        mode = text(sl, "mode");
        value = number(sl, "value");
    } else if (const json* preset = entry(doc, "per_symbol", symbol)) {
        mode = lower_text(text(preset, "sl_mode").value_or("percent"));
        value = number(preset, "sl_value");
    }
    return {mode && is_stop_mode(*mode) ? *mode : "auto", value.value_or(stop_percent)};
}

EffectiveTakeProfit effective_take_profit(const json& doc, const std::string& symbol)
{
    const json* tp = entry(doc, "tp_per_symbol", symbol);
    const json* preset = entry(doc, "per_symbol", symbol);
    EffectiveTakeProfit out = take_profit_from_tp_map(doc, symbol);
    if (non_empty_object(tp)) {
        // Spread settings the entry lacks come from the preset record.
        if (!number(tp, "price_diff_percent") && preset)
            out.price_diff_percent = number(preset, "tp_diff_pct").value_or(0.0);
        if (!text(tp, "price_scale") && preset) out.price_scale = text(preset, "tp_price_scale").value_or("linear");
        return out;
    }
    if (!preset) return out;
    const std::string mode = lower_text(text(preset, "tp_mode").value_or(""));
    return {mode == "r" || mode == "pips" ? mode : "percent", number(preset, "tp_value").value_or(1.0),
            number(preset, "tp_diff_pct").value_or(0.0), text(preset, "tp_price_scale").value_or("linear")};
}

EffectiveTakeProfit take_profit_from_tp_map(const json& doc, const std::string& symbol)
{
    const json* tp = entry(doc, "tp_per_symbol", symbol);
    if (!non_empty_object(tp)) return {"r", 1.0, 0.0, "linear"};
    return {take_profit_mode(text(tp, "mode")), number(tp, "value").value_or(1.0),
            number(tp, "price_diff_percent").value_or(0.0), text(tp, "price_scale").value_or("linear")};
}

double take_profit_multiplier(int i, int n, double diff_percent, const std::string& scale)
{
    if (n <= 1 || diff_percent == 0) return 1.0;
    const double f =
        scale == "log" ? std::log(1.0 + i) / std::log(static_cast<double>(n)) : static_cast<double>(i) / (n - 1);
    return 1 + diff_percent / 100 * f;
}

}  // namespace velmora
