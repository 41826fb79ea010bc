// The weekly bars a generated symbol starts from: a sequential process from the
// first week of 2000 with trending and ranging stretches, volatility that drifts
// and a pull back toward the instrument's reference price.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bar_children.h"
#include "sim/instruments.h"
#include "sim/tick_bar.h"

namespace velmora::sim {

class WeeklyProcess {
public:
    // The week opening Sunday 2000-01-02 and the last week before 2100.
    static constexpr std::int64_t kFirstWeek = 1565;
    static constexpr std::int64_t kLastWeek = 6782;

    // `scale` is ticks per unit of price; seed and symbol pick the streams.
    WeeklyProcess(const InstrumentSpec& spec, double scale, std::uint64_t seed, std::uint64_t symbol_hash);

    // The bars of weeks kFirstWeek … `week`, drawing the missing ones. Each week
    // depends only on the state the previous week left and the week's own
    // stream, so drawing later or all at once gives the same bars.
    const std::vector<TickBar>& bars_through(std::int64_t week);
    const std::vector<TickBar>& bars() const { return bars_; }

private:
    enum class Regime { up, down, range };
    void draw_week();

    MarketCharacter market_;
    double reference_ticks_;
    std::uint64_t seed_;
    std::uint64_t symbol_hash_;

    double deviation_ = 0;  // log of price over reference price
    double log_volatility_ = 0;
    Regime regime_ = Regime::range;
    int regime_weeks_left_ = 0;
    double range_anchor_ = 0;
    std::vector<TickBar> bars_;
};

}  // namespace velmora::sim
