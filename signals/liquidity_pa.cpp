#include "signals/liquidity_pa.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/instrument_utils.h"
#include "signals/detector.h"
#include "signals/market_structure.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

constexpr std::size_t PA_BARS = 6;

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

double upper_shadow(const SeriesView& s, std::size_t i)
{
    return std::max(0.0, s.high[i] - std::max(s.close[i], s.open[i]));
}
double lower_shadow(const SeriesView& s, std::size_t i)
{
    return std::max(0.0, std::min(s.close[i], s.open[i]) - s.low[i]);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// 0.2 × the last bar's tick volume against the window's median (at least 1),
// capped at the median; nothing without a volume for every bar.
double volume_score(const SeriesView& w)
{
    if (w.tick_volume.size() != w.size()) return 0.0;
    std::vector<double> volumes(w.tick_volume.begin(), w.tick_volume.end());
    const double last = volumes.back();
    return 0.2 * clamp01(last / std::max(median(std::move(volumes)), 1.0));
}

double pa_strength(const SeriesView& s, double atr)
{
    if (s.size() < PA_BARS || !s.columns_match()) return 0.0;
    const SeriesView w = s.suffix(PA_BARS);
    double bodies = 0;
    double shadows = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        bodies += body(w, i);
        shadows += upper_shadow(w, i) + lower_shadow(w, i);
    }
    const double mean_body = bodies / PA_BARS;
    const double mean_shadow = shadows / PA_BARS;
    // A zero ATR floors at TINY, so any body earns full displacement credit.
    const double displacement = clamp01(mean_body / std::max(atr, TINY));
    const double wick = clamp01(1 - std::min(mean_shadow / (mean_body + TINY), 1.0));
    const double result = clamp01(0.6 * displacement + 0.4 * wick + volume_score(w));
    return std::isnan(result) ? 0.0 : result;
}

// The last ATR(14) with 15 bars or more, else 0.
double frame_atr(const SeriesView& s)
{
    if (s.size() < 15) return 0.0;
    return atr(s, 14)[s.last()];
}

struct FrameReading {
    LiquidityPaFlags flags;
    double strength = 0;
};

FrameReading read_frame(const SeriesView& s, double pip, int pool_lookback, int gap_lookback)
{
    if (!s.columns_match()) throw std::invalid_argument("open, high and low columns do not match the closes");
    const LiquidityPools pools = detect_liquidity_pools(s, pip, pool_lookback, 2.0);
    const Gaps gaps = detect_fvg(s, gap_lookback);
    const Structure structure = detect_bos_choch(s, 3);
    FrameReading out;
    out.flags = {pools.sweep_buy, pools.sweep_sell, structure.bos_buy, structure.bos_sell, gaps.fvg_buy, gaps.fvg_sell};
    out.strength = evaluate_pa_strength(s, frame_atr(s));
    return out;
}

int buy_count(const LiquidityPaFlags& f)
{
    return int{f.sweep_buy} + int{f.fvg_buy} + int{f.bos_buy};
}
int sell_count(const LiquidityPaFlags& f)
{
    return int{f.sweep_sell} + int{f.fvg_sell} + int{f.bos_sell};
}

const char* yes_no(bool b)
{
    return b ? "yes" : "no";
}

}  // namespace

std::string LiquidityPaScore::flags_text() const
{
    if (!flags) return "none";
    const auto& f = *flags;
    return std::string("sweep_buy: ") + yes_no(f.sweep_buy) + ", sweep_sell: " + yes_no(f.sweep_sell) +
           ", bos_buy: " + yes_no(f.bos_buy) + ", bos_sell: " + yes_no(f.bos_sell) + ", fvg_buy: " + yes_no(f.fvg_buy) +
           ", fvg_sell: " + yes_no(f.fvg_sell);
}

LiquidityPaScore combine_liquidity_pa(double pa_m1, double pa_m5, const LiquidityPaFlags& m1,
                                      const LiquidityPaFlags& m5)
{
    const double base = (pa_m1 + pa_m5) / 2;
    LiquidityPaScore out;
    out.buy = clamp01(base + 0.1 * (buy_count(m1) + buy_count(m5)));
    out.sell = clamp01(base + 0.1 * (sell_count(m1) + sell_count(m5)));
    out.flags =
        LiquidityPaFlags{m1.sweep_buy || m5.sweep_buy, m1.sweep_sell || m5.sweep_sell, m1.bos_buy || m5.bos_buy,
                         m1.bos_sell || m5.bos_sell,   m1.fvg_buy || m5.fvg_buy,       m1.fvg_sell || m5.fvg_sell};
    return out;
}

LiquidityPaScore compute_liquidity_pa_score(const std::string& symbol, const SeriesView& m1, const SeriesView& m5,
                                            const MarketData& market)
{
    try {
        const double pip = get_pip_size(symbol, market);
        const FrameReading r1 = read_frame(m1, pip, 60, 10);
        const FrameReading r5 = read_frame(m5, pip, 80, 12);
        return combine_liquidity_pa(r1.strength, r5.strength, r1.flags, r5.flags);
    } catch (...) {
        return {};
    }
}

double evaluate_pa_strength(const SeriesView& s, double atr)
{
    try {
        return pa_strength(s, atr);
    } catch (...) {
        return 0.0;
    }
}

}  // namespace velmora
