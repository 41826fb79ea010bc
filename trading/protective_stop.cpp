#include "trading/protective_stop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/instrument_utils.h"
#include "engine/number_text.h"
#include "engine/risk_settings.h"
#include "engine/settings_document.h"
#include "engine/symbol_settings.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "trading/far_stop_warning.h"
#include "trading/order_risk.h"
#include "trading/position_actions.h"
#include "trading/risk_lot.h"

namespace velmora {
namespace {

using nlohmann::json;

constexpr int POSITION_TRIES = 10;
constexpr double RETRY_PAUSE_SECONDS = 0.15;

// Up to POSITION_TRIES reads of the symbol's positions, the lock released
// between them; an empty list when none shows up.
std::vector<mt5::TradePosition> wait_for_positions(const std::string& symbol)
{
    for (int attempt = 0; attempt < POSITION_TRIES; ++attempt) {
        std::optional<std::vector<mt5::TradePosition>> found;
        {
            std::lock_guard lock(engine().mt5_lock);
            found = mt5::positions_get(symbol);
        }
        if (found && !found->empty()) return *found;
        if (attempt + 1 < POSITION_TRIES) sleep_seconds(RETRY_PAUSE_SECONDS);
    }
    return {};
}

// The newest position of the wanted side, else the newest of any side.
mt5::TradePosition choose_position(std::vector<mt5::TradePosition> positions, Side direction)
{
    // Positions opened within one second tie on time; the later ticket is the newer one.
    std::sort(positions.begin(), positions.end(), [](const auto& a, const auto& b) {
        return std::tie(a.time, a.time_msc, a.ticket) > std::tie(b.time, b.time_msc, b.ticket);
    });
    const mt5::PositionType wanted = position_type(direction);
    const auto match =
        std::find_if(positions.begin(), positions.end(), [&](const auto& p) { return p.type == wanted; });
    return match != positions.end() ? *match : positions.front();
}

// What the sizing reads about the chosen position, its symbol and the account.
struct Sizing {
    std::string sym;
    Side side = Side::Buy;
    double volume = 0;
    double open = 0;
    mt5::SymbolInfo info;
    double pip = 0;
    double equity = 0;
    double atr = 0;
    BotHost* host = nullptr;
};

// Equity × percent / 100 of account money as a price distance for the
// position's volume, posting how it was worked out ("SL"/"Risk" or
// "TP"/"Gain"); nothing when the record lacks the tick value or size.
std::optional<double> equity_percent_distance(const Sizing& s, double percent, const char* what, const char* amount)
{
    const double money = s.equity * percent / 100;
    const auto distance = money_distance(money, s.info, s.volume);
    if (!distance) return std::nullopt;
    log_message(fmt::format("{} {}: Async {} Percent {}% (Equity {:.2f}) -> {} ${:.2f} -> Dist {:.5f}", ICON_INFO,
                            s.sym, what, amount_text(percent), s.equity, amount, money, *distance),
                s.host);
    return distance;
}

// The stop's risk distance from the setting, before any floor.
double risk_distance_for(const Sizing& s, const StopSetting& setting)
{
    double distance = 0;
    if (setting.mode == "pips") {
        distance = setting.value * s.pip;
    } else if (setting.mode == "atr") {
        distance = setting.value * s.atr;
    } else if (setting.mode == "percent") {
        if (const auto d = equity_percent_distance(s, setting.value, "SL", "Risk")) {
            distance = *d;
        } else {
            distance = std::fabs(s.open) * setting.value / 100;
            log_message(
                fmt::format("{} {}: Async SL Percent fallback to Price% -> Dist {:.5f}", ICON_WARNING, s.sym, distance),
                s.host);
        }
    } else {
        distance = cash_risk_distance(std::max(0.0, s.equity * setting.value / 100), s.pip, s.info, s.volume);
    }
    return distance > 0 ? distance : std::max(INITIAL_SL_PIPS_MIN * s.pip, INITIAL_SL_ATR_MULT * s.atr);
}

// The stop's risk distance before any floor. In the lot mode "risk" the lot
// was sized against a stop that does not depend on it, so the stop goes
// exactly there; otherwise the setting's distance for the position's volume.
double stop_risk_distance(const Sizing& s, const json& settings)
{
    const RiskSizing sizing = read_risk_sizing(settings);
    if (!sizing.risk_percent) return risk_distance_for(s, protective_stop_setting(settings, s.sym));
    const double distance = risk_stop_base(s.sym, settings, sizing, s.pip, s.atr);
    return distance > 0 ? distance : std::max(INITIAL_SL_PIPS_MIN * s.pip, INITIAL_SL_ATR_MULT * s.atr);
}

// The target distance from the setting, at least one ATR, two pips and the
// broker's minimum. R multiples count from the risk distance before the
// broker and volatility floors, so a widened stop does not stretch the target.
double target_distance_for(const Sizing& s, const EffectiveTakeProfit& setting, double risk_distance)
{
    double distance = 0;
    if (setting.mode == "pips")
        distance = setting.value * s.pip;
    else if (setting.mode == "percent")
        distance =
            equity_percent_distance(s, setting.value, "TP", "Gain").value_or(std::fabs(s.open) * setting.value / 100);
    else
        distance = risk_distance * setting.value;
    distance = std::max(distance, std::max(TP_ATR_FLOOR_MULT * s.atr, MIN_TP_PIPS_BASE * s.pip));
    return std::max(distance, broker_min_distance(record_or_zero(mt5::symbol_info(s.sym)), s.pip));
}

// Where the sizing placed the stop and target from the open price, and how
// the position ended up.
struct Protection {
    ProtectionOutcome outcome = ProtectionOutcome::Failed;
    double stop = 0;
    double target = 0;
};

// The stop and target worked out from the open price must also keep the
// broker's minimum distance from the current price, or the broker refuses
// them and the position stays unprotected: they move out to that distance.
// When the price has already crossed the stop, the risk the stop was meant
// to cap is spent, and a position of this bot is closed at the market
// instead; another program's position is left to its owner.
Protection place(const mt5::TradePosition& position, const Sizing& s, double stop, double target, double min_distance,
                 double step)
{
    std::optional<mt5::Tick> tick;
    {
        std::lock_guard lock(engine().mt5_lock);
        tick = mt5::symbol_info_tick(s.sym);
    }
    Protection p{ProtectionOutcome::Failed, stop, target};
    if (tick) {
        const double exit = exit_price(s.side, *tick);
        const auto clear_stop = stop_clear_of_price(s.side, stop, exit, min_distance, step);
        if (!clear_stop) {
            if (position.magic != MAGIC_NUMBER) return p;
            p.outcome = close_position_by_ticket(position.ticket) ? ProtectionOutcome::ClosedAtMarket
                                                                 : ProtectionOutcome::CloseFailed;
            return p;
        }
        p.stop = *clear_stop;
        p.target = target_clear_of_price(s.side, target, exit, min_distance, step);
    }
    bool modified = modify_position_sl_tp(position.ticket, s.sym, position.type, p.stop, p.target, true);
    if (!modified) {
        // Some brokers price a modification from the position's own side.
        sleep_seconds(RETRY_PAUSE_SECONDS);
        modified = modify_position_sl_tp(position.ticket, s.sym, position.type, p.stop, p.target, false);
    }
    p.outcome = modified ? ProtectionOutcome::Set : ProtectionOutcome::Failed;
    return p;
}

Protection protect(const mt5::TradePosition& position, double lot, const std::shared_ptr<BotHost>& host)
{
    Sizing s;
    s.sym = position.symbol;
    s.side = side_of(position.type);
    s.volume = position.volume > 0 ? position.volume : lot;
    s.open = position.price_open;
    {
        std::lock_guard lock(engine().mt5_lock);
        s.info = record_or_zero(mt5::symbol_info(s.sym));
        s.pip = get_pip_size(s.sym);
        const auto account = mt5::account_info();
        s.equity = account ? account->equity : 0;
    }
    s.host = host.get();
    const json settings = host && host->advanced_settings ? host->advanced_settings->snapshot() : json::object();
    s.atr = latest_atr(s.sym, mt5::TIMEFRAME_M15, PROTECTIVE_ATR_BARS);

    const double risk_distance = stop_risk_distance(s, settings);
    double min_distance = 0;
    double step = 0;
    {
        std::lock_guard lock(engine().mt5_lock);
        const mt5::SymbolInfo current = record_or_zero(mt5::symbol_info(s.sym));
        min_distance = broker_min_distance(current, s.pip);
        const double point = current.point > 0 ? current.point : s.pip;
        step = current.trade_tick_size > 0 ? current.trade_tick_size : point;
    }
    const double high_vol_floor = high_volatility_stop_floor(s.sym, s.atr);
    const double stop =
        stop_on_tick_grid(s.side, s.open, std::max({risk_distance, min_distance, high_vol_floor}), step);

    const double target_distance = target_distance_for(s, take_profit_from_tp_map(settings, s.sym), risk_distance);
    const double target = round_price(s.sym, in_favour(s.side, s.open, target_distance));
    const Protection p = place(position, s, stop, target, min_distance, step);
    if (p.outcome == ProtectionOutcome::Set) {
        mt5::TradePosition placed = position;
        placed.volume = s.volume;
        warn_once_if_stop_far(placed, p.stop, s.info, s.pip, s.equity, s.host);
    }
    return p;
}

// The feed line for how the protection of `position` ended.
std::string outcome_line(const mt5::TradePosition& position, const Protection& p)
{
    const std::string& sym = position.symbol;
    switch (p.outcome) {
        case ProtectionOutcome::Set:
            return fmt::format("{} {}: Protective SL set and TP attached at {:.5f} for ticket {}", ICON_INFO, sym,
                               p.target, position.ticket);
        case ProtectionOutcome::Failed:
            return fmt::format("{} {}: SL/TP modify failed for ticket {}", ICON_WARNING, sym, position.ticket);
        case ProtectionOutcome::ClosedAtMarket:
            return fmt::format("{} {}: Price already past the stop-loss {:.5f} of ticket {}; closed at the market",
                               ICON_WARNING, sym, p.stop, position.ticket);
        case ProtectionOutcome::CloseFailed:
            return fmt::format("{} {}: Price already past the stop-loss {:.5f} of ticket {}; closing it at the market "
                               "failed",
                               ICON_ERROR, sym, p.stop, position.ticket);
    }
    return {};
}

void apply(const std::string& requested_symbol, Side direction, double lot)
{
    const std::vector<mt5::TradePosition> positions = wait_for_positions(requested_symbol);
    if (positions.empty()) return;
    const mt5::TradePosition position = choose_position(positions, direction);
    const std::shared_ptr<BotHost> host = engine().app.get();
    const Protection p = protect(position, lot, host);
    if (host) log_message(outcome_line(position, p), host.get());
}

}  // namespace

void apply_equity_protective_sl(const std::string& symbol, Side direction, double lot)
{
    try {
        apply(symbol, direction, lot);
    } catch (...) {
        // The position keeps what it has; the next scan cycle attaches a stop.
    }
}

ProtectionResult protect_position(const mt5::TradePosition& position)
{
    try {
        const Protection p = protect(position, position.volume, engine().app.get());
        return {p.outcome, outcome_line(position, p)};
    } catch (...) {
        // The position keeps what it has; the next attempt tries again.
        return {ProtectionOutcome::Failed, outcome_line(position, Protection{})};
    }
}

void _apply_equity_protective_sl_async(const std::string& symbol, Side direction, double lot)
{
    try {
        engine().run_in_background([symbol, direction, lot] { apply_equity_protective_sl(symbol, direction, lot); });
    } catch (...) {
        // No executor (shutting down): the next scan cycle attaches a stop.
    }
}

}  // namespace velmora
