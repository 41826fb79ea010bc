/*
 * Decides whether price has returned to a swing level and turned the trade's way. Pivot levels are
 * gathered from both series, the one nearest the last M1 close becomes the target, and the last
 * two M1 bars must supply both a touch within tolerance and a candle in the trade's direction. Buy
 * and sell share one path, since Sided picks the columns to read. An exception on the way ends as
 * false.
 */
#include "signals/retest.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "engine/instrument_utils.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

constexpr double FALLBACK_PIP = 0.0001;
constexpr std::size_t KEPT_PIVOTS = 3;

// Three-bar pivots among the last ten bars but the last: a high at least both
// neighbours' highs, a low at most both neighbours' lows. The last three of
// each, oldest first.
struct Swings {
    std::vector<double> highs;
    std::vector<double> lows;
};

Swings swing_points(const SeriesView& s)
{
    Swings out;
    const std::size_t n = s.size();
    if (n < 3) return out;
    // With 20 bars this visits rows 10 to 18; the last bar has no right neighbour to compare. The
    // early return above keeps the unsigned n - 2 from wrapping.
    for (std::size_t i = n > 11 ? n - 10 : 1; i <= n - 2; ++i) {
        if (s.high[i] >= s.high[i - 1] && s.high[i] >= s.high[i + 1]) out.highs.push_back(s.high[i]);
        if (s.low[i] <= s.low[i - 1] && s.low[i] <= s.low[i + 1]) out.lows.push_back(s.low[i]);
    }
    const auto keep_last = [](std::vector<double>& v) {
        if (v.size() > KEPT_PIVOTS) v.erase(v.begin(), v.end() - KEPT_PIVOTS);
    };
    keep_last(out.highs);
    keep_last(out.lows);
    return out;
}

// A failed lookup costs only precision: the check goes on with the fallback instead of ending as
// false in the outer handler.
double pip_or_fallback(const std::string& symbol)
{
    try {
        return get_pip_size(symbol);
    } catch (const std::exception&) {
        return FALLBACK_PIP;
    }
}

// The side's view of a bar: for a buy the highs are the levels retested and
// the lows are the prices that come back to them; for a sell the other way.
struct Sided {
    bool buy;
    std::span<const double> levels(const SeriesView& s) const { return buy ? s.high : s.low; }
    std::span<const double> probes(const SeriesView& s) const { return buy ? s.low : s.high; }
    const std::vector<double>& pivots(const Swings& w) const { return buy ? w.highs : w.lows; }
    bool with_trade(const SeriesView& s, std::size_t i) const
    {
        return buy ? s.close[i] > s.open[i] : s.close[i] < s.open[i];
    }
};

bool check_retest(const SeriesView& m1, const SeriesView& m5, const Sided side, double pip)
{
    if (m1.size() < 6 || !m1.columns_match() || !m5.columns_match()) return false;
    const std::size_t last = m1.last();

    // Fewer than 15 bars fall back to the size of the last close-to-close move.
    const double a = m1.size() >= 15 ? atr(m1, 14)[last] : std::fabs(m1.close[last] - m1.close[last - 1]);
    // A missing ATR compares false inside std::max, so the tolerance becomes 1e-8 and the pip
    // floor below decides.
    const double tol = std::max(1e-8, 0.8 * std::fabs(a));

    const Swings swings1 = swing_points(m1);
    const Swings swings5 = m5.size() >= 5 ? swing_points(m5) : Swings{};
    const auto& pivots1 = side.pivots(swings1);
    const auto& pivots5 = side.pivots(swings5);
    const double latest1 = pivots1.empty() ? side.levels(m1)[last - 1] : pivots1.back();
    // Without M5 pivots the last M5 bar's level stands in, and with no M5 bars the M1 level is
    // repeated, so the candidate list is never empty.
    const double latest5 = !pivots5.empty() ? pivots5.back() : !m5.empty() ? side.levels(m5)[m5.last()] : latest1;

    std::vector<double> candidates = {latest1, latest5};
    candidates.insert(candidates.end(), pivots1.begin(), pivots1.end());
    candidates.insert(candidates.end(), pivots5.begin(), pivots5.end());
    const double c = m1.close[last];
    const double target = *std::min_element(candidates.begin(), candidates.end(),
                                            [c](double x, double y) { return std::fabs(x - c) < std::fabs(y - c); });

    const auto probes = side.probes(m1);
    const double distance =
        std::min({std::fabs(c - target), std::fabs(probes[last] - target), std::fabs(probes[last - 1] - target)});
    // With an ATR of 0.0010 and a pip of 0.0001 the limit is max(0.0008, 0.0006) = 0.0008.
    const bool near = distance <= std::max(tol, 6 * pip);
    const bool confirmed = side.with_trade(m1, last) || side.with_trade(m1, last - 1);
    return near && confirmed;
}

}  // namespace

bool retest_confirmation_ok(const SeriesView& m1, const SeriesView& m5, Side direction, const std::string& symbol)
{
    try {
        return check_retest(m1, m5, Sided{direction == Side::Buy}, pip_or_fallback(symbol));
    } catch (...) {
        return false;
    }
}

}  // namespace velmora
