// A bar series seen through spans over its columns: detectors and indicators
// take views, so the backtester can hand them a prefix without copying.
// A view made of a shared pointer, or of a temporary series, holds the series
// itself, so it never outlives its bars: a cached series another thread
// replaces stays alive while any view of it is read.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "engine/records.h"

namespace velmora {

// A missing value: arithmetic with it stays missing, every comparison is false.
inline constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();
inline bool is_missing(double x) { return std::isnan(x); }

struct SeriesView {
    std::span<const std::int64_t> time;
    std::span<const double> open;
    std::span<const double> high;
    std::span<const double> low;
    std::span<const double> close;
    std::span<const std::int64_t> tick_volume;
    std::span<const std::int64_t> spread;
    std::span<const std::int64_t> real_volume;

    SeriesView() = default;
    // A series the caller keeps alive for as long as the view is read.
    SeriesView(const CandleSeries& s)  // NOLINT: a series is usable wherever a view is
        : time(s.time),
          open(s.open),
          high(s.high),
          low(s.low),
          close(s.close),
          tick_volume(s.tick_volume),
          spread(s.spread),
          real_volume(s.real_volume)
    {
    }
    // A temporary series moves into the view.
    SeriesView(CandleSeries&& s)  // NOLINT: as above
        : SeriesView(std::make_shared<const CandleSeries>(std::move(s)))
    {
    }
    SeriesView(const CandleSeries&&) = delete;  // a const temporary cannot move in
    // A shared series; a null pointer gives the empty view.
    explicit SeriesView(std::shared_ptr<const CandleSeries> s)
    {
        if (s) *this = SeriesView(*s);
        owner_ = std::move(s);
    }

    std::size_t size() const { return close.size(); }
    bool empty() const { return close.empty(); }
    std::size_t last() const { return close.size() - 1; }  // the bar still forming

    // The first n bars, as the series looked when bar n − 1 was forming.
    SeriesView prefix(std::size_t n) const
    {
        SeriesView v = *this;
        v.time = time.first(n);
        v.open = open.first(n);
        v.high = high.first(n);
        v.low = low.first(n);
        v.close = close.first(n);
        v.tick_volume = tick_volume.first(std::min(n, tick_volume.size()));
        v.spread = spread.first(std::min(n, spread.size()));
        v.real_volume = real_volume.first(std::min(n, real_volume.size()));
        return v;
    }

    // The last n bars (all of them when there are fewer), for indicators that
    // read only a window ending at the last bar.
    SeriesView suffix(std::size_t n) const
    {
        const std::size_t count = std::min(n, size());
        const auto tail = [count](auto column) { return column.last(std::min(count, column.size())); };
        SeriesView v = *this;
        v.time = tail(time);
        v.open = tail(open);
        v.high = tail(high);
        v.low = tail(low);
        v.close = tail(close);
        v.tick_volume = tail(tick_volume);
        v.spread = tail(spread);
        v.real_volume = tail(real_volume);
        return v;
    }

    // True when the price columns are as long as the closes, so any bar can be read whole.
    bool columns_match() const { return open.size() == size() && high.size() == size() && low.size() == size(); }

private:
    std::shared_ptr<const CandleSeries> owner_;  // null when the caller owns the series
};

// A floor for divisors that may be zero (an ATR or a body of a flat market).
inline constexpr double TINY = 1e-8;

}  // namespace velmora
