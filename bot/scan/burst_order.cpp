#include "bot/scan/burst_order.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "engine/number_text.h"
#include "engine/settings_document.h"
#include "engine/symbol_settings.h"
#include "engine/text_case.h"
#include "engine/text_search.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "trading/order_risk.h"

namespace velmora {
namespace {

inline constexpr int ENTRY_WAIT_TICKS = 10;
inline constexpr double ENTRY_WAIT_PAUSE = 0.1;  // seconds
inline constexpr int EXPECTED_PROFIT_WIDENINGS = 5;
inline constexpr double EXPECTED_PROFIT_WIDENING = 1.25;

// The stop the presets ask for; only reported, the protective stop sets it.
void report_stop(const BurstOrderContext& o, const mt5::SymbolInfo& info)
{
    const EffectiveStop stop = effective_stop(o.settings, o.symbol);
    if (stop.mode != "percent") return;
    const double risk = o.equity * stop.value / 100;
    if (const auto distance = money_distance(risk, info, o.lot)) {
        log_message(fmt::format("{} {}: SL Percent {}% (Equity {:.2f}) -> Risk ${:.2f} -> Dist {:.5f} (Lot {})",
                                ICON_INFO, o.symbol, amount_text(stop.value), o.equity, risk, *distance,
                                amount_text(o.lot)),
                    &o.host);
    } else {
        log_message(fmt::format("{} {}: SL Percent fallback to Price% (Data missing) -> Dist {:.5f}", ICON_WARNING,
                                o.symbol, std::fabs(o.entry) * stop.value / 100),
                    &o.host);
    }
}

double preset_take_profit_distance(const BurstOrderContext& o, const mt5::SymbolInfo& info,
                                   const EffectiveTakeProfit& tp, double risk_distance, double pip)
{
    if (tp.mode == "pips") return tp.value * pip;
    if (tp.mode != "percent") return risk_distance * tp.value;
    const double gain = o.equity * tp.value / 100;
    const auto distance = money_distance(gain, info, o.lot);
    if (!distance) return std::fabs(o.entry) * tp.value / 100;
    log_message(fmt::format("{} {}: TP Percent {}% (Equity {:.2f}) -> Gain ${:.2f} -> Dist {:.5f}", ICON_INFO,
                            o.symbol, amount_text(tp.value), o.equity, gain, *distance),
                &o.host);
    return *distance;
}

// Waits up to ten ticks for a price `aim` percent better than `entry`; the
// better price when it came, else `entry`.
double entry_after_wait(const std::string& symbol, Side side, double entry, double aim)
{
    if (!(aim > 0)) return entry;
    const double target = entry * (1 - sign(side) * aim / 100);
    try {
        for (int i = 0; i < ENTRY_WAIT_TICKS; ++i) {
            const auto tick = mt5::symbol_info_tick(symbol);
            if (!tick) break;
            const double price = entry_price(side, *tick);
            if (sign(side) * (target - price) >= 0) return price;
            sleep_seconds(ENTRY_WAIT_PAUSE);
        }
    } catch (const std::exception&) {
        // The wait only moves the price the target is measured from; on a failure
        // the order keeps the admission tick's price.
    }
    return entry;
}

double take_profit_price(const std::string& symbol, Side side, double entry, double distance)
{
    return round_price(symbol, in_favour(side, entry, distance));
}

double expected_cash(const TakeProfitPlan& plan, const mt5::SymbolInfo& info, double lot)
{
    return std::fabs(plan.price - plan.entry) / info.trade_tick_size * info.trade_tick_value * lot;
}


}  // namespace

double burst_lot(double base_lot, const std::optional<mt5::SymbolInfo>& info)
{
    const double minimum = info ? info->volume_min : 0.0;
    const double step = info ? info->volume_step : 0.0;
    const double maximum = info ? info->volume_max : 0.0;
    double lot = std::max(base_lot, minimum > 0 ? minimum : base_lot);
    if (step > 0) {
        // A lot already on the step keeps its value: 0.29 / 0.01 is
        // 28.999999999999996 in binary, which must not fall to 0.28.
        const double steps = lot / step;
        const double nearest = std::round(steps);
        lot = (std::fabs(steps - nearest) < 1e-9 ? nearest : std::floor(steps)) * step;
        lot = std::round(lot * 1e8) / 1e8;
    }
    lot = std::max(lot, minimum);
    if (maximum > 0) lot = std::min(lot, maximum);
    return lot;
}

TakeProfitPlan plan_take_profit(const BurstOrderContext& o, double cash_risk)
{
    const mt5::SymbolInfo info = record_or_zero(o.info);
    const double pip = get_pip_size(o.symbol);

    double risk_distance = cash_risk_distance(cash_risk, pip, info, o.lot);
    if (!(risk_distance > 0)) risk_distance = std::max(FALLBACK_RISK_PIPS * pip, o.atr);

    double distance = risk_distance;
    EffectiveTakeProfit tp{"r", 1.0, 0.0, "linear"};
    try {
        tp = effective_take_profit(o.settings, o.symbol);
        report_stop(o, info);
        distance = preset_take_profit_distance(o, info, tp, risk_distance, pip);
    } catch (const std::exception&) {
        distance = risk_distance;
    }

    const double floor = std::max(o.atr * TP_ATR_FLOOR_MULT, MIN_TP_PIPS_BASE * pip);
    if (distance < floor) {
        distance = floor;
        log_message(fmt::format("{} {}: TP floor applied: {:.5f}", ICON_INFO, o.symbol, distance), &o.host);
    }

    const AdvancedLimits limits = read_limits(o.settings);
    const double aim = limits.trailing_percent > 0 ? limits.trailing_percent : limits.first_entry_grace_percent;
    const double entry = entry_after_wait(o.symbol, o.direction, o.entry, aim);

    distance *= take_profit_multiplier(o.index - 1, o.count, tp.price_diff_percent, tp.price_scale);
    distance = std::max(distance, broker_min_distance(info, pip));
    return {risk_distance, entry, distance, take_profit_price(o.symbol, o.direction, entry, distance)};
}

double min_expected_profit(const std::string& symbol)
{
    const std::string name = upper_text(symbol);
    if (contains_any(name, {"XAU", "XAG", "XPT", "XPD"})) return MIN_EXPECTED_PROFIT_METALS;
    if (contains_any(name, {"BTC", "ETH", "XRP", "LTC", "SOL", "ADA"})) return MIN_EXPECTED_PROFIT_CRYPTO;
    return MIN_EXPECTED_PROFIT_FOREX;
}

std::optional<TakeProfitPlan> check_expected_profit(const BurstOrderContext& o, TakeProfitPlan plan,
                                                    double swing_range, bool burst_mode)
{
    const std::string direction = side_label(o.direction);
    try {
        const mt5::SymbolInfo info = record_or_zero(o.info);
        if (!(info.trade_tick_value > 0 && info.trade_tick_size > 0)) {
            log_message(fmt::format("{} {}: Missing tick value/size for expected profit — proceeding", ICON_WARNING,
                                    o.symbol),
                        &o.host);
            return plan;
        }
        const double minimum = min_expected_profit(o.symbol);
        double expected = expected_cash(plan, info, o.lot);
        int widenings = 0;
        while (expected < minimum && widenings < EXPECTED_PROFIT_WIDENINGS) {
            plan.distance = std::min(plan.distance * EXPECTED_PROFIT_WIDENING, TP_EXPANSION_CAP_MULT * swing_range);
            plan.price = take_profit_price(o.symbol, o.direction, plan.entry, plan.distance);
            expected = expected_cash(plan, info, o.lot);
            ++widenings;
        }
        if (expected < minimum) {
            const double soft = burst_mode && o.index == 1 ? BURST_SOFT_PROFIT_FLOOR : DEFAULT_SOFT_PROFIT_FLOOR;
            if (expected >= soft * minimum) {
                log_message(fmt::format("{} {}: Expected profit {:.2f} < {:.2f} — proceeding with caution",
                                        ICON_WARNING, o.symbol, expected, minimum),
                            &o.host);
                return plan;
            }
            log_message(fmt::format("{} {}: Expected profit {:.2f} << {:.2f} — skipping {} (lot {:.2f})",
                                    ICON_WARNING, o.symbol, expected, minimum, direction, o.lot),
                        &o.host);
            return std::nullopt;
        }
        if (widenings > 0)
            log_message(fmt::format("{} {}: Expected profit {:.2f} meets minimum {:.2f} at TP {:.5f}", ICON_INFO,
                                    o.symbol, expected, minimum, plan.price),
                        &o.host);
    } catch (const std::exception& e) {
        log_message(fmt::format("{} {}: Expected profit gate error: {} — proceeding", ICON_ERROR, o.symbol, e.what()),
                    &o.host);
    }
    return plan;
}

}  // namespace velmora
