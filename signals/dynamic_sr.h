// Support and resistance levels found from swing highs and lows of the recent
// bars, merged where they lie within a relative tolerance of each other.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "signals/series_view.h"

namespace velmora {

// Level prices in the order their producer gives them: callers may walk them
// in that order, so the order is part of the result.
struct SupportResistance {
    std::vector<double> supports;
    std::vector<double> resistances;
};

// True when bar i's high is the highest high of bars i − w … i + w (ties
// count). The caller keeps the window inside the series. A missing high is
// never a swing high.
bool is_swing_high(const SeriesView& s, std::size_t i, std::size_t w);
// True when bar i's low is the lowest low of bars i − w … i + w (ties count).
bool is_swing_low(const SeriesView& s, std::size_t i, std::size_t w);

// Swing pivots of window `pivot_window` among the last `lookback` bars (the
// last `pivot_window` bars cannot be pivots yet), clustered per side in pivot
// order: a pivot joins the first cluster, in creation order, whose centre c
// has |c − price| / price ≤ cluster_tol, and the centre becomes the mean of
// its members. Centres of clusters with at least `min_touches` members are the
// levels, in creation order. A support within cluster_tol (strictly, relative
// to the support) of a resistance removes that resistance and moves the
// support to the end of the supports, since a price both bounced from and
// rejected at is read as support.
//
// An empty series gives two empty lists. Throws std::invalid_argument for a
// negative window or look-back.
// The level closest to `price`, on either side; the first of equally close
// ones, none for an empty list.
std::optional<double> nearest_level(std::span<const double> levels, double price);

SupportResistance detect_dynamic_sr(const SeriesView& s, int pivot_window = 5, int lookback = 100,
                                    double cluster_tol = 0.005, int min_touches = 2);

}  // namespace velmora
