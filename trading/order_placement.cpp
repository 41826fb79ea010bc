#include "trading/order_placement.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/number_text.h"
#include "engine/settings_document.h"
#include "engine/sounds.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "trading/copy_trading.h"
#include "trading/order_risk.h"
#include "trading/presend_checks.h"
#include "trading/protective_stop.h"

namespace velmora {
namespace {

inline constexpr double JPY_STOP_FLOOR_PIPS = 8;

// What the checks under the lock found out about the symbol.
struct Market {
    mt5::SymbolInfo info;
    mt5::Tick tick;
};

// Terminal and symbol checks; each failure is logged and ends the order.
std::optional<Market> checked_market(const std::string& sym, const BotHost* host)
{
    const auto terminal = mt5::terminal_info();
    if (!terminal) {
        log_error(fmt::format("MT5 terminal not connected when trying to place order for {}", sym));
        return std::nullopt;
    }
    if (!terminal->connected) {
        log_error(fmt::format("MT5 terminal not connected to trade server for {}", sym));
        if (!host || !initialize_main_account(*host)) {
            log_error(fmt::format("Failed to reconnect MT5 for {}", sym));
            return std::nullopt;
        }
    }
    if (!terminal->trade_allowed) {
        log_error(fmt::format("Trading not allowed in MT5 terminal for {}", sym));
        return std::nullopt;
    }
    const auto info = mt5::symbol_info(sym);
    if (!info || !info->visible) {
        log_error(fmt::format("Symbol {} not found or not visible", sym));
        return std::nullopt;
    }
    if (info->trade_mode == mt5::SYMBOL_TRADE_MODE_DISABLED) {
        log_error(fmt::format("Trading disabled for symbol {}", sym));
        return std::nullopt;
    }
    const auto tick = mt5::symbol_info_tick(sym);
    if (!tick) {
        log_error(fmt::format("No tick data for {}", sym));
        return std::nullopt;
    }
    return Market{*info, *tick};
}

// The cash the order may lose, from the account's equity (0 without a record).
double order_cash_risk(const std::string& sym, const BotHost* host)
{
    const auto account = mt5::account_info();
    return cash_risk(sym, account ? account->equity : 0.0, stop_percent(host));
}

// The stop price for `risk_distance`, widened to the broker's minimum and
// the yen floor; nothing when it cannot be worked out or is not above 0.
std::optional<double> stop_loss_price(const std::string& sym, Side side, double entry, double risk_distance, double pip,
                                      const mt5::SymbolInfo& info)
{
    try {
        const double point = info.point > 0 ? info.point : pip;
        const double min_distance = broker_min_distance(info, point);
        const double step = info.trade_tick_size > 0 ? info.trade_tick_size : point;
        const bool yen = upper_text(sym).find("JPY") != std::string::npos;
        const double yen_floor = yen ? std::max(JPY_STOP_FLOOR_PIPS * pip, min_distance) : 0.0;
        const double distance = std::max({risk_distance, min_distance, yen_floor});
        const double stop = stop_on_tick_grid(side, entry, distance, step);
        if (stop > 0) return stop;
    } catch (const std::exception&) {
        // No valid stop: the order goes out without one and the protective stop sets it.
    }
    return std::nullopt;
}

bool filled(const std::optional<mt5::OrderResult>& result)
{
    return result && result->retcode == mt5::TRADE_RETCODE_DONE;
}

bool invalid_stops(const mt5::OrderResult& result)
{
    return result.comment.find("Invalid stops") != std::string::npos ||
           result.retcode == mt5::TRADE_RETCODE_INVALID_STOPS;
}

// The one retry a rejection may get; the retried result when it filled.
std::optional<mt5::OrderResult> retry(const mt5::OrderResult& first, mt5::TradeRequest request, const std::string& sym,
                                      Side direction, double lot, bool users_stop)
{
    const auto protect = [&] {
        if (!users_stop) _apply_equity_protective_sl_async(sym, direction, lot);
    };
    try {
        // Without the stop the user chose the order would be one they did not ask for.
        if (invalid_stops(first) && !users_stop) {
            request.sl.reset();
            request.tp.reset();
            auto result = mt5::order_send(request);
            if (!filled(result)) return std::nullopt;
            play_notification(EXEC_SOUND());
            protect();
            return result;
        }
        if (first.retcode == mt5::TRADE_RETCODE_REQUOTE) {
            const auto tick = mt5::symbol_info_tick(sym);
            if (!tick) return std::nullopt;
            request.price = entry_price(direction, *tick);
            auto result = mt5::order_send(request);
            if (!filled(result)) return std::nullopt;
            protect();
            return result;
        }
    } catch (const std::exception&) {
        // The retry is a second chance only; the first rejection is reported by the caller.
    }
    return std::nullopt;
}

std::optional<mt5::OrderResult> place_market_order(const std::string& sym, Side direction, double lot,
                                                   std::optional<double> tp, const std::string& comment,
                                                   std::optional<double> stop)
{
    log_info(fmt::format("Attempting to send {} order for {}, lot={}, tp={}", side_text(direction), sym,
                         amount_text(lot), tp ? price_text(*tp, price_digits(sym)) : "none"));
    if (tp && *tp == 0) tp.reset();  // a target of 0 is no target
    if (!presend_analysis_ok(sym, direction)) return std::nullopt;

    std::lock_guard lock(engine().mt5_lock);
    const std::shared_ptr<BotHost> host = engine().app.get();
    const auto market = checked_market(sym, host.get());
    if (!market) return std::nullopt;
    if (!presend_spread_ok(sym, market->tick)) return std::nullopt;

    const double entry = entry_price(direction, market->tick);
    const mt5::OrderFilling filling = get_filling_type(sym);
    const double cash = order_cash_risk(sym, host.get());
    const double pip = get_pip_size(sym);
    const mt5::SymbolInfo& info = market->info;

    std::optional<double> atr_exec;  // read once, and only when needed
    const auto exec_atr = [&] {
        if (!atr_exec) atr_exec = latest_atr(sym, mt5::TIMEFRAME_M5, 20);
        return *atr_exec;
    };
    double risk_distance = stop ? std::abs(entry - *stop) : cash_risk_distance(cash, pip, info, lot);
    if (!(risk_distance > 0)) risk_distance = std::max(FALLBACK_RISK_PIPS * pip, exec_atr());

    try {
        const auto account = mt5::account_info();
        log_message(fmt::format("{} {}: Risk sizing — balance={:.2f}, risk_cash={:.2f}, lot={:.2f}, "
                                "tick_val={:.5f}, tick_sz={:.5f}, pip_size={:.5f}, risk_dist={:.5f}",
                                ICON_INFO, sym, account ? account->balance : 0.0, cash, lot, info.trade_tick_value,
                                info.trade_tick_size, pip, risk_distance),
                    host.get());
    } catch (const std::exception&) {
        // The sizing line is diagnostic; the order does not depend on it.
    }
    if (!presend_reward_risk_ok(sym, direction, entry, tp, risk_distance, tp ? 0.0 : exec_atr()))
        return std::nullopt;

    mt5::TradeRequest request;
    request.action = mt5::TRADE_ACTION_DEAL;
    request.symbol = sym;
    request.volume = lot;
    request.type = order_type(direction);
    request.price = entry;
    request.deviation = DEVIATION;
    request.magic = MAGIC_NUMBER;
    request.comment = comment;
    request.type_time = mt5::ORDER_TIME_GTC;
    request.type_filling = filling;
    request.tp = tp;
    request.sl = stop ? std::optional(round_price(sym, *stop))
                      : stop_loss_price(sym, direction, entry, risk_distance, pip, info);

    const auto result = mt5::order_send(request);
    if (!result) {
        const mt5::LastError error = mt5::last_error();
        const std::string message = fmt::format("Order failed for {} - MT5 returned None. Last error: ({}, '{}')",
                                                sym, error.code, error.text);
        log_error(message);
        if (host) log_message(fmt::format("{} {}", ICON_ERROR, message), host.get());
        return std::nullopt;
    }
    if (result->retcode != mt5::TRADE_RETCODE_DONE) {
        const std::string message =
            fmt::format("Order failed for {} - Retcode: {}, Comment: {}", sym, result->retcode, result->comment);
        log_error(message);
        if (auto retried = retry(*result, request, sym, direction, lot, stop.has_value())) return retried;
        if (host) log_message(fmt::format("{} {}", ICON_ERROR, message), host.get());
        if (result->retcode == mt5::TRADE_RETCODE_MARKET_CLOSED) rest_closed_market(sym, market->tick.time);
        return result;
    }

    log_info(fmt::format("Order successful for {} - Ticket: {}", sym, result->order));
    play_notification(EXEC_SOUND());
    if (!stop) _apply_equity_protective_sl_async(sym, direction, lot);
    if (host) copy_order_to_accounts(*host, request, direction, *result);
    return result;
}

}  // namespace

std::optional<mt5::OrderResult> send_order(const std::string& sym, Side direction, double lot, std::optional<double> tp,
                                           const std::string& comment, std::optional<double> stop)
{
    try {
        return place_market_order(sym, direction, lot, tp, comment, stop);
    } catch (const std::exception& e) {
        log_error(fmt::format("Order error for {}: {}", sym, e.what()));
        return std::nullopt;
    }
}

}  // namespace velmora
