#include "exchange/auto_trading_loop.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/market_data.h"
#include "engine/number_text.h"
#include "engine/settings_document.h"
#include "engine/tunables.h"
#include "exchange/connection.h"
#include "exchange/exchange_state.h"
#include "exchange/spot_orders.h"
#include "signals/auto_params.h"
#include "signals/detectors.h"
#include "signals/dynamic_sr.h"
#include "signals/signal_collection.h"
#include "signals/trendline.h"

namespace velmora::exchange {
namespace {

// Exchange pairs are not the terminal's symbols: analysis that asks the market
// for further bars, a quote or a symbol record of one finds none there, and
// finds none here either, without the loop's thread calling the terminal.
class ExchangePairsMarketData final : public MarketData {
public:
    std::shared_ptr<const CandleSeries> bars(const std::string&, mt5::Timeframe, int) const override { return nullptr; }
    std::optional<mt5::Tick> tick(const std::string&) const override { return std::nullopt; }
    std::optional<mt5::SymbolInfo> symbol_info(const std::string&) const override { return std::nullopt; }
    TimePoint now() const override { return velmora::now(); }
};

void say(ExchangeState& state, std::string line)
{
    state.log(std::move(line), LOOP_LOG_LINES);
}

std::string direction_word(const Signal& signal)
{
    return direction_of_strategy(signal.strategy) == Side::Buy ? "buy" : "sell";
}

// One timeframe's levels, with the finder's settings for that timeframe, and
// the break-and-retest setup on them.
struct TimeframeReading {
    SupportResistance levels;
    std::optional<Signal> retest;
};

TimeframeReading read_timeframe(const std::string& symbol, mt5::Timeframe timeframe, const CandleSeries& bars,
                                const MarketData& market)
{
    const SeriesView view(bars);
    const AutoSrParams p = get_auto_sr_params(symbol, timeframe, view, market);
    TimeframeReading out{detect_dynamic_sr(view, p.pivot_window, p.lookback, p.cluster_tol, p.min_touches), {}};
    DetectorInputs in;
    in.supports = out.levels.supports;
    in.resistances = out.levels.resistances;
    out.retest = detect_break_and_retest(view, symbol, in);
    return out;
}

// The strategy scan and the selection on the M5 bars: the direction chosen,
// or none. Detection failures fall back on the best candidate seen.
std::optional<std::string> strategy_direction(ExchangeState& state, const std::string& s, const CandleSeries& m5,
                                              const StrategyTable& table, const MarketData& market)
{
    std::optional<Signal> candidate;
    try {
        const SeriesView view(m5);
        const auto up = detect_trendline(view, "up");
        const auto down = detect_trendline(view, "down");
        const auto& line = up ? up : down;
        const TrendlineInputs trendline{up ? "up" : "down", line ? std::optional(line->slope) : std::nullopt,
                                        line ? std::optional(line->intercept) : std::nullopt};
        const SupportResistance levels = detect_dynamic_sr(view);
        DetectorInputs plain;
        plain.supports = levels.supports;
        plain.resistances = levels.resistances;
        DetectorInputs with_line = plain;
        with_line.trend_type = trendline.kind;
        with_line.m = trendline.slope;
        with_line.b = trendline.intercept;
        try {
            for (const StrategyEntry& entry : *table.snapshot()) {
                const auto signal = entry.detect(view, s, reads_trendline(entry.name) ? with_line : plain);
                if (!signal) continue;
                if (!candidate || signal->confidence > candidate->confidence) candidate = *signal;
                say(state, fmt::format("{} {}: Strategy '{}' detected, Conf: {:.2f}", ICON_INFO, s, signal->strategy,
                                       signal->confidence));
            }
        } catch (const std::exception&) {
            // The first detector that fails ends the scan; exchange bars carry
            // no volume, so those that need it always do.
        }

        if (const auto best =
                detect_signals(view, s, levels.supports, levels.resistances, trendline, table, market)) {
            say(state, fmt::format("{} {}: Selected signal: {} with confidence {:.2f}", ICON_INFO, s, best->strategy,
                                   best->confidence));
            return direction_word(*best);
        }
        if (!candidate) return std::nullopt;
        if (candidate->confidence >= MIN_CONFIDENCE)
            say(state, fmt::format("{} {}: Confidence gate relaxed — proceeding with candidate '{}' ({:.2f})",
                                   ICON_WARNING, s, candidate->strategy, candidate->confidence));
        else
            say(state, fmt::format("{} {}: Proceeding cautiously with low-confidence candidate '{}' ({:.2f})",
                                   ICON_WARNING, s, candidate->strategy, candidate->confidence));
        return direction_word(*candidate);
    } catch (const std::exception&) {
        if (!candidate) return std::nullopt;
        say(state, fmt::format("{} {}: Detection error; using fallback candidate '{}' ({:.2f})", ICON_WARNING, s,
                               candidate->strategy, candidate->confidence));
        return direction_word(*candidate);
    }
}

// The order for the direction; true when one answered.
bool send_loop_order(ExchangeState& state, const std::string& s, const std::string& direction)
{
    const double qty = state.binance_web_qty;
    const std::string qty_text = amount_text(qty);
    if (direction == "buy") {
        say(state, fmt::format("{} {}: Sending 1 BUY orders", ICON_INFO, s));
        const bool done = binance_buy(s, qty).has_value();
        say(state, done ? fmt::format("{} BUY {} qty={}", ICON_INFO, s, qty_text)
                        : fmt::format("{} BUY failed {} qty={}", ICON_ERROR, s, qty_text));
        return done;
    }
    if (state.binance_use_futures) {
        say(state, fmt::format("{} {}: Sending 1 SELL orders (futures)", ICON_INFO, s));
        const bool done = binance_sell(s, qty).has_value();
        say(state, done ? fmt::format("{} SELL {} qty={} (futures)", ICON_INFO, s, qty_text)
                        : fmt::format("{} SELL failed {} qty={} (futures)", ICON_ERROR, s, qty_text));
        return done;
    }
    const double held = state.binance_positions.with([&](const auto& book) {
        const auto it = book.find(s);
        return it == book.end() ? 0.0 : it->second.qty;
    });
    if (!(held > 0)) {
        say(state, fmt::format("{} SELL signal skipped {} (no holdings)", ICON_WARNING, s));
        return false;
    }
    say(state, fmt::format("{} {}: Sending 1 SELL orders (close spot)", ICON_INFO, s));
    const bool done = binance_sell(s, std::min(qty, held)).has_value();
    // A sale that did not go through is told as such, not as a close.
    say(state, done ? fmt::format("{} SELL CLOSE {} qty={}", ICON_INFO, s, qty_text)
                    : fmt::format("{} SELL failed {} qty={}", ICON_ERROR, s, qty_text));
    return done;
}

void scan_symbol(ExchangeState& state, const std::string& s, const StrategyTable& table, const MarketData& market)
{
    const auto m1 = binance_get_klines_df(s, "1m", 100);
    const auto m5 = binance_get_klines_df(s, "5m", 60);
    const auto m15 = binance_get_klines_df(s, "15m", 100);
    if (!m1 || !m5 || !m15) {
        ScanDetail missing;
        missing.missing_data = true;
        state.binance_scan_detail.with([&](auto& details) { details[s] = missing; });
        return;
    }
    const TimeframeReading r1 = read_timeframe(s, TIMEFRAME_M1, *m1, market);
    const TimeframeReading r5 = read_timeframe(s, TIMEFRAME_M5, *m5, market);
    const TimeframeReading r15 = read_timeframe(s, TIMEFRAME_M15, *m15, market);

    std::optional<std::string> direction = strategy_direction(state, s, *m5, table, market);
    if (!direction && r1.retest && r5.retest && direction_word(*r1.retest) == direction_word(*r5.retest))
        direction = direction_word(*r5.retest);

    ScanDetail detail;
    detail.m5 = {r5.levels.supports.size(), r5.levels.resistances.size(), direction};
    detail.m15 = {r15.levels.supports.size(), r15.levels.resistances.size(), std::nullopt};
    detail.aligned = direction.has_value();
    say(state, fmt::format("{} {}: SR m5 S={} R={} dir={}", ICON_INFO, s, detail.m5.supports, detail.m5.resistances,
                           direction.value_or("none")));

    const double now_s = now_seconds();
    const double until = state.binance_cooldowns.with([&](const auto& cooldowns) {
        const auto it = cooldowns.find(s);
        return it == cooldowns.end() ? 0.0 : it->second;
    });
    const bool cooling = until > 0 && now_s < until;
    if (cooling) {
        say(state, fmt::format("{} {}: Symbol cooldown active ({}s) - skipping orders", ICON_WARNING, s,
                               static_cast<std::int64_t>(until - now_s)));
        detail.cooldown_until = static_cast<std::int64_t>(until);
    }
    state.binance_scan_detail.with([&](auto& details) { details[s] = detail; });

    if (cooling || !direction || !send_loop_order(state, s, *direction)) return;
    // The length is read at each use, so a change of the settings counts at once.
    const auto length = read_limits(*engine().web_advanced_settings).cooldown_per_symbol_seconds;
    state.binance_cooldowns.with([&](auto& cooldowns) { cooldowns[s] = now_seconds() + static_cast<double>(length); });
}

}  // namespace

void binance_sweep(const StrategyTable& table)
{
    ExchangeState& state = exchange_state();
    const ExchangePairsMarketData market;
    const std::vector<std::string> symbols = state.binance_symbols.get();
    const std::size_t total = std::max<std::size_t>(1, symbols.size());
    std::size_t done = 0;
    for (const std::string& s : symbols) {
        try {
            scan_symbol(state, s, table, market);
        } catch (const std::exception& e) {
            say(state, fmt::format("{} {}: scan stopped by an unexpected error: {}", ICON_ERROR, s, e.what()));
        } catch (...) {
            say(state, fmt::format("{} {}: scan stopped by an unexpected error", ICON_ERROR, s));
        }
        ++done;
        state.binance_scan_progress = static_cast<int>(100 * done / total);
    }
}

void binance_loop_turn(const StrategyTable& table)
{
    binance_sweep(table);
    sleep_seconds(SCAN_INTERVAL);
}

}  // namespace velmora::exchange
