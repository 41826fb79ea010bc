// Structure checks between the tick and the confluence: short averages,
// breaks of structure, the last M1 bars and a retest for countertrend trades.
#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "bot/scan/admission_gates.h"
#include "engine/tunables.h"
#include "signals/market_structure.h"
#include "signals/moving_averages.h"
#include "signals/retest.h"

namespace velmora {
namespace {

constexpr int BOS_PIVOT_WINDOW = 3;

double last_ema(const SeriesView& s, int span)
{
    if (s.empty()) throw std::out_of_range("no bars for the short averages");
    return ema_adjusted(s.close, span).back();
}

// Fast above slow for a buy (below for a sell) on M5 or on M15.
bool short_averages_aligned(const ScanContext& ctx, Side side)
{
    const auto aligned_on = [side](const SeriesView& s) {
        const double fast = last_ema(s, SCALP_EMA_FAST);
        const double slow = last_ema(s, SCALP_EMA_SLOW);
        return sign(side) * (fast - slow) > 0;
    };
    const bool m5 = aligned_on(view_of(ctx.m5));
    const bool m15 = aligned_on(view_of(ctx.m15));
    return m5 || m15;
}

// Neither of the last two M1 bars closed the trade's way.
bool last_m1_bars_contradict(const SeriesView& m1, Side side)
{
    if (m1.size() < 2) throw std::out_of_range("fewer than two M1 bars");
    const auto with_trade = [&](std::size_t i) { return sign(side) * (m1.close[i] - m1.open[i]) > 0; };
    return !with_trade(m1.last()) && !with_trade(m1.last() - 1);
}

bool high_volatility_class(const std::string& symbol)
{
    const std::string kind = classify_instrument(symbol);
    return kind == "index" || kind == "crypto" || kind == "commodity";
}

bool run_structure_gates(const Candidate& c)
{
    const Side side = c.direction;
    const SeriesView m1 = view_of(c.ctx.m1);
    const SeriesView m5 = view_of(c.ctx.m5);

    {
        const bool aligned = short_averages_aligned(c.ctx, side);
        if (!aligned) {
            const double score = direction_score(liquidity_pa_of(c.ctx), c.direction);
            if (!ema_alignment_gate(c, aligned, score, stacked_momentum(c.ctx, c.direction))) return false;
        }
    }

    const Structure m1_structure = detect_bos_choch(m1, BOS_PIVOT_WINDOW);
    const Structure m5_structure = detect_bos_choch(m5, BOS_PIVOT_WINDOW);
    const bool bos_in_direction = m1_structure.bos(side) || m5_structure.bos(side);
    if (!bos_gate(c, bos_in_direction)) return false;

    const bool high_vol = high_volatility_class(c.symbol());
    const LiquidityPaScore scores = liquidity_pa_of(c.ctx);
    const bool stacked = stacked_momentum(c.ctx, c.direction);
    const bool opposite_break = m1_structure.bos(opposite(side)) || m1_structure.choch;
    if (!opposite_structure_gate(c, opposite_break, scores.of(opposite(side)), stacked)) return false;
    if (!m1_candle_gate(c, last_m1_bars_contradict(m1, side), high_vol, stacked)) return false;

    return retest_gate(c);
}

}  // namespace

bool ema_alignment_gate(const Candidate& c, bool aligned, double score, bool stacked)
{
    if (aligned) return true;
    if (score >= 0.5 || stacked) {
        log_message(fmt::format("{} {}: EMA misalignment overridden by momentum/LIQ-PA — proceeding {}", ICON_INFO,
                                c.symbol(), c.DIRECTION()),
                    &c.host);
        return true;
    }
    log_message(fmt::format("{} {}: EMA misalignment (M5/M15) — blocking {} (no momentum/LIQ-PA)", ICON_WARNING,
                            c.symbol(), c.DIRECTION()),
                &c.host);
    return false;
}

// Without a break the trade's way only a trade with the dominant trend, or
// one of high confidence, goes on.
bool bos_gate(const Candidate& c, bool bos_in_direction)
{
    if (bos_in_direction) return true;
    const double confidence = c.best.confidence;
    if (c.countertrend() && confidence < 0.8) {
        log_message(fmt::format("{} {}: No BOS in {} direction (M1/M5) — blocking (conf {:.2f})", ICON_WARNING,
                                c.symbol(), c.DIRECTION(), confidence),
                    &c.host);
        return false;
    }
    log_message(fmt::format("{} {}: BOS override (trend/conf) — proceeding {}", ICON_INFO, c.symbol(), c.DIRECTION()),
                &c.host);
    return true;
}

// A break against the trade on M1 blocks only when the other side's score is
// very strong and neither momentum nor confidence argue for the trade.
bool opposite_structure_gate(const Candidate& c, bool opposite_break, double opposite_score, bool stacked)
{
    if (!opposite_break) return true;
    if (opposite_score >= 0.85 && !stacked && c.best.confidence < 0.76) {
        log_message(fmt::format("{} {}: M1 opposite BOS/CHoCH — blocking {}", ICON_WARNING, c.symbol(), c.DIRECTION()),
                    &c.host);
        return false;
    }
    log_message(fmt::format("{} {}: Opposite BOS/CHoCH overridden (momentum/LIQ-PA/conf)", ICON_INFO, c.symbol()),
                &c.host);
    return true;
}

// Volatile instruments need a little more confidence to enter against the
// last two M1 bars.
bool m1_candle_gate(const Candidate& c, bool contradicts, bool high_vol_class, bool stacked)
{
    if (!contradicts) return true;
    const double needed = high_vol_class ? 0.74 : 0.72;
    if (!stacked && c.best.confidence < needed) {
        log_message(
            fmt::format("{} {}: Last M1 candle contradicts — blocking {}", ICON_WARNING, c.symbol(), c.DIRECTION()),
            &c.host);
        return false;
    }
    log_message(fmt::format("{} {}: M1 candle contradiction overridden (momentum/conf)", ICON_INFO, c.symbol()),
                &c.host);
    return true;
}

bool retest_gate(const Candidate& c)
{
    if (!c.countertrend() || c.best.confidence >= 0.74) return true;
    if (retest_confirmation_ok(view_of(c.ctx.m1), view_of(c.ctx.m5), c.direction, c.symbol())) return true;
    log_message(fmt::format("{} {}: No retest confirmation — blocking {} (countertrend, low confidence)", ICON_WARNING,
                            c.symbol(), c.DIRECTION()),
                &c.host);
    return false;
}

bool pass_structure_gates(Candidate& c)
{
    try {
        return run_structure_gates(c);
    } catch (const std::exception&) {
        // A structure test that cannot run (too few bars) holds nothing back:
        // the confluence gate still judges the entry.
        return true;
    }
}

}  // namespace velmora
