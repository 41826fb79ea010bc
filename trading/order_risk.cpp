#include "trading/order_risk.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "engine/candles.h"
#include "engine/instrument_utils.h"
#include "engine/settings_document.h"
#include "engine/step_grid.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "signals/series_view.h"
#include "signals/wilder_indicators.h"

namespace velmora {

using nlohmann::json;

namespace {

constexpr double DEFAULT_STOP_PERCENT = 2.0;
constexpr double HIGH_VOL_ATR_MULT = 1.5;

}  // namespace

bool listed_high_volatility(const std::string& upper_name)
{
    return std::find(HIGH_VOL_SYMBOLS.begin(), HIGH_VOL_SYMBOLS.end(), upper_name) != HIGH_VOL_SYMBOLS.end();
}

bool high_volatility_for_cash_risk(const std::string& symbol)
{
    std::string name = symbol;
    if (!name.empty() && (name.back() == 'm' || name.back() == 'M')) name.pop_back();
    name = upper_text(name);
    return listed_high_volatility(name) || name.find("BTC") != std::string::npos || name == "XAUUSD";
}

double high_volatility_stop_floor(const std::string& symbol, double m15_atr)
{
    const std::string name = upper_text(symbol);
    const bool high = listed_high_volatility(name) || name.find("BTC") != std::string::npos || name.starts_with("XAU");
    return high ? m15_atr * std::max(INITIAL_SL_ATR_MULT, HIGH_VOL_ATR_MULT) : 0.0;
}

StopSetting protective_stop_setting(const json& doc, const std::string& symbol)
{
    const StopSetting fallback{"auto", 2.0};
    try {
        const auto at = [&](const char* map) -> json {
            if (!doc.is_object() || !doc.contains(map)) return json();
            const json& m = doc.at(map);
            return m.is_object() && m.contains(symbol) ? m.at(symbol) : json();
        };
        json entry = at("sl_per_symbol");
        if (entry.is_null()) entry = json::object();
        if (entry.empty()) {
            const json preset = at("per_symbol");
            if (!preset.is_null()) {
                entry = {{"mode", lower_text(preset.value("sl_mode", std::string("percent")))}};
                if (preset.contains("sl_value")) entry["value"] = preset.at("sl_value");
            }
        }
        const json mode = entry.value("mode", json());
        const std::string mode_text = mode.is_null() ? "" : mode.get<std::string>();
        const json value = entry.value("value", json());
        return {lower_text(mode_text.empty() ? "auto" : mode_text),
                value.is_null() ? read_limits(doc).stop_percent : value.get<double>()};
    } catch (const std::exception&) {
        return fallback;
    }
}

double stop_percent(const BotHost* host)
{
    try {
        if (host && host->advanced_settings) return read_limits(*host->advanced_settings).stop_percent;
    } catch (const std::exception&) {
        // An unreadable document sizes the order at the default share.
    }
    return DEFAULT_STOP_PERCENT;
}

double cash_risk(const std::string& symbol, double equity, double stop_percent)
{
    double cash = std::max(0.0, equity * stop_percent / 100);
    if (high_volatility_for_cash_risk(symbol))
        cash = std::max(cash, convert_usd_to_account(HIGH_VOL_FIXED_RISK_USD));
    return cash;
}

mt5::SymbolInfo record_or_zero(const std::optional<mt5::SymbolInfo>& info)
{
    if (info) return *info;
    mt5::SymbolInfo none;
    none.point = 0;
    none.trade_contract_size = 0;
    none.trade_tick_value = 0;
    none.trade_tick_size = 0;
    none.volume_min = none.volume_max = none.volume_step = 0;
    return none;
}

std::optional<double> money_distance(double money, const mt5::SymbolInfo& info, double volume)
{
    if (!(info.trade_tick_value > 0 && info.trade_tick_size > 0 && volume > 0)) return std::nullopt;
    return money / (info.trade_tick_value * volume) * info.trade_tick_size;
}

double cash_risk_distance(double cash_risk, double pip, const mt5::SymbolInfo& info, double volume)
{
    if (const auto distance = money_distance(cash_risk, info, volume)) return *distance;
    const double contract = info.trade_contract_size;
    if (pip * contract > 0 && volume > 0) return cash_risk / (pip * contract * volume) * pip;
    return 0;
}

double broker_min_distance(const mt5::SymbolInfo& info, double point)
{
    const double p = info.point > 0 ? info.point : point;
    return std::max(info.trade_stops_level, info.freeze_level) * p;
}

double stop_on_tick_grid(Side side, double entry, double distance, double step)
{
    const double price = in_favour(side, entry, -distance);
    return side == Side::Buy ? floor_to_step(price, step) : ceil_to_step(price, step);
}

std::optional<double> stop_clear_of_price(Side side, double stop, double exit, double min_distance, double step)
{
    if (sign(side) * (exit - stop) <= 0) return std::nullopt;
    const double nearest_allowed = stop_on_tick_grid(side, exit, min_distance, step);
    return sign(side) * (nearest_allowed - stop) < 0 ? nearest_allowed : stop;
}

double target_clear_of_price(Side side, double target, double exit, double min_distance, double step)
{
    const double nearest_allowed = stop_on_tick_grid(opposite(side), exit, min_distance, step);
    return sign(side) * (target - nearest_allowed) < 0 ? nearest_allowed : target;
}

double last_atr_value(const SeriesView& s)
{
    try {
        if (s.size() == 0) return 0;
        const std::vector<double> values = atr(s, 14);
        return values.empty() || !std::isfinite(values.back()) ? 0.0 : values.back();
    } catch (const std::exception&) {
        return 0;
    }
}

double latest_atr(const std::string& symbol, mt5::Timeframe timeframe, int count)
{
    try {
        const SeriesPtr series = get_candles(symbol, timeframe, count);
        return series ? last_atr_value(*series) : 0.0;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace velmora
