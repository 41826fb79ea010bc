#include "signals/patterns.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

// Which way a pattern points, so that each detector is written once for both
// of its mirror images. A top is built of highs and breaks down through a
// neckline of lows; a bottom is built of lows and breaks up through highs.
struct PatternSide {
    int sign;                          // +1 for a top, −1 for a bottom
    std::span<const double> extremes;  // the peaks' (troughs') prices
    std::span<const double> opposite;  // the neckline's prices
    const std::vector<bool>& turns;    // pivots among the extremes
    const std::vector<bool>& necks;    // pivots among the opposite prices
};

PatternSide top_side(const SeriesView& s, const Pivots& p)
{
    return {+1, s.high, s.low, p.highs, p.lows};
}
PatternSide bottom_side(const SeriesView& s, const Pivots& p)
{
    return {-1, s.low, s.high, p.lows, p.highs};
}

// a lies further in the pattern's direction than b: higher for a top, lower
// for a bottom. False when either is missing.
bool further(const PatternSide& side, double a, double b)
{
    return side.sign * (a - b) > 0;
}

// The close has broken through the neckline: below it for a top, above it for
// a bottom.
bool broke_neckline(const PatternSide& side, double close, double neckline)
{
    return further(side, neckline, close);
}

// Two peaks (troughs) agree when their difference is within the tolerance of
// the larger of the two.
bool agree(double a, double b, double pct_tolerance)
{
    return std::fabs(a - b) / std::max(a, b) <= pct_tolerance;
}

std::vector<std::size_t> positions(const std::vector<bool>& flags)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) out.push_back(i);
    return out;
}

// The first of the ascending positions lying strictly between a and b.
std::optional<std::size_t> first_between(const std::vector<std::size_t>& sorted, std::size_t a, std::size_t b)
{
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), a);
    if (it == sorted.end() || *it >= b) return std::nullopt;
    return *it;
}

// The last n rows of a series, as a view of their own (row 0 = the oldest of them).
SeriesView last_rows(const SeriesView& s, std::size_t n)
{
    SeriesView v = s;
    v.time = s.time.last(std::min(n, s.time.size()));
    v.open = s.open.last(n);
    v.high = s.high.last(n);
    v.low = s.low.last(n);
    v.close = s.close.last(n);
    v.tick_volume = s.tick_volume.last(std::min(n, s.tick_volume.size()));
    v.spread = s.spread.last(std::min(n, s.spread.size()));
    v.real_volume = s.real_volume.last(std::min(n, s.real_volume.size()));
    return v;
}

// Freshness of a double pattern: its second peak (trough) must stand within
// the last max_candles_back bars of the series, i.e. at position ≥ window of
// the recent window of max_candles_back + window bars. A pivot needs `window`
// bars on each side, so within that window it can stand only at positions
// window … max_candles_back − 1: the freshest possible second peak has just
// been confirmed by its `window` following bars, and no peak can be older than
// the window allows. The first peak and the neckline lie before the second
// peak inside the same window, and the break is today's close, so a confirmed
// pattern formed entirely within the last max_candles_back bars — a pattern
// from earlier in the series never counts, however long the price stays
// beyond its neckline.
bool fresh(std::size_t second, std::size_t recent_rows, std::size_t max_candles_back)
{
    return second + max_candles_back >= recent_rows;
}

DoublePatternRecord detect_double(const SeriesView& s, bool top, int window, double pct_tolerance, int max_candles_back)
{
    DoublePatternRecord r;
    r.pattern = top ? "double_top" : "double_bottom";
    if (window < 0 || max_candles_back < 0) return r;
    const std::size_t recent_rows = static_cast<std::size_t>(max_candles_back) + static_cast<std::size_t>(window);
    if (s.size() < recent_rows || s.empty()) return r;

    const SeriesView recent = last_rows(s, recent_rows);
    const Pivots pivots = find_pivots(recent, window);
    const PatternSide side = top ? top_side(recent, pivots) : bottom_side(recent, pivots);
    const std::vector<std::size_t> peaks = positions(side.turns);
    const std::vector<std::size_t> necks = positions(side.necks);
    const double last_close = s.close[s.last()];

    for (std::size_t a = 0; a < peaks.size(); ++a) {
        for (std::size_t b = a + 1; b < peaks.size(); ++b) {
            const std::size_t p1 = peaks[a], p2 = peaks[b];
            if (!fresh(p2, recent_rows, static_cast<std::size_t>(max_candles_back))) continue;
            if (!agree(side.extremes[p1], side.extremes[p2], pct_tolerance)) continue;
            const auto neck = first_between(necks, p1, p2);
            if (!neck) continue;
            const double neckline = side.opposite[*neck];
            if (!broke_neckline(side, last_close, neckline)) continue;
            r.confirmed = true;
            r.first = p1;
            r.second = p2;
            r.neckline_index = *neck;
            r.neckline_price = neckline;
            r.freshness = "recent";
            return r;
        }
    }
    return r;
}

HeadAndShouldersRecord detect_head_shoulders(const SeriesView& s, bool top, int window, double pct_tolerance)
{
    HeadAndShouldersRecord r;
    r.pattern = top ? "head_and_shoulders" : "inverse_head_and_shoulders";
    if (window < 0) return r;
    const Pivots pivots = find_pivots(s, window);
    const PatternSide side = top ? top_side(s, pivots) : bottom_side(s, pivots);
    const std::vector<std::size_t> turns = positions(side.turns);
    const std::vector<std::size_t> necks = positions(side.necks);

    for (std::size_t k = 0; k + 2 < turns.size(); ++k) {
        const std::size_t left = turns[k], head = turns[k + 1], right = turns[k + 2];
        const std::span<const double> x = side.extremes;
        if (!further(side, x[head], x[left]) || !further(side, x[head], x[right])) continue;
        if (!agree(x[left], x[right], pct_tolerance)) continue;
        const auto neck_left = first_between(necks, left, head);
        const auto neck_right = first_between(necks, head, right);
        if (!neck_left || !neck_right) continue;
        const double neckline = (side.opposite[*neck_left] + side.opposite[*neck_right]) / 2;
        const auto after_right = s.close.subspan(right + 1);
        const bool broken = std::any_of(after_right.begin(), after_right.end(),
                                        [&](double close) { return broke_neckline(side, close, neckline); });
        if (!broken) continue;
        r.confirmed = true;
        r.left_shoulder = left;
        r.head = head;
        r.right_shoulder = right;
        r.neckline_price = neckline;
        return r;
    }
    return r;
}

// A missing price is written as null.
nlohmann::ordered_json price_json(double x)
{
    if (std::isnan(x)) return nullptr;
    return x;
}

}  // namespace

Pivots find_pivots(const SeriesView& s, int window)
{
    const std::size_t n = s.size();
    Pivots p{std::vector<bool>(n, false), std::vector<bool>(n, false)};
    if (window < 0) return p;
    const auto w = static_cast<std::size_t>(window);
    for (std::size_t i = w; i + w < n; ++i) {
        double highest = s.high[i], lowest = s.low[i];
        bool complete = !is_missing(highest) && !is_missing(lowest);
        for (std::size_t j = i - w; j <= i + w && complete; ++j) {
            complete = !is_missing(s.high[j]) && !is_missing(s.low[j]);
            highest = std::max(highest, s.high[j]);
            lowest = std::min(lowest, s.low[j]);
        }
        if (!complete) continue;
        p.highs[i] = s.high[i] == highest;
        p.lows[i] = s.low[i] == lowest;
    }
    return p;
}

nlohmann::ordered_json to_json(const DoublePatternRecord& r)
{
    nlohmann::ordered_json j{{"pattern", r.pattern}, {"confirmed", r.confirmed}};
    if (!r.confirmed) return j;
    const bool top = r.pattern == "double_top";
    j[top ? "first_peak" : "first_trough"] = r.first;
    j[top ? "second_peak" : "second_trough"] = r.second;
    j["neckline_index"] = r.neckline_index;
    j["neckline_price"] = price_json(r.neckline_price);
    j["freshness"] = r.freshness;
    return j;
}

nlohmann::ordered_json to_json(const HeadAndShouldersRecord& r)
{
    nlohmann::ordered_json j{{"pattern", r.pattern}, {"confirmed", r.confirmed}};
    if (!r.confirmed) return j;
    j["left_shoulder"] = r.left_shoulder;
    j["head"] = r.head;
    j["right_shoulder"] = r.right_shoulder;
    j["neckline_price"] = price_json(r.neckline_price);
    return j;
}

DoublePatternRecord detect_double_top(const SeriesView& s, int window, double pct_tolerance, int max_candles_back)
{
    return detect_double(s, true, window, pct_tolerance, max_candles_back);
}

DoublePatternRecord detect_double_bottom(const SeriesView& s, int window, double pct_tolerance, int max_candles_back)
{
    return detect_double(s, false, window, pct_tolerance, max_candles_back);
}

HeadAndShouldersRecord detect_head_and_shoulders(const SeriesView& s, int window, double pct_tolerance)
{
    return detect_head_shoulders(s, true, window, pct_tolerance);
}

HeadAndShouldersRecord detect_inverse_head_and_shoulders(const SeriesView& s, int window, double pct_tolerance)
{
    return detect_head_shoulders(s, false, window, pct_tolerance);
}

}  // namespace velmora
