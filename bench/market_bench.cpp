// How fast the simulated market answers: a stream of quotes for every
// instrument, and windows of bars as a bot asks for them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/instruments.h"
#include "sim/market.h"

namespace {

using velmora::sim::default_instruments;
using velmora::sim::Market;

// Wednesday 2026-03-11 14:37:29 UTC.
constexpr std::int64_t kStart = 1773239849;

// One second of market for all instruments per iteration, time moving on.
void BM_QuoteStreamAllInstruments(benchmark::State& state)
{
    const Market market(default_instruments(), 1);
    std::int64_t t = kStart;
    for (auto _ : state) {
        for (const auto& spec : market.instruments()) benchmark::DoNotOptimize(market.quote(spec.name, t));
        ++t;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(market.instruments().size()));
}
BENCHMARK(BM_QuoteStreamAllInstruments);

// The same from Friday 21:00 UTC on: an hour of trading, then the weekend, in
// which the closed symbols answer with their last quote.
void BM_QuoteStreamAcrossTheWeekend(benchmark::State& state)
{
    const Market market(default_instruments(), 1);
    constexpr std::int64_t friday_2100 = 1772830800;
    std::int64_t t = friday_2100;
    for (auto _ : state) {
        for (const auto& spec : market.instruments()) benchmark::DoNotOptimize(market.quote(spec.name, t));
        if (++t == friday_2100 + 2 * 86400) t = friday_2100;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(market.instruments().size()));
}
BENCHMARK(BM_QuoteStreamAcrossTheWeekend);

// The last `count` bars of a timeframe, asked again as each new bar opens, so
// most of the window is already cached.
void rates_as_time_moves(benchmark::State& state, mt5::Timeframe tf, std::int64_t step)
{
    const Market market(default_instruments(), 1);
    std::int64_t now = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(market.rates("EURUSD", tf, now, 0, 100));
        now += step;
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

void BM_Rates100M1_EachMinute(benchmark::State& state)
{
    rates_as_time_moves(state, mt5::TIMEFRAME_M1, 60);
}
BENCHMARK(BM_Rates100M1_EachMinute);

void BM_Rates100H1_EachHour(benchmark::State& state)
{
    rates_as_time_moves(state, mt5::TIMEFRAME_H1, 3600);
}
BENCHMARK(BM_Rates100H1_EachHour);

// A hundred daily bars of a currency pair, each a day later: the weeks' first
// and last days are traded in part, so those bars aggregate their traded hours.
void BM_Rates100D1_EachDay(benchmark::State& state)
{
    rates_as_time_moves(state, mt5::TIMEFRAME_D1, 86400);
}
BENCHMARK(BM_Rates100D1_EachDay);

// Each time a different week of the last twenty years, so every window is generated afresh.
void BM_Rates100M1_Uncached(benchmark::State& state)
{
    const Market market(default_instruments(), 1);
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::int64_t now = kStart - (i++ % 1000) * (7 * 86400 + 17);
        benchmark::DoNotOptimize(market.rates("EURUSD", mt5::TIMEFRAME_M1, now, 0, 100));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Rates100M1_Uncached);

}  // namespace
