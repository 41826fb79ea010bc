#include "bot/scan/order_burst.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "engine/number_text.h"
#include "engine/risk_settings.h"
#include "engine/settings_document.h"
#include "engine/symbol_settings.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "bot/scan/burst_order.h"
#include "engine/mt5.h"
#include "trading/order_placement.h"
#include "trading/order_risk.h"
#include "trading/protective_stop.h"
#include "trading/risk_lot.h"
#include "signals/entry_gates.h"
#include "signals/series_view.h"

namespace velmora {
namespace {

inline constexpr int DEFAULT_OPEN_TRADES_LIMIT = 10;
inline constexpr double ORDER_PAUSE = 0.1;  // seconds between the orders of a burst
inline constexpr std::size_t COMMENT_STRATEGY_CHARS = 28;

struct Burst {
    const ScanContext& ctx;
    const Admission& admission;
    const SymbolTurn& turn;
    nlohmann::json settings;
    AdvancedLimits limits;

    const std::string& symbol() const { return turn.symbol; }
    BotHost& host() const { return turn.host; }
    void post(const std::string& message) const { log_message(message, &turn.host); }
};

// The account limits; false when one of them skips the symbol. An error
// ends these checks and leaves the open-trades limit at its default.
bool within_account_limits(const Burst& b, long& open_trades_limit)
{
    open_trades_limit = DEFAULT_OPEN_TRADES_LIMIT;
    try {
        const AdvancedLimits& l = b.limits;
        const Side direction = b.admission.direction;
        if ((l.direction_filter == "long" && direction != Side::Buy) ||
            (l.direction_filter == "short" && direction != Side::Sell)) {
            b.post(fmt::format("{} {}: Direction {} blocked by global filter ({})", ICON_WARNING, b.symbol(),
                               side_text(direction), l.direction_filter));
            return false;
        }
        if (l.min_symbol_price > 0 && b.ctx.current_price < l.min_symbol_price) {
            b.post(fmt::format("{} {}: Price {} < min {}", ICON_WARNING, b.symbol(),
                               price_text(b.ctx.current_price, price_digits(b.symbol())), amount_text(l.min_symbol_price)));
            return false;
        }
        if (l.min_symbol_volume > 0) {
            const mt5::Tick& tick = b.admission.tick;
            const bool whole = tick.volume != 0;
            const double volume = whole ? static_cast<double>(tick.volume) : tick.volume_real;
            if (volume < static_cast<double>(l.min_symbol_volume)) {
                const std::string shown = whole ? std::to_string(tick.volume) : amount_text(tick.volume_real);
                b.post(fmt::format("{} {}: Volume {} < min {}", ICON_WARNING, b.symbol(), shown, l.min_symbol_volume));
                return false;
            }
        }
        if (const auto account = mt5::account_info(); account && account->equity > 0) {
            const double used = account->margin / account->equity * 100;
            if (used >= l.max_allocated_equity_percent) {
                b.post(fmt::format("{} {}: Max allocated equity {}% reached ({:.1f}%)", ICON_WARNING, b.symbol(),
                                   amount_text(l.max_allocated_equity_percent), used));
                return false;
            }
        }
        open_trades_limit = l.max_open_trades;
    } catch (const std::exception&) {
        open_trades_limit = DEFAULT_OPEN_TRADES_LIMIT;
    }
    return true;
}

// The open-trades limit, checked once per burst; a terminal that cannot list
// the open positions skips the burst rather than risk passing the limit.
bool below_open_trades_limit(const Burst& b, long limit)
{
    const auto positions = mt5::positions_get();
    if (!positions) {
        b.post(fmt::format("{} {}: Open positions unavailable — skipping order send", ICON_WARNING, b.symbol()));
        return false;
    }
    if (static_cast<long>(positions->size()) >= limit) {
        b.post(fmt::format("{} {}: Max open trades {} reached", ICON_WARNING, b.symbol(), limit));
        return false;
    }
    return true;
}

// The cooldown after a fill: the setting's seconds, 60 when it is absent and
// ORDER_COOLDOWN_SEC when it is not a number.
long cooldown_seconds(const nlohmann::json& settings)
{
    const auto limits = settings.find("limits");
    if (limits == settings.end() || !limits->is_object()) return AdvancedLimits{}.cooldown_per_symbol_seconds;
    const auto value = limits->find("cooldown_per_symbol_seconds");
    if (value == limits->end()) return AdvancedLimits{}.cooldown_per_symbol_seconds;
    if (!value->is_number()) return ORDER_COOLDOWN_SEC;
    return static_cast<long>(value->get<double>());
}

// The strategy text cut to its first 28 characters (never inside a
// multi-byte character), a blank and the order's number.
std::string order_comment(const std::string& strategy, int index)
{
    std::size_t end = 0;
    for (std::size_t chars = 0; end < strategy.size() && chars < COMMENT_STRATEGY_CHARS; ++chars) {
        ++end;
        while (end < strategy.size() && (static_cast<unsigned char>(strategy[end]) & 0xC0) == 0x80) ++end;
    }
    return fmt::format("{} {}", strategy.substr(0, end), index);
}

double swing_range(const ScanContext& ctx)
{
    if (!ctx.m15 || ctx.m15->empty()) return 0;
    const std::size_t n = std::min<std::size_t>(SWING_RANGE_LOOKBACK, ctx.m15->size());
    const auto high = ctx.m15->high.end() - static_cast<std::ptrdiff_t>(n);
    const auto low = ctx.m15->low.end() - static_cast<std::ptrdiff_t>(n);
    return *std::max_element(high, ctx.m15->high.end()) - *std::min_element(low, ctx.m15->low.end());
}

// After a fill: the day's count, the symbol's cooldown, a target on the new
// position when it has none, and the protective stop on this thread.
void record_fill(const Burst& b, double lot, double tp_price)
{
    Engine& e = engine();
    {
        std::lock_guard lock(e.daily_trade_lock);
        ++e.daily_trade_count[b.turn.today][b.symbol()];
    }
    const TimePoint until = now() + std::chrono::seconds(cooldown_seconds(b.settings));
    e.symbol_order_block_until.with([&](auto& map) { map[b.symbol()] = until; });
    try {
        std::optional<mt5::TradePosition> newest;
        {
            std::lock_guard lock(e.mt5_lock);
            const auto positions = mt5::positions_get(b.symbol());
            const auto wanted = position_type(b.admission.direction);
            for (const auto& p : positions.value_or(std::vector<mt5::TradePosition>{}))
                if (p.type == wanted && (!newest || p.time >= newest->time)) newest = p;
            if (newest && newest->tp == 0) {
                mt5::TradeRequest request;
                request.action = mt5::TRADE_ACTION_SLTP;
                request.position = newest->ticket;
                request.tp = tp_price;
                mt5::order_send(request);
            }
        }
        if (newest) apply_equity_protective_sl(b.symbol(), b.admission.direction, lot);
    } catch (const std::exception&) {
        // The order is filled and counted; a failed target or stop here is set by
        // the protective stop that the order placement started, or by the manager.
    }
}

struct OrderLot {
    double lot;
    double cash_risk;  // what the order may lose at its stop
};

// The host's lot made valid for the symbol, or in the lot mode "risk" the lot
// that loses the asked share of equity at the stop; nothing, with the line
// that says why, when the order cannot be sent.
std::optional<OrderLot> order_lot(const Burst& b, int index, double equity, const std::optional<mt5::SymbolInfo>& info)
{
    const std::string& symbol = b.symbol();
    const RiskSizing sizing = read_risk_sizing(b.settings);
    // A refusal holds while the settings and the market do: said at most once
    // every 10 s per symbol, not on every cycle.
    const auto skip = [&](const std::string& why) -> std::optional<OrderLot> {
        log_message(fmt::format("{} {}: Skipping order #{} — {}", ICON_WARNING, symbol, index, why), &b.host(),
                    "risk_lot", symbol);
        return std::nullopt;
    };
    if (!sizing.problem.empty()) return skip(sizing.problem);
    if (sizing.risk_percent) {
        const RiskLot risk = size_risk_lot(symbol, b.settings, sizing, record_or_zero(info), equity);
        if (!risk.refusal.empty()) return skip(risk.refusal);
        b.post(fmt::format("{} {}: Risk {}% (Equity {:.2f}) -> Stop {:.5f} -> Lot {} (loses ${:.2f} at the stop)",
                           ICON_INFO, symbol, event_float_text(*sizing.risk_percent), equity, risk.stop_distance,
                           event_float_text(risk.lot), risk.loss_at_stop));
        return OrderLot{risk.lot, risk.loss_at_stop};
    }
    const double base = engine().base_lot_size;
    const double lot = burst_lot(base, info);
    if (!(lot > 0)) {
        b.post(fmt::format("{} {}: Skipping order #{} due to invalid volume (base {:.4f})", ICON_WARNING, symbol, index,
                           base));
        return std::nullopt;
    }
    return OrderLot{lot, cash_risk(symbol, equity, b.limits.stop_percent)};
}

void send_one(const Burst& b, int index, int count, bool burst_mode)
{
    const std::string& symbol = b.symbol();
    const Side direction = b.admission.direction;
    const std::string upper = side_label(direction);
    const auto account = mt5::account_info();
    const double equity = account ? account->equity : 0.0;
    const auto info = mt5::symbol_info(symbol);
    const auto sized = order_lot(b, index, equity, info);
    if (!sized) return;
    const auto [lot, cash] = *sized;
    const double atr = b.ctx.m15 ? last_atr_value(*b.ctx.m15) : 0.0;
    const double entry = entry_price(direction, b.admission.tick);
    const BurstOrderContext order{symbol, direction, index, count, atr, equity, lot, entry, info, b.settings, b.host()};
    std::optional<TakeProfitPlan> plan = plan_take_profit(order, cash);
    if (ENFORCE_MIN_EXPECTED_PROFIT) plan = check_expected_profit(order, *plan, swing_range(b.ctx), burst_mode);
    if (!plan) return;

    const std::string& strategy = b.ctx.best->strategy;
    b.post(fmt::format("{} {}: {} #{} | Entry: {:.5f}, TP: {:.5f}, Lot: {:.2f} | Strategy: {} | Confidence: {:.2f} | "
                       "Confluence: {:.2f}",
                       ICON_TRADE, symbol, upper, index, plan->entry, plan->price, lot, strategy,
                       b.ctx.best->confidence, b.admission.confluence_score));
    const auto result = send_order(symbol, direction, lot, plan->price, order_comment(strategy, index));
    if (!result) {
        b.post(fmt::format("{} {}: Order {} failed - check logs for details", ICON_ERROR, symbol, index));
    } else if (result->retcode != mt5::TRADE_RETCODE_DONE) {
        b.post(fmt::format("{} {}: Order {} failed - Retcode: {}", ICON_ERROR, symbol, index, result->retcode));
    } else {
        b.host().entry_filled(result->deal, b.admission.direction_changed);
        record_fill(b, lot, plan->price);
        b.post(fmt::format("{} {}: {} order {} executed, Ticket: {}", ICON_SUCCESS, symbol, upper, index,
                           result->deal));
    }
}

}  // namespace

bool run_order_burst(const ScanContext& ctx, const Admission& admission, const SymbolTurn& turn)
{
    std::lock_guard lock(engine().order_lock);
    const auto doc = turn.host.advanced_settings;
    Burst b{ctx, admission, turn, doc ? doc->snapshot() : nlohmann::json::object(), {}};
    b.limits = read_limits(b.settings);

    long open_trades_limit = DEFAULT_OPEN_TRADES_LIMIT;
    if (!within_account_limits(b, open_trades_limit)) return false;
    if (!below_open_trades_limit(b, open_trades_limit)) return false;

    const BurstSize size = effective_orders(b.settings, b.symbol(), turn.trades_per_order);
    const int n = size.orders;
    if (size.clamped())
        b.post(fmt::format("{} {}: Burst size {} from {} is outside {} to {} — sending {}", ICON_WARNING, b.symbol(),
                           size.asked, size.source, MIN_ORDERS_PER_BURST, MAX_ORDERS_PER_BURST, n));
    const std::string upper = side_label(admission.direction);
    b.post(fmt::format("{} {}: Sending {} {} order{} — respecting dropdown", ICON_INFO, b.symbol(), n, upper,
                       n > 1 ? "s" : ""));
    const bool burst_mode = ctx.m1 && ctx.m5 && ctx.m15 &&
                            _stacked_momentum_ok(*ctx.m1, *ctx.m5, *ctx.m15, admission.direction);
    if (burst_mode)
        b.post(fmt::format("{} {}: Burst mode active — stacked momentum on M1/M5/M15", ICON_INFO, b.symbol()));

    for (int i = 1; i <= n; ++i) {
        // A stop (the user's, a signal's, a logout's) ends the burst before its next order.
        if (!engine().running) {
            b.post(fmt::format("{} {}: Bot stopping — {} of {} orders not sent", ICON_WARNING, b.symbol(), n - i + 1, n));
            break;
        }
        // A market that closed under the burst rests; its other orders would only be refused.
        if (engine().market_rest.resting(b.symbol())) break;
        send_one(b, i, n, burst_mode);
        sleep_seconds(ORDER_PAUSE);
    }
    return true;
}

}  // namespace velmora
