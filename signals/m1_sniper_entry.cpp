// The M1 sniper: confirmations counted on the one-minute series behind spread,
// volatility and session gates, with bonuses from the M5 and H1 averages.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "engine/instrument_utils.h"
#include "engine/local_time.h"
#include "engine/text_case.h"
#include "engine/text_search.h"
#include "engine/tunables.h"
#include "signals/detectors.h"
#include "signals/dynamic_sr.h"
#include "signals/market_structure.h"
#include "signals/moving_averages.h"
#include "signals/rsi.h"
#include "signals/snipers.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

constexpr std::size_t M1_SNIPER_MIN_BARS = 40;
constexpr double MIN_ATR_PIPS = 0.7;
constexpr int RSI_PERIOD = 14;
constexpr int VOLUME_WINDOW = 50;
constexpr int POOL_LOOKBACK = 60;
constexpr double POOL_TOLERANCE_PIPS = 2.0;
constexpr int GAP_LOOKBACK = 10;
constexpr int PIVOT_WINDOW = 3;
// Below this many points a setup must trade inside the session and leave room
// to the nearest opposing level.
constexpr int STRONG_POINTS = 4;
// The session, in minutes of the local day, both ends inside: 06:00–20:30.
constexpr int SESSION_OPEN = 6 * 60;
constexpr int SESSION_CLOSE = 20 * 60 + 30;


// Metals and crypto quote wider spreads, so their allowance is doubled.
double allowed_spread_pips(const std::string& symbol)
{
    const std::string s = upper_text(symbol);
    const bool metal = contains_any(s, {"XAU", "XAG", "XPT", "XPD"});
    const bool crypto = contains_any(s, {"BTC", "ETH", "XRP", "LTC"});
    return MAX_SPREAD_PIPS * (metal || crypto ? 2.0 : 1.0);
}

// The current spread in pips, 0 without a tick or a pip size; a terminal that
// fails gives nothing, and the gate is skipped.
std::optional<double> spread_pips(const std::string& symbol, double pip, const MarketData& market)
{
    try {
        const auto tick = market.tick(symbol);
        if (!tick || !(pip > 0)) return 0.0;
        return (tick->ask - tick->bid) / pip;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool inside_session(TimePoint t)
{
    const int minute = local_hour(t) * 60 + local_minute(t);
    return SESSION_OPEN <= minute && minute <= SESSION_CLOSE;
}

// The fast and slow exponential averages of the closes at the last bar.
struct AveragePair {
    double fast;
    double slow;
};

AveragePair averages_at_last(const SeriesView& s, int fast_span, int slow_span)
{
    return {ema_adjusted(s.close, fast_span).back(), ema_adjusted(s.close, slow_span).back()};
}

// MACD line and signal at the last bar, on recursive averages as the classic
// formula runs them.
AveragePair macd_at_last(const SeriesView& s)
{
    if (s.empty()) return {0, 0};
    const auto alpha = [](int span) { return 2.0 / (span + 1.0); };
    const std::vector<double> fast = ema_recursive(s.close, alpha(MACD_FAST));
    const std::vector<double> slow = ema_recursive(s.close, alpha(MACD_SLOW));
    std::vector<double> line(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) line[i] = fast[i] - slow[i];
    const std::vector<double> signal = ema_recursive(line, alpha(MACD_SIGNAL));
    return {line.back(), signal.back()};
}

// The last close against the series' EMA(200): above agrees with a buy,
// anything else with a sell.
bool above_long_average(const SeriesView& s)
{
    return s.close[s.last()] > ema_adjusted(s.close, EMA_200_PERIOD).back();
}

// The ATR of the bars in pips; nothing when it is too quiet to trade. A pip
// size that cannot divide counts as a failed ATR reading: 0, and on.
std::optional<double> atr_in_pips(const SeriesView& m1, double pip)
{
    double atr_pips = 0;
    if (pip > 0 && std::isfinite(pip)) {
        atr_pips = atr(m1).back() / pip;
        if (atr_pips < MIN_ATR_PIPS) return std::nullopt;
    }
    return atr_pips;
}

// The named readings of the M1 bars and each side's votes. Momentum, volume,
// retest and level points count for confidence only.
struct Reading {
    std::vector<std::string> components;
    int buy_votes = 0;
    int sell_votes = 0;
};

Reading read_components(const SeriesView& m1, const std::string& symbol, double pip, const M1SniperInputs& in)
{
    Reading out;
    std::vector<std::string>& components = out.components;
    const double close = m1.close[m1.last()];
    const auto [ema_fast, ema_slow] = averages_at_last(m1, SCALP_EMA_FAST, SCALP_EMA_SLOW);
    const bool ema_buy = ema_fast > ema_slow;
    const bool ema_sell = !ema_buy;
    components.emplace_back(ema_buy ? "M1 EMA 5/15 BUY" : "M1 EMA 5/15 SELL");

    const Structure structure = detect_bos_choch(m1, PIVOT_WINDOW);
    if (structure.bos_buy) components.emplace_back("M1 BOS BUY");
    if (structure.bos_sell) components.emplace_back("M1 BOS SELL");
    DetectorInputs levels;
    levels.supports = std::span<const double>(in.supports);
    levels.resistances = std::span<const double>(in.resistances);
    if (const auto retest = detect_break_and_retest(m1, symbol, levels)) components.push_back(retest->strategy);

    LiquidityPools pools;
    Gaps gaps;
    try {
        pools = detect_liquidity_pools(m1, pip, POOL_LOOKBACK, POOL_TOLERANCE_PIPS);
    } catch (const std::exception&) {
        // No pools found: the sweep adds no point and votes for neither side.
    }
    try {
        gaps = detect_fvg(m1, GAP_LOOKBACK);
    } catch (const std::exception&) {
        // No gaps found: the gap adds no point and votes for neither side.
    }
    if (pools.sweep_buy || pools.sweep_sell) components.emplace_back("Liquidity Sweep");
    if (gaps.fvg_buy || gaps.fvg_sell) components.emplace_back("FVG");
    if (near_level(close, in.supports, in.resistances, in.sr_threshold)) components.emplace_back("Near micro SR");

    const double r = rsi_wilder(m1, RSI_PERIOD).back();
    const auto [macd, macd_signal] = macd_at_last(m1);
    if (r >= 53 && macd > macd_signal)
        components.emplace_back("RSI/MACD BUY");
    else if (r <= 47 && macd < macd_signal)
        components.emplace_back("RSI/MACD SELL");

    if (volume_spike(m1, VOLUME_WINDOW)) components.emplace_back("Volume Spike");

    out.buy_votes = int(ema_buy) + int(structure.bos_buy) + int(pools.sweep_buy || gaps.fvg_buy);
    out.sell_votes = int(ema_sell) + int(structure.bos_sell) + int(pools.sweep_sell || gaps.fvg_sell);
    return out;
}

// Room to the opposing level: the nearest one (on either side) must be at
// least max(1 pip, half an ATR) away unless the setup is strong.
bool room_to_opposing_level(double close, bool buy, double pip, double atr_pips, int points,
                            const M1SniperInputs& in)
{
    if (const auto level = nearest_level(buy ? in.resistances : in.supports, close); level && pip > 0) {
        const double distance_pips = std::fabs(close - *level) / pip;
        if (distance_pips < std::max(1.0, 0.5 * atr_pips) && points < STRONG_POINTS) return false;
    }
    return true;
}

// The base confidence for the points, with the M5 and H1 bonuses (each
// named in `components`), capped at 0.96.
double confidence_with_bonuses(int points, bool buy, const M1SniperInputs& in, std::vector<std::string>& components)
{
    double confidence = 0.65 + 0.05 * std::max(0, points - 3);
    if (in.df_m5.size() > 20) {
        const auto [fast, slow] = averages_at_last(in.df_m5, SCALP_EMA_FAST, SCALP_EMA_SLOW);
        if (buy ? fast > slow : fast < slow) {
            confidence += 0.05;
            components.emplace_back("M5 EMA aligned");
        }
        if (in.df_m5.size() > 50 && above_long_average(in.df_m5) == buy) {
            confidence += 0.02;
            components.emplace_back("M5 EMA200 aligned");
        }
    }
    if (in.df_h1.size() > 50 && above_long_average(in.df_h1) == buy) {
        confidence += 0.03;
        components.emplace_back("H1 EMA200 aligned");
    }
    return std::min(confidence, 0.96);
}

}  // namespace

std::optional<Signal> detect_m1_sniper_entry(const SeriesView& m1, const std::string& symbol, const M1SniperInputs& in,
                                             const MarketData& market)
{
    if (m1.size() < M1_SNIPER_MIN_BARS) return std::nullopt;
    const double pip = get_pip_size(symbol, market);
    const std::size_t last = m1.last();
    const double close = m1.close[last];

    if (const auto spread = spread_pips(symbol, pip, market); spread && *spread > allowed_spread_pips(symbol))
        return std::nullopt;
    const std::optional<double> atr_pips = atr_in_pips(m1, pip);
    if (!atr_pips) return std::nullopt;

    Reading reading = read_components(m1, symbol, pip, in);
    const auto points = static_cast<int>(reading.components.size());
    if (!inside_session(market.now()) && points < STRONG_POINTS) return std::nullopt;

    if (reading.buy_votes == reading.sell_votes) return std::nullopt;
    const Side direction = side_if(reading.buy_votes > reading.sell_votes);
    const bool buy = direction == Side::Buy;
    if (!room_to_opposing_level(close, buy, pip, *atr_pips, points, in)) return std::nullopt;

    const double confidence = confidence_with_bonuses(points, buy, in, reading.components);
    if (confidence < in.min_confidence) return std::nullopt;

    Signal signal = make_signal("M1 Sniper Entry " + side_label(direction), close, confidence,
                                fmt::format("{}", fmt::join(reading.components, " + ")));
    signal.direction = direction;
    return signal;
}

}  // namespace velmora
