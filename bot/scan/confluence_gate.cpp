// The confluence gate: the weighted confirmations of the trade direction on
// M15, H1 and H4 against a threshold, with overrides that cost confidence.
#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "engine/event_feed.h"
#include "engine/number_text.h"
#include "bot/scan/admission_gates.h"
#include "bot/scan/admission_tunables.h"
#include "engine/tunables.h"

namespace velmora {
namespace {

// The threshold the score must reach; strong signals get a lower bar unless
// strict execution is on, where only stacked momentum may name its own.
double confluence_threshold(const Candidate& c, bool stacked)
{
    if (!STRICT_EXECUTION_MODE) {
        if (c.best.confidence < 0.85) return CONFLUENCE_THRESHOLD;
        const double relaxed = std::max(0.5, CONFLUENCE_THRESHOLD - 0.1);
        log_message(fmt::format("{} {}: Strong signal detected — relaxed confluence thr to {:.2f}", ICON_INFO,
                                c.symbol(), relaxed),
                    &c.host);
        return relaxed;
    }
    if (!stacked) return std::max(CONFLUENCE_THRESHOLD, 0.65);
    const double relaxed = std::max(CONFLUENCE_THRESHOLD, 0.6);
    log_message(fmt::format("{} {}: STRICT mode: stacked momentum detected — relaxed confluence thr to {:.2f}",
                            ICON_INFO, c.symbol(), relaxed),
                &c.host);
    return relaxed;
}

}  // namespace

bool confluence_verdict(Candidate& c, const ConfluenceResult& confluence, bool stacked, double score)
{
    const double value = confluence.score;
    c.confluence_score = value;
    const double threshold = confluence_threshold(c, stacked);
    const std::string threshold_text = ratio_text(threshold);
    const bool near_level = confluence.component("near_sr") >= NEAR_SR_CONFLUENCE_THRESHOLD;

    if (value < threshold) {
        if (stacked || near_level) {
            log_message(fmt::format("{} {}: Confluence {:.2f} < {} — override by {}; proceeding with reduced "
                                    "confidence | components: {}",
                                    ICON_INFO, c.symbol(), value, threshold_text,
                                    stacked ? "stacked momentum" : "near SR", confluence.components_text()),
                        &c.host);
            c.best.confidence *= 0.85;
        } else if ((c.best.confidence >= 0.8 && score >= 0.55) ||
                   (confluence.component("pattern_quality") >= 0.75 && confluence.component("sr_distance") >= 0.9 &&
                    confluence.component("ema200_slope") >= 0.25)) {
            log_message(fmt::format("{} {}: Confluence {:.2f} < {} — overridden by confidence/LIQ-PA or "
                                    "pattern/SR/slope; proceeding cautiously",
                                    ICON_INFO, c.symbol(), value, threshold_text),
                        &c.host);
            c.best.confidence *= 0.9;
        } else {
            log_message(fmt::format("{} {}: Confluence {:.2f} < {} — blocking order | components: {}", ICON_WARNING,
                                    c.symbol(), value, threshold_text, confluence.components_text()),
                        &c.host);
            return false;
        }
    }

    // Against the dominant trend a weak confluence is only acceptable with
    // momentum or a level behind the trade.
    if (DIRECTIONAL_SAFETY_MODE && c.countertrend() && value < COUNTERTREND_MIN_CONFLUENCE && !stacked && !near_level) {
        log_message(fmt::format("{} {}: Countertrend confluence {:.2f} < {} — blocking order", ICON_WARNING, c.symbol(),
                                value, ratio_text(COUNTERTREND_MIN_CONFLUENCE)),
                    &c.host);
        return false;
    }
    log_message(fmt::format("{} {}: Confluence {:.2f} >= {} - proceeding | components: {}", ICON_INFO, c.symbol(),
                            value, threshold_text, confluence.components_text()),
                &c.host);
    return true;
}

bool pass_confluence_gate(Candidate& c)
{
    try {
        const ScanContext& ctx = c.ctx;
        const ConfluenceResult confluence =
            compute_confluence_score(c.symbol(), c.direction, view_of(ctx.m15), view_of(ctx.h1), view_of(ctx.h4),
                                     ctx.m15_levels.supports, ctx.m15_levels.resistances, c.best.strategy);
        const bool stacked = stacked_momentum(ctx, c.direction);
        const double score = direction_score(liquidity_pa_of(ctx), c.direction);
        return confluence_verdict(c, confluence, stacked, score);
    } catch (const std::exception& e) {
        log_message(fmt::format("{} {}: Confluence calculation failed: {}", ICON_ERROR, c.symbol(), e.what()), &c.host);
        return false;
    }
}

}  // namespace velmora
