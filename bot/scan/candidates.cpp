#include "bot/scan/candidates.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "signals/signal_collection.h"
#include "signals/snipers.h"

namespace velmora {
namespace {

bool confirm(Signal& s, const ScanContext& ctx)
{
    return confirm_signal_mtf(s, *ctx.m15_local, {*ctx.h1_local, &ctx.h1_averages}, ctx.h1_levels.supports,
                              ctx.h1_levels.resistances);
}

void add_sniper_candidates(const Emitter& emit, const ScanContext& ctx, double penalty, std::vector<Signal>& out)
{
    const std::string& symbol = ctx.symbol;
    std::optional<Signal> sniper;
    try {
        SniperInputs in{ctx.h1_levels.supports, ctx.h1_levels.resistances, *ctx.h1_local, *ctx.h4_local, 0.65};
        sniper = detect_sniper_entry(*ctx.m15_local, symbol, in);
    } catch (const std::exception&) {
        // A sniper detector that fails adds no candidate; the others still count.
    }
    if (sniper) {
        emit(fmt::format("{} {}: SNIPER SIGNAL ({}) - Confidence: {:.2f}", ICON_INFO, symbol, sniper->strategy,
                         sniper->confidence));
        sniper->confidence *= penalty;
        if (confirm(*sniper, ctx)) out.push_back(*sniper);
    }
    std::optional<Signal> m1_sniper;
    try {
        M1SniperInputs in{*ctx.m5, *ctx.h1_local, ctx.m1_levels.supports, ctx.m1_levels.resistances, 0.6};
        m1_sniper = detect_m1_sniper_entry(*ctx.m1, symbol, in);
    } catch (const std::exception&) {
        // A sniper detector that fails adds no candidate; the others still count.
    }
    if (m1_sniper) {
        emit(fmt::format("{} {}: M1 SNIPER ({}) - Confidence: {:.2f}", ICON_INFO, symbol, m1_sniper->strategy,
                         m1_sniper->confidence));
        m1_sniper->confidence *= penalty;
        if (confirm(*m1_sniper, ctx)) out.push_back(*m1_sniper);
    }
}

}  // namespace

std::vector<Signal> confirmed_candidates(const Emitter& emit, const ScanContext& ctx, Signal signal)
{
    std::vector<Signal> candidates;
    const double penalty = std::max(0.75, ctx.aoi_factor);
    signal.confidence *= penalty;
    if (confirm(signal, ctx)) {
        if (signal.confidence >= 0.8) signal.confidence = std::min(0.95, signal.confidence + 0.05);
    } else {
        emit(fmt::format("{} {}: MTF confirmation missing for '{}' — proceeding with reduced confidence", ICON_WARNING,
                         ctx.symbol, signal.strategy));
        signal.confidence *= 0.85;
    }
    candidates.push_back(signal);
    add_sniper_candidates(emit, ctx, penalty, candidates);
    return candidates;
}

}  // namespace velmora
