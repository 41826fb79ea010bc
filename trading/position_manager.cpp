#include "trading/position_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "engine/candles.h"
#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/number_text.h"
#include "engine/settings_document.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "trading/order_risk.h"
#include "trading/position_actions.h"
#include "signals/liquidity_pa.h"

namespace velmora {
namespace {

struct PartialLevel {
    double r_multiple;  // of the initial risk
    double fraction;    // of the initial volume
};

constexpr std::array<PartialLevel, 2> PARTIAL_TP_LEVELS_DEFAULT{{{1.0, 0.25}, {2.0, 0.25}}};
constexpr std::array<PartialLevel, 2> PARTIAL_TP_LEVELS_HVOL{{{1.2, 0.20}, {2.0, 0.20}}};
constexpr std::array<PartialLevel, 2> PARTIAL_TP_LEVELS_SCALP{{{0.7, 0.20}, {1.0, 0.20}}};
constexpr bool SCALPING_MODE = false;

constexpr double BE_PROFIT_PIPS_MIN = 8;
constexpr double BE_PROFIT_ATR_MULT = 0.5;
constexpr double BE_BUFFER_PIPS = 3;
constexpr double TRAIL_START_R_MULT = 1.5;
constexpr double TRAILING_STOP_FACTOR = 1.0;
constexpr double FORCED_EXIT_R_MULT = 0.8;
constexpr double STRONG_PRESSURE_SCORE = 0.85;
// A stop closer than this to the open price protects nothing and counts as none.
constexpr double UNSET_STOP_PIPS = 0.5;
constexpr double DEFAULT_VOLUME_MIN = 0.01;
constexpr int M5_BARS = 20;
constexpr int M1_BARS = 60;

using Levels = std::span<const PartialLevel>;

// High-volatility levels go by the exact upper-cased name.
Levels partial_levels(const std::string& symbol)
{
    if (listed_high_volatility(upper_text(symbol))) return PARTIAL_TP_LEVELS_HVOL;
    if (SCALPING_MODE) return PARTIAL_TP_LEVELS_SCALP;
    return PARTIAL_TP_LEVELS_DEFAULT;
}

// Prices sit on a decimal grid that binary doubles miss by a hair: a move of
// 1.1008 − 1.1 must count as the 8 pips it is. A millionth of a pip is far
// below any real price step.
bool reached(double move, double threshold, double pip)
{
    return move >= threshold - std::fabs(pip) * 1e-6;
}

// What one pass knows about one position.
struct Managed {
    const mt5::TradePosition& p;
    BotHost* host;
    Side side;
    double pip;
    double atr;
    double risk;     // initial risk distance
    double current;  // where the position would close: bid for a buy, ask for a sell
    double move;     // in the position's favour; negative when it runs against it

    // Whether `sl` protects more than the stop the position had when the pass read it.
    bool improves(double sl) const { return p.sl == 0 || sign(side) * (sl - p.sl) > 0; }
    bool set_stop(double sl) const { return modify_position_sl_tp(p.ticket, p.symbol, p.type, sl, std::nullopt, true); }
};

bool present(const SeriesPtr& s)
{
    return s && !s->empty();
}

// Strong pressure against the position on the recent M1 and M5 bars (each
// standing in for the other when missing): a high score for the opposite
// side, or a sweep or structure break that way.
bool strong_opposite_pressure(const Managed& m, const SeriesPtr& m1, const SeriesPtr& m5)
{
    if (!present(m1) && !present(m5)) return false;
    const CandleSeries& s1 = present(m1) ? *m1 : *m5;
    const CandleSeries& s5 = present(m5) ? *m5 : *m1;
    const LiquidityPaScore r = compute_liquidity_pa_score(m.p.symbol, s1, s5);
    const Side against = opposite(m.side);
    if (r.of(against) >= STRONG_PRESSURE_SCORE) return true;
    if (!r.flags) return false;
    return r.flags->sweep(against) || r.flags->bos(against);
}

// Closes a position that ran most of its risk against it, lost at least the
// allowed cash and meets strong opposite pressure, then locks the symbol
// against re-entry in the same direction for a while. True when it closed.
bool force_exit(const Managed& m, TrailState& st, double max_loss, const SeriesPtr& m1, const SeriesPtr& m5)
{
    const double loss = m.p.profit < 0 ? -m.p.profit : 0.0;
    if (st.forced_exit_done || !reached(-m.move, m.risk * FORCED_EXIT_R_MULT, m.pip) || loss < max_loss) return false;
    if (!strong_opposite_pressure(m, m1, m5) || !close_position_by_ticket(m.p.ticket)) return false;

    log_message(fmt::format("{} {}: Forced exit on strong opposite LIQ/PA + adverse move (>={:.2f}R) for ticket {}",
                            ICON_WARNING, m.p.symbol, FORCED_EXIT_R_MULT, m.p.ticket),
                m.host);
    try {
        const ReentryLock lock{m.side, now() + std::chrono::minutes(REENTRY_COOLDOWN_MIN), m.current, m.risk};
        engine().reentry_locks.with([&](auto& locks) { locks[m.p.symbol] = lock; });
        log_message(fmt::format("{} {}: Re-entry cooldown set ({} {}m)", ICON_INFO, m.p.symbol, side_label(m.side),
                                REENTRY_COOLDOWN_MIN),
                    m.host);
    } catch (const std::exception&) {
        // The position is closed either way; the lock only delays a new entry.
    }
    st.forced_exit_done = true;
    return true;
}

// A position without a stop, or with one at its open price, gets one at its
// initial risk (at least the broker's minimum), outward onto the tick grid,
// and at least the broker's minimum from the current price, which the broker
// checks it against. Once the price has passed it, the missing-stop guard
// closes the position instead.
void attach_protective_stop(const Managed& m, TrailState& st, const mt5::SymbolInfo& info)
{
    if (m.p.sl != 0 && std::fabs(m.p.sl - m.p.price_open) >= UNSET_STOP_PIPS * m.pip) return;
    const double point = info.point > 0 ? info.point : m.pip;
    const double step = info.trade_tick_size > 0 ? info.trade_tick_size : point;
    const double min_distance = broker_min_distance(info, m.pip);
    const auto sl = stop_clear_of_price(
        m.side, stop_on_tick_grid(m.side, m.p.price_open, std::max(m.risk, min_distance), step), m.current,
        min_distance, step);
    if (!sl || !m.set_stop(*sl)) return;
    log_message(
        fmt::format("{} {}: Protective SL set at {:.5f} for ticket {}", ICON_INFO, m.p.symbol, *sl, m.p.ticket),
        m.host);
    st.last_sl = *sl;
}

// Once the trade is a few pips or half an ATR in profit, the stop goes just
// beyond the open price.
void move_to_break_even(const Managed& m, TrailState& st)
{
    const double trigger = std::max(BE_PROFIT_PIPS_MIN * m.pip, BE_PROFIT_ATR_MULT * m.atr);
    if (st.breakeven_done || !reached(m.move, trigger, m.pip)) return;
    const double sl = round_price(m.p.symbol, in_favour(m.side, m.p.price_open, BE_BUFFER_PIPS * m.pip));
    // Not improving (a tighter stop is already there): nothing is recorded,
    // so the test runs again next pass.
    if (!m.improves(sl) || !m.set_stop(sl)) return;
    log_message(fmt::format("{} {}: Breakeven set at {:.5f} for ticket {}", ICON_SUCCESS, m.p.symbol, sl, m.p.ticket),
                m.host);
    st.breakeven_done = true;
    st.last_sl = sl;
}

// Each level reached and not yet done closes its fraction of the initial
// volume; a position already at the minimum volume has nothing to give and
// the level is marked done. A failed close is tried again next pass.
void take_partial_profits(const Managed& m, TrailState& st, Levels levels, double volume_min)
{
    for (std::size_t idx = 0; idx < levels.size(); ++idx) {
        const PartialLevel& level = levels[idx];
        if (st.partials_done.contains(idx) || !reached(m.move, m.risk * level.r_multiple, m.pip)) continue;
        const double to_close = std::min(m.p.volume, st.initial_volume.value_or(m.p.volume) * level.fraction);
        if (m.p.volume <= volume_min) {
            log_info(fmt::format("Skipping partial level {} for {}: remaining volume at min {}", idx, m.p.symbol,
                                 amount_text(m.p.volume)));
            st.partials_done.insert(idx);
        } else if (to_close > 0 && partial_close_position(m.p.ticket, to_close)) {
            log_message(fmt::format("{} {}: Partial TP ({}% @ {:.2f}R) executed for ticket {}", ICON_SUCCESS,
                                    m.p.symbol, static_cast<int>(level.fraction * 100), level.r_multiple, m.p.ticket),
                        m.host);
            st.partials_done.insert(idx);
        }
    }
}

// Past 1.5 R the stop follows price one ATR behind, never backwards.
void trail_stop(const Managed& m, TrailState& st)
{
    if (!reached(m.move, m.risk * TRAIL_START_R_MULT, m.pip) || !(m.atr > 0)) return;
    const double sl = round_price(m.p.symbol, in_favour(m.side, m.current, -m.atr * TRAILING_STOP_FACTOR));
    if (!m.improves(sl) || (st.last_sl && *st.last_sl == sl) || !m.set_stop(sl)) return;
    log_message(fmt::format("{} {}: Trailing SL moved to {:.5f} for ticket {}", ICON_INFO, m.p.symbol, sl, m.p.ticket),
                m.host);
    st.last_sl = sl;
}

void manage_position(Engine& e, const mt5::TradePosition& p, const std::shared_ptr<BotHost>& host)
{
    const Levels levels = partial_levels(p.symbol);
    const SeriesPtr m5 = get_candles(p.symbol, mt5::TIMEFRAME_M5, M5_BARS);
    const SeriesPtr m1 = get_candles(p.symbol, mt5::TIMEFRAME_M1, M1_BARS);
    const double atr = latest_atr(p.symbol, mt5::TIMEFRAME_M5, M5_BARS);
    const double pip = get_pip_size(p.symbol);

    const auto known = e._trail_state.find(p.ticket);
    TrailState st = known != e._trail_state.end() ? known->second : TrailState{};
    if (!st.initial_volume) st.initial_volume = p.volume;

    // The initial risk is the distance at which the volume first seen loses
    // the allowed share of equity. Measured on the current volume it would
    // grow with every partial close and push the later levels, the trailing
    // start and the forced-exit threshold away from where the trade began.
    const auto account = mt5::account_info();
    const double equity = account ? account->equity : 0.0;
    const double percent = stop_percent(host.get());
    const mt5::SymbolInfo info = record_or_zero(mt5::symbol_info(p.symbol));
    double risk = cash_risk_distance(std::max(0.0, equity * percent / 100), pip, info, *st.initial_volume);
    if (!(risk > 0)) risk = std::max(INITIAL_SL_PIPS_MIN * pip, INITIAL_SL_ATR_MULT * atr);

    const auto tick = mt5::symbol_info_tick(p.symbol);
    if (!tick) return;
    const Side side = side_of(p.type);
    const double current = exit_price(side, *tick);
    const Managed m{p, host.get(), side, pip, atr, risk, current, sign(side) * (current - p.price_open)};

    if (force_exit(m, st, equity * percent / 100, m1, m5)) {
        e._trail_state[p.ticket] = st;
        return;
    }
    attach_protective_stop(m, st, info);
    move_to_break_even(m, st);
    take_partial_profits(m, st, levels, info.volume_min > 0 ? info.volume_min : DEFAULT_VOLUME_MIN);
    trail_stop(m, st);
    e._trail_state[p.ticket] = st;
}

}  // namespace

void manage_open_positions()
{
    try {
        Engine& e = engine();
        std::unique_lock pass(e.manage_positions_lock, std::try_to_lock);
        if (!pass.owns_lock()) return;
        // One guard for the whole pass: a failure leaves the remaining
        // positions to the next pass.
        try {
            const std::shared_ptr<BotHost> host = e.app.get();
            const auto positions = mt5::positions_get();
            if (!positions) return;
            for (const mt5::TradePosition& p : *positions)
                if (!e.market_rest.resting(p.symbol)) manage_position(e, p, host);
        } catch (const std::exception& ex) {
            log_error(fmt::format("manage_open_positions failed: {}", ex.what()));
        } catch (...) {
            log_error("manage_open_positions failed: unknown error");
        }
    } catch (...) {
        // No engine, or the log itself failed: nothing is left to report to.
    }
}

}  // namespace velmora
