#include "bot/scan/area_of_interest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/event_feed.h"
#include "engine/mt5.h"
#include "signals/areas_of_interest.h"
#include "signals/dynamic_sr.h"

namespace velmora {

std::vector<Level> area_of_interest_zones(const SeriesView& m15, const SeriesView& h1, const SeriesView& h4,
                                          const SeriesView& d1)
{
    return get_dynamic_sr_zones({{"M15", m15}, {"H1", h1}, {"H4", h4}, {"D1", d1}});
}

double area_of_interest_factor(const std::string& symbol, const SeriesView& m15, const SeriesView& h1,
                               const SeriesView& h4, const SeriesView& d1, BotHost& host)
{
    return area_of_interest_factor(Emitter{symbol, host}, m15, [&] { return area_of_interest_zones(m15, h1, h4, d1); });
}

double area_of_interest_factor(const Emitter& emit, const SeriesView& m15,
                               const std::function<std::vector<Level>()>& zones)
{
    const std::string& symbol = emit.symbol;
    if (symbol.starts_with("BTC")) return 1.0;
    const double price = m15.close[m15.last()];
    const auto info = mt5::symbol_info(symbol);
    if (!info) return 1.0;
    const double point = info->point;

    std::vector<std::pair<double, double>> intervals;
    for (const Level& zone : zones())
        intervals.emplace_back(zone.price - 50 * point, zone.price + 50 * point);
    const std::vector<double> psych = get_psych_levels(symbol, price);
    for (const double level : psych) intervals.emplace_back(level - 30 * point, level + 30 * point);
    if (!psych.empty()) {
        const double closest = *nearest_level(psych, price);
        emit(fmt::format("{} [PSYCH] {} closest level at {:.{}f} (price {:.{}f})", ICON_INFO, symbol, closest,
                         info->digits, price, info->digits));
    }

    const bool inside = std::any_of(intervals.begin(), intervals.end(),
                                    [price](const auto& iv) { return iv.first <= price && price <= iv.second; });
    if (inside || intervals.empty()) return 1.0;
    double distance = INFINITY;
    for (const auto& [low, high] : intervals)
        distance = std::min({distance, std::fabs(price - low), std::fabs(price - high)});
    distance /= point;
    constexpr double max_distance = 200;
    if (distance > max_distance) {
        emit(fmt::format("{} {}: AOI far from zones - applying soft penalty (distance {:.1f} > {:.1f})", ICON_WARNING,
                         symbol, distance, max_distance),
             "aoi");
        return 0.9;
    }
    emit(fmt::format("{} {}: AOI filter passed - distance {:.1f} points from nearest zone", ICON_INFO, symbol, distance));
    return 1.0;
}

}  // namespace velmora
