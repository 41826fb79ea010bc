/*
 * Picks one signal out of a batch according to the market regime. ADX on the series gives trend or
 * range, signals whose base strategy is listed for that regime are kept, and the best of them by
 * priority, then confidence, is returned as a copy. If the regime allows none, the whole batch
 * competes instead, so only an empty batch yields no signal.
 */
#include "signals/selection.h"

#include <algorithm>

#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

void remove_all(std::string& text, std::string_view word)
{
    // The search resumes at the erased spot, so repeated words go in one pass.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at)) text.erase(at, word.size());
}

// Priority first, then the higher confidence; a stable sort keeps list order for full ties.
void order_by_preference(std::vector<Signal>& pool)
{
    std::stable_sort(pool.begin(), pool.end(), [](const Signal& a, const Signal& b) {
        const int pa = strategy_priority(base_strategy_name(a.strategy));
        const int pb = strategy_priority(base_strategy_name(b.strategy));
        if (pa != pb) return pa < pb;
        return a.confidence > b.confidence;
    });
}

}  // namespace

bool ACTIVE_STRATEGIES_BY_REGIME(std::string_view regime, std::string_view base_name)
{
    if (regime == "trend") return listed(TREND_STRATEGIES, base_name);
    if (regime == "range") return listed(RANGE_STRATEGIES, base_name);
    return false;
}

// Drops the direction so that names match the strategy lists: "Double Top SELL" becomes "Double
// Top", which then maps to the shared "Double Top/Bottom".
std::string base_strategy_name(const std::string& name)
{
    std::string rest = name;
    remove_all(rest, " BUY");
    remove_all(rest, " SELL");
    if (rest.find("Double Top") != std::string::npos || rest.find("Double Bottom") != std::string::npos)
        return "Double Top/Bottom";
    return rest;
}

std::string determine_regime(const SeriesView& s)
{
    try {
        const std::vector<double> strength = adx(s, 14);
        // A missing value compares false, so it counts as a range.
        if (!strength.empty() && strength.back() >= 20.0) return "trend";
    } catch (...) {
        // No trend strength can be read: the market counts as a range.
    }
    return "range";
}

// The rank is the position in the list, lower being better; an unlisted name gets the list's size
// and so sorts last.
int strategy_priority(std::string_view base_name)
{
    const auto it = std::find(PRIORITY_ORDER.begin(), PRIORITY_ORDER.end(), base_name);
    return static_cast<int>(it - PRIORITY_ORDER.begin());
}

std::optional<Signal> select_best_signal(std::vector<Signal>& signals, const SeriesView& s)
{
    if (signals.empty()) return std::nullopt;
    const std::string regime = determine_regime(s);
    std::vector<Signal> allowed;
    for (const Signal& sig : signals)
        if (ACTIVE_STRATEGIES_BY_REGIME(regime, base_strategy_name(sig.strategy))) allowed.push_back(sig);
    if (allowed.empty()) {
        // This sorts the caller's own vector, whereas the regime-filtered path sorts a copy and
        // leaves the caller's order alone.
        order_by_preference(signals);
        return signals.front();
    }
    order_by_preference(allowed);
    return allowed.front();
}

}  // namespace velmora
