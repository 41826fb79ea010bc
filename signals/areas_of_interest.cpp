#include "signals/areas_of_interest.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "signals/dynamic_sr.h"

namespace velmora {
namespace {

// Ties go to the even neighbour, so a price exactly between two round numbers
// does not always pick the upper one.
double round_half_even(double x)
{
    const double nearest = std::round(x);  // ties away from zero
    if (std::abs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return nearest;
}

double round_to_digits(double x, int digits)
{
    const double scale = std::pow(10.0, std::max(0, digits));
    return round_half_even(x * scale) / scale;
}

const SeriesView& feed(const std::map<std::string, SeriesView>& feeds, const std::string& name)
{
    const auto it = feeds.find(name);
    if (it == feeds.end()) throw std::out_of_range("get_dynamic_sr_zones: no " + name + " series");
    return it->second;
}

void append(std::vector<Level>& to, const std::vector<Level>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::vector<Level> calculate_pivots(const SeriesView& s)
{
    if (s.size() < 2) throw std::out_of_range("calculate_pivots: needs the previous bar");
    const std::size_t prev = s.size() - 2;
    const double h = s.high[prev];
    const double l = s.low[prev];
    const double c = s.close[prev];
    const double p = (h + l + c) / 3;
    const double s1 = 2 * p - h;
    const double r1 = 2 * p - l;
    return {{"pivot", p}, {"S1", s1}, {"S2", p - (r1 - s1)}, {"R1", r1}, {"R2", p + (r1 - s1)}};
}

std::vector<Level> find_swing_levels(const SeriesView& s, int window)
{
    if (window < 0) throw std::invalid_argument("find_swing_levels: negative window");
    std::vector<Level> levels;
    const auto w = static_cast<std::size_t>(window);
    for (std::size_t i = w; i + w < s.size(); ++i) {
        if (is_swing_high(s, i, w)) levels.push_back({"resistance", s.high[i]});
        if (is_swing_low(s, i, w)) levels.push_back({"support", s.low[i]});
    }
    return levels;
}

std::vector<Level> cluster_levels(const std::vector<Level>& levels, double tol)
{
    std::vector<Level> sorted;
    sorted.reserve(levels.size());
    // NaN would break the ordering the sort needs (undefined behaviour).
    std::copy_if(levels.begin(), levels.end(), std::back_inserter(sorted),
                 [](const Level& l) { return !is_missing(l.price); });
    std::stable_sort(sorted.begin(), sorted.end(), [](const Level& a, const Level& b) { return a.price < b.price; });

    std::vector<Level> clusters;  // kind and running mean
    int count = 0;
    for (const auto& level : sorted) {
        if (clusters.empty() || std::abs(level.price - clusters.back().price) > tol) {
            clusters.push_back(level);
            count = 1;
            continue;
        }
        double& mean = clusters.back().price;
        mean = (mean * count + level.price) / (count + 1);
        ++count;
    }
    return clusters;
}

std::vector<Level> get_dynamic_sr_zones(const std::map<std::string, SeriesView>& feeds)
{
    const SeriesView& m15 = feed(feeds, "M15");
    const SeriesView& h1 = feed(feeds, "H1");
    const SeriesView& h4 = feed(feeds, "H4");
    const SeriesView& d1 = feed(feeds, "D1");
    if (m15.empty()) throw std::out_of_range("get_dynamic_sr_zones: empty M15 series");

    std::vector<Level> levels = calculate_pivots(h4);
    append(levels, calculate_pivots(d1));
    append(levels, find_swing_levels(m15, 3));
    append(levels, find_swing_levels(h1, 5));
    return cluster_levels(levels, 0.002 * m15.close[m15.last()]);
}

std::vector<double> get_psych_levels(const std::string& symbol, double price, int num_levels, const MarketData& market)
{
    std::optional<mt5::SymbolInfo> info;
    try {
        info = market.symbol_info(symbol);
    } catch (const std::exception&) {
        return {};
    }
    if (!info || !(info->point > 0) || !std::isfinite(price)) return {};

    const double step = 1000 * info->point;
    const double k = round_half_even(price / step);
    std::vector<double> levels;
    for (long long i = -num_levels; i <= num_levels; ++i)
        levels.push_back(round_to_digits(step * (k + static_cast<double>(i)), info->digits));
    return levels;
}

}  // namespace velmora
