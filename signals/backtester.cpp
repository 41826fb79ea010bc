#include "signals/backtester.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "engine/market_data.h"
#include "engine/text_case.h"
#include "engine/tunables.h"
#include "signals/liquidity_pa.h"
#include "signals/wilder_indicators.h"

namespace velmora {
namespace {

constexpr double kPip = 0.0001;
const std::string kSymbol = BACKTEST_SYMBOL;

// The replay's market: a five-digit "EURUSD" record and nothing else, so the
// filter's pip size never depends on a terminal or on where the bars came from.
class ReplayMarket final : public MarketData {
public:
    std::shared_ptr<const CandleSeries> bars(const std::string&, mt5::Timeframe, int) const override { return nullptr; }
    std::optional<mt5::Tick> tick(const std::string&) const override { return std::nullopt; }
    std::optional<mt5::SymbolInfo> symbol_info(const std::string& symbol) const override
    {
        mt5::SymbolInfo info;
        info.name = symbol;
        info.digits = 5;
        info.point = 0.00001;
        return info;
    }
    TimePoint now() const override { return SystemClock().now(); }
};

// The side a signal's name asks for: "buy" in it, else "sell", else none.
std::optional<Side> side_of(const Signal& signal)
{
    const std::string name = lower_text(signal.strategy);
    if (name.find("buy") != std::string::npos) return Side::Buy;
    if (name.find("sell") != std::string::npos) return Side::Sell;
    return std::nullopt;
}

TradeResult open_trade(const SeriesView& s, std::size_t i, Side side, const BacktestOptions& o)
{
    TradeResult t;
    t.side = side;
    t.entry_bar = i;
    t.entry = s.close[i] + sign(side) * o.spread;
    t.stop = t.entry - sign(side) * o.risk_pips * kPip;
    t.target = t.entry + sign(side) * o.risk_pips * o.rr_ratio * kPip;
    return t;
}

// Closes the trade on bar i when the bar reaches its stop (tested first) or
// its target. The profit is the pip distance the stop and target were placed
// at, the same as (exit − entry) / pip but free of the prices' rounding.
bool closes_on(const SeriesView& s, std::size_t i, TradeResult& t, const BacktestOptions& o)
{
    const bool long_trade = t.side == Side::Buy;
    const bool stop_hit = long_trade ? s.low[i] <= t.stop : s.high[i] >= t.stop;
    const bool target_hit = long_trade ? s.high[i] >= t.target : s.low[i] <= t.target;
    if (!stop_hit && !target_hit) return false;
    t.exit_bar = i;
    if (stop_hit) {
        t.type = "SL";
        t.exit = t.stop;
        t.profit = -o.risk_pips * o.lot_size;
    } else {
        t.type = "TP";
        t.exit = t.target;
        t.profit = o.risk_pips * o.rr_ratio * o.lot_size;
    }
    return true;
}

}  // namespace

bool backtest_entry_allowed(const SeriesView& prefix, Side side)
{
    try {
        const ReplayMarket market;
        const LiquidityPaScore score = compute_liquidity_pa_score(kSymbol, prefix, prefix, market);
        const double last_atr = prefix.empty() ? MISSING : atr(prefix, 14).back();
        const double atr_pips = is_missing(last_atr) ? 0.0 : last_atr / kPip;
        const double adjustment = atr_pips <= 2 ? 0.02 : atr_pips >= 12 ? -0.02 : 0.0;
        const double threshold = std::clamp(LIQ_PA_CONFIG.threshold_base + adjustment, 0.5, 0.8);
        const LiquidityPaFlags flags = score.flags.value_or(LiquidityPaFlags{});
        return score.of(side) >= threshold || flags.sweep(side) || flags.bos(side);
    } catch (const std::exception&) {
        return true;
    }
}

std::vector<TradeResult> backtest_strategy(const SeriesView& s, Detector detector, const BacktestOptions& options)
{
    std::vector<TradeResult> trades;
    if (!s.columns_match()) return trades;  // a bar that cannot be read whole cannot be traded
    std::optional<TradeResult> open;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const SeriesView prefix = s.prefix(i + 1);
        const std::optional<Signal> signal = detector(prefix, kSymbol, DetectorInputs{});
        if (signal && !open) {
            const std::optional<Side> side = side_of(*signal);
            if (side && (!options.entry_filter || backtest_entry_allowed(prefix, *side))) open = open_trade(s, i, *side, options);
            continue;  // the entry bar is never tested for an exit
        }
        if (open && closes_on(s, i, *open, options)) {
            trades.push_back(*open);
            open.reset();
        }
    }
    return trades;
}

std::string backtest_summary(const std::vector<TradeResult>& trades)
{
    if (trades.empty()) return "No trades executed\n";
    double total = 0;
    std::size_t wins = 0;
    for (const TradeResult& t : trades) {
        total += t.profit;
        wins += t.profit > 0;
    }
    const double rate = static_cast<double>(wins) / static_cast<double>(trades.size());
    return fmt::format("Trades: {}\nWin Rate: {:.2f}%\nTotal Profit: {:.2f}\n", trades.size(), rate * 100, total);
}

}  // namespace velmora
