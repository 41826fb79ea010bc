// The immediate-profit gate on the tick the order burst will use: spread and
// room to the next opposing level, with overrides for strong setups.
#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "engine/event_feed.h"
#include "engine/instrument_utils.h"
#include "bot/scan/admission_gates.h"
#include "engine/tunables.h"
#include "trading/order_risk.h"

namespace velmora {

// The explicit list decides first and the instrument class is asked only for names not on it. If
// classification throws, kind keeps "forex", which matches none of the words below, so the answer
// is false.
bool high_volatility_symbol(const std::string& symbol)
{
    const std::string name = upper_text(symbol);
    if (listed_high_volatility(name)) return true;
    std::string kind = "forex";
    try {
        kind = lower_text(classify_instrument(symbol));
    } catch (const std::exception&) {
        // An unknown class is treated as a currency pair.
    }
    // A substring match, so a longer class name that contains one of these words counts too.
    for (const char* word : {"crypto", "index", "commodity", "metal"})
        if (kind.find(word) != std::string::npos) return true;
    return false;
}

// A passed verdict ends the matter; the stacked momentum and the score matter only for overriding
// a failed one, and only on volatile symbols.
bool immediate_profit_verdict(const Candidate& c, const GateVerdict& verdict, bool stacked, double score)
{
    if (verdict.passed) {
        log_message(fmt::format("{} {}: Immediate-profit gate passed: {}", ICON_INFO, c.symbol(), verdict.reason),
                    &c.host);
        return true;
    }
    const bool strong_signal = c.best.confidence >= 0.8;
    const bool strong_confluence = c.confluence_score >= 0.6;
    // Volatile instruments also need momentum behind the trade to start
    // against the gate; elsewhere confidence and confluence suffice.
    if (high_volatility_symbol(c.symbol())) {
        // Momentum and confluence are both required here, plus one of confidence or score. With
        // stacked momentum, confluence 0.6 and confidence 0.7, a score of 0.65 proceeds and 0.6 is
        // blocked; without momentum even confidence 0.9 is blocked.
        if (stacked && strong_confluence && (strong_signal || score >= 0.65)) {
            log_message(fmt::format("{} {}: Immediate-profit gate overridden (high-vol: strong momentum+LIQ-PA) — "
                                    "proceeding cautiously ({})",
                                    ICON_INFO, c.symbol(), verdict.reason),
                        &c.host);
            return true;
        }
    } else if (strong_signal && strong_confluence) {
        // Reached only for symbols that are not volatile: confidence of 0.8 and confluence of 0.6
        // must both hold, and neither momentum nor the liquidity score is consulted.
        log_message(fmt::format("{} {}: Immediate-profit gate blocked but overridden due to high confidence & "
                                "confluence — proceeding cautiously ({})",
                                ICON_INFO, c.symbol(), verdict.reason),
                    &c.host);
        return true;
    }
    log_message(fmt::format("{} {}: Immediate-profit gate blocked ({}): {}", ICON_WARNING, c.symbol(), c.DIRECTION(),
                            verdict.reason),
                &c.host, "spread_gate", c.symbol());
    return false;
}

// Fails closed: any exception rejects the entry, unlike pass_portfolio_gate, which lets the trade
// through on an error.
bool pass_immediate_profit_gate(Candidate& c)
{
    try {
        const ScanContext& ctx = c.ctx;
        const GateVerdict verdict =
            immediate_profit_gate(c.symbol(), c.direction, view_of(ctx.m1), view_of(ctx.m5), ctx.m1_levels.supports,
                                  ctx.m1_levels.resistances, ctx.m5_levels.supports, ctx.m5_levels.resistances, c.tick);
        // Momentum and score are worked out before the verdict is looked at, so an exception in
        // either rejects the entry even if the gate itself passed.
        const bool stacked = stacked_momentum(ctx, c.direction);
        const double score = direction_score(liquidity_pa_of(ctx), c.direction);
        return immediate_profit_verdict(c, verdict, stacked, score);
    } catch (const std::exception& e) {
        log_message(fmt::format("{} {}: Immediate-profit gate error: {}", ICON_ERROR, c.symbol(), e.what()), &c.host);
        return false;
    }
}

}  // namespace velmora
