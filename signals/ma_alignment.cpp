#include "signals/ma_alignment.h"

#include <algorithm>
#include <exception>

#include "signals/analysis_memo.h"
#include "signals/bands.h"
#include "signals/series_view.h"

namespace velmora {
namespace {

// +1, −1 or 0 by the side of the short average; missing when either is, so
// that every comparison made with it is false.
double side(std::span<const double> short_avg, std::span<const double> long_avg, std::size_t i)
{
    if (i >= long_avg.size()) return MISSING;
    const double gap = short_avg[i] - long_avg[i];
    if (gap > 0) return 1;
    if (gap < 0) return -1;
    return is_missing(gap) ? MISSING : 0.0;
}

}  // namespace

SmaCrossings detect_sma_crossover(std::span<const double> short_avg, std::span<const double> long_avg)
{
    SmaCrossings out{std::vector<bool>(short_avg.size()), std::vector<bool>(short_avg.size())};
    if (short_avg.empty()) return out;
    double before = side(short_avg, long_avg, 0);
    for (std::size_t i = 1; i < short_avg.size(); ++i) {
        const double now = side(short_avg, long_avg, i);
        out.bullish[i] = before <= 0 && now > 0;
        out.bearish[i] = before >= 0 && now < 0;
        before = now;
    }
    return out;
}

std::optional<AlignmentResult> check_alignment_and_crossover(const MarketData& market, const std::string& symbol,
                                                             mt5::Timeframe short_tf, mt5::Timeframe long_tf,
                                                             int p_short, int p_long)
{
    if (p_short < 1 || p_long < 1) return std::nullopt;
    try {
        const int count = std::max(2 * p_long, 100);
        const auto short_bars = market.bars(symbol, short_tf, count);
        const auto long_bars = market.bars(symbol, long_tf, count);
        const auto needed = static_cast<std::size_t>(p_long);
        if (!short_bars || !long_bars || short_bars->size() < needed + 2 || long_bars->size() < needed + 1)
            return std::nullopt;

        // The scan asks this of the same bars cycle after cycle.
        struct Memo : AnalysisMemo<AlignmentResult> {};
        const MemoKey key = MemoKey().add(short_bars).add(long_bars).add(p_short).add(p_long);
        return remember<Memo>(key, [&] {
            const std::vector<double> a = compute_sma_series(*short_bars, p_short);
            const std::vector<double> b = compute_sma_series(*short_bars, p_long);
            const SmaCrossings crossings = detect_sma_crossover(a, b);
            const std::vector<double> a_long = compute_sma_series(*long_bars, p_short);
            const std::vector<double> b_long = compute_sma_series(*long_bars, p_long);

            const bool up = a.back() > b.back() && a_long.back() > b_long.back();
            const bool down = a.back() < b.back() && a_long.back() < b_long.back();
            return AlignmentResult{up || down, crossings.bullish.back(), crossings.bearish.back()};
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace velmora
