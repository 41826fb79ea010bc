#include "bot/scan/admission.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/local_time.h"
#include "bot/scan/admission_gates.h"
#include "bot/scan/admission_tunables.h"
#include "engine/settings_document.h"
#include "engine/mt5.h"

namespace velmora {

std::string Candidate::DIRECTION() const
{
    return side_label(direction);
}

double direction_score(const LiquidityPaScore& scores, Side direction)
{
    return scores.of(direction);
}

LiquidityPaScore liquidity_pa_of(const ScanContext& ctx)
{
    return compute_liquidity_pa_score(ctx.symbol, view_of(ctx.m1), view_of(ctx.m5));
}

bool stacked_momentum(const ScanContext& ctx, Side direction)
{
    return _stacked_momentum_ok(view_of(ctx.m1), view_of(ctx.m5), view_of(ctx.m15), direction);
}

namespace {

// Turns a trade the way the H1 trend, the M5 EMA-200 and either stacked
// momentum or a high confidence all agree on, when the LIQ-PA score backs it.
void reconcile_direction(Candidate& c)
{
    const LiquidityPaScore scores = liquidity_pa_of(c.ctx);
    const auto forced = [&](Side d) {
        return c.ctx.h1_trend == d && c.ctx.m5_ema200_direction == d && direction_score(scores, d) >= 0.55 &&
               (stacked_momentum(c.ctx, d) || c.best.confidence >= 0.85);
    };
    if (forced(Side::Buy)) {
        if (c.direction != Side::Buy) {
            c.direction = Side::Buy;
            log_message(fmt::format("{} {}: Directional reconciliation — forcing BUY (H1+M5 EMA-200 + momentum/LIQ-PA)",
                                    ICON_INFO, c.symbol()),
                        &c.host);
        }
    } else if (forced(Side::Sell) && c.direction != Side::Sell) {
        c.direction = Side::Sell;
        log_message(fmt::format("{} {}: Directional reconciliation — forcing SELL (H1+M5 EMA-200 + momentum/LIQ-PA)",
                                ICON_INFO, c.symbol()),
                    &c.host);
    }
}

// Only the plain "buy" and "sell" filters act here; "long" and "short" are
// applied when the orders are built.
bool direction_filter_allows(const Candidate& c)
{
    const auto doc = c.host.advanced_settings;  // an absent document filters nothing
    const std::string filter = doc ? read_limits(*doc).direction_filter : AdvancedLimits{}.direction_filter;
    const std::optional<Side> only = parse_side(filter);
    if (only && *only != c.direction) {
        log_message(fmt::format("{} {}: Skipping due to direction filter '{}'", ICON_INFO, c.symbol(), filter),
                    &c.host);
        return false;
    }
    return true;
}

// A symbol with any position open, opened by the program or by hand, gets no
// new burst until that position is closed.
bool no_open_position(const Candidate& c)
{
    const auto positions = mt5::positions_get(c.symbol());
    if (!positions) throw std::runtime_error(fmt::format("positions_get failed for {}", c.symbol()));
    const mt5::PositionType same = position_type(c.direction);
    const auto any_of_type = [&](bool want_same) {
        return std::any_of(positions->begin(), positions->end(),
                           [&](const mt5::TradePosition& p) { return (p.type == same) == want_same; });
    };
    if (BLOCK_OPPOSITE_POSITIONS && any_of_type(false)) {
        log_message(
            fmt::format("{} {}: Opposite position active — blocking {}", ICON_WARNING, c.symbol(), c.DIRECTION()),
            &c.host);
        return false;
    }
    if (STRICT_SINGLE_DIRECTION && any_of_type(true)) {
        log_message(fmt::format("{} {}: Existing {} position active - blocking duplicate", ICON_WARNING, c.symbol(),
                                c.DIRECTION()),
                    &c.host);
        return false;
    }
    return true;
}

// Expired entries are left in place; the next order burst overwrites them.
bool cooldown_over(const Candidate& c)
{
    const auto until = engine().symbol_order_block_until.with([&](const auto& map) -> std::optional<TimePoint> {
        const auto it = map.find(c.symbol());
        if (it == map.end()) return std::nullopt;
        return it->second;
    });
    if (until && now() < *until) {
        log_message(fmt::format("{} {}: Symbol cooldown active - skipping", ICON_WARNING, c.symbol()), &c.host);
        return false;
    }
    return true;
}

bool tick_available(Candidate& c)
{
    c.tick = mt5::symbol_info_tick(c.symbol());
    if (!c.tick) {
        log_message(fmt::format("{} {}: No tick data", ICON_ERROR, c.symbol()), &c.host);
        return false;
    }
    return true;
}

// A lock for the trade's own direction blocks until it runs out and is then
// removed; a lock for the other direction is left alone.
bool reentry_allowed(const Candidate& c)
{
    const TimePoint at = now();
    const auto blocked_until = engine().reentry_locks.with([&](auto& locks) -> std::optional<TimePoint> {
        const auto it = locks.find(c.symbol());
        if (it == locks.end() || it->second.direction != c.direction) return std::nullopt;
        if (at < it->second.until) return it->second.until;
        locks.erase(it);
        return std::nullopt;
    });
    if (blocked_until) {
        log_message(fmt::format("{} {}: Re-entry cooldown active ({}) until {}", ICON_WARNING, c.symbol(),
                                c.DIRECTION(), format_local(*blocked_until, "%H:%M:%S")),
                    &c.host);
        return false;
    }
    return true;
}

}  // namespace

std::optional<Admission> admit_entry(ScanContext& ctx, BotHost& host)
{
    if (!ctx.best) throw std::logic_error("admit_entry needs a best signal");
    Signal& best = *ctx.best;
    const Side signal_direction = best.direction ? *best.direction : direction_of_strategy(best.strategy);
    Candidate c{ctx, host, best, signal_direction, std::nullopt, 0};

    try {
        reconcile_direction(c);
    } catch (const std::exception&) {
        // The direction stays as the signal gave it.
    }

    log_message(fmt::format("{} {}: Direction audit — strategy: {}, dominant: {}, final: {}", ICON_INFO, c.symbol(),
                            best.strategy, side_text(ctx.dominant_trend), side_text(c.direction)),
                &host);

    try {
        if (!direction_filter_allows(c)) return std::nullopt;
    } catch (const std::exception&) {
        // An unreadable filter filters nothing.
    }

    if (!no_open_position(c)) return std::nullopt;
    if (!cooldown_over(c)) return std::nullopt;
    if (!tick_available(c)) return std::nullopt;

    try {
        if (!reentry_allowed(c)) return std::nullopt;
    } catch (const std::exception&) {
        // An unreadable lock does not hold the entry back.
    }

    if (!pass_structure_gates(c)) return std::nullopt;
    if (!pass_confluence_gate(c)) return std::nullopt;
    if (IMMEDIATE_PROFIT_GATE_ENABLED && !pass_immediate_profit_gate(c)) return std::nullopt;
    if (!pass_portfolio_gate(c)) return std::nullopt;

    log_message(fmt::format("{} {}: Pre-order gates passed — preparing to send orders", ICON_INFO, c.symbol()), &host);

    if (engine().initial_scan_phase) {
        log_message(fmt::format("{} {}: Initial scan phase — skipping order send", ICON_INFO, c.symbol()), &host);
        return std::nullopt;
    }
    return Admission{c.direction, *c.tick, c.confluence_score, c.direction != signal_direction};
}

}  // namespace velmora
