#include "sim/weekly_process.h"

#include <algorithm>
#include <cmath>

#include "sim/bar_levels.h"
#include "sim/rng.h"

namespace velmora::sim {
namespace {

// The weekly bars draw from streams of their own, apart from the children of levels 0…6.
constexpr int kWeeklyStream = 100;
constexpr std::int64_t kTicksPerMinute = 40;
// Log deviations from the reference price beyond which the pull back grows sharply.
const double kSoftHigh = std::log(1.3);
const double kSoftLow = std::log(0.65);

}  // namespace

WeeklyProcess::WeeklyProcess(const InstrumentSpec& spec, double scale, std::uint64_t seed, std::uint64_t symbol_hash)
    : market_{spec.weekly_volatility, spec.typical_spread},
      reference_ticks_(std::max(1.0, spec.reference_price * scale)),
      seed_(seed),
      symbol_hash_(symbol_hash)
{
}

const std::vector<TickBar>& WeeklyProcess::bars_through(std::int64_t week)
{
    week = std::min(week, kLastWeek);
    while (kFirstWeek + static_cast<std::int64_t>(bars_.size()) <= week) draw_week();
    return bars_;
}

void WeeklyProcess::draw_week()
{
    const std::int64_t week = kFirstWeek + static_cast<std::int64_t>(bars_.size());
    Rng rng(stream_key(seed_, symbol_hash_, kWeeklyStream, week));
    const double base_volatility = market_.weekly_volatility;

    // A new stretch leans toward the reference price when the price is far from it.
    if (regime_weeks_left_ == 0) {
        const double lean = 0.25 * std::tanh(deviation_ / 0.15);
        const double u = rng.uniform();
        regime_ = u < 0.3 - lean ? Regime::up : u < 0.6 ? Regime::down : Regime::range;
        if ((regime_ == Regime::up && deviation_ > kSoftHigh) || (regime_ == Regime::down && deviation_ < kSoftLow))
            regime_ = Regime::range;
        regime_weeks_left_ = 4 + static_cast<int>(rng.below(20));
        range_anchor_ = deviation_;
    }
    --regime_weeks_left_;

    // Log-volatility: a mean-reverting random walk, so calm and wild spells alternate.
    log_volatility_ = std::clamp(0.9 * log_volatility_ + 0.22 * rng.normal(), -0.9, 0.9);
    // Capped so that even the most volatile instruments move at most ~10% in a typical week.
    const double sigma = std::min(base_volatility * std::exp(log_volatility_), std::max(base_volatility, 0.1));

    // A trend stalls once the price is stretched far from the reference.
    double drift = 0;
    const bool stretched = deviation_ > kSoftHigh || deviation_ < kSoftLow;
    if (regime_ == Regime::up && !stretched) drift = 0.4 * sigma;
    if (regime_ == Regime::down && !stretched) drift = -0.4 * sigma;
    if (regime_ == Regime::range) drift = -0.35 * (deviation_ - range_anchor_);
    // The pull toward the reference is strong enough that the process keeps a
    // spread of roughly ±15% whatever the instrument's volatility, and grows
    // sharply outside -35% … +30% so that decades later prices are still plausible.
    const double pull_rate = std::clamp(base_volatility * base_volatility / (2 * 0.15 * 0.15), 0.01, 0.2);
    const double excess = std::max(0.0, deviation_ - kSoftHigh) + std::min(0.0, deviation_ - kSoftLow);
    const double pull = -pull_rate * deviation_ - 0.8 * excess;
    const double shock = sigma * rng.normal() * (regime_ == Regime::range ? 0.8 : 1.0);
    deviation_ += drift + pull + shock;

    TickBar bar;
    bar.time = slot_time(kLevelW1, week);
    bar.open = bars_.empty() ? static_cast<std::int64_t>(std::llround(reference_ticks_)) : bars_.back().close;
    bar.close = std::max<std::int64_t>(1, std::llround(reference_ticks_ * std::exp(deviation_)));
    // Wicks make up what the body leaves of a range drawn around the one a
    // random walk with this week's volatility would span.
    const double wanted = 1.6 * sigma * static_cast<double>(bar.close) * std::exp(0.25 * rng.normal());
    const double extra = std::max(0.0, wanted - static_cast<double>(std::abs(bar.close - bar.open)));
    const double up_share = 0.2 + 0.6 * rng.uniform();
    bar.high = std::max(bar.open, bar.close) + static_cast<std::int64_t>(std::llround(extra * up_share));
    bar.low = std::max<std::int64_t>(
        1, std::min(bar.open, bar.close) - static_cast<std::int64_t>(std::llround(extra * (1 - up_share))));
    // Busier in volatile weeks.
    const double activity = (0.5 + 0.5 * std::exp(log_volatility_)) * std::exp(0.2 * rng.normal());
    bar.tick_volume = std::llround(10080.0 * kTicksPerMinute * activity);
    bar.real_volume = 0;
    const double spread = market_.typical_spread * 0.5 * std::exp(0.15 * rng.normal());
    bar.spread = std::max(1, static_cast<int>(std::lround(spread)));
    bars_.push_back(bar);
}

}  // namespace velmora::sim
