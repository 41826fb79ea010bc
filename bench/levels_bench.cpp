// Cost of finding dynamic support and resistance. With the default look-back
// only the last 100 bars are scanned, so a long history should cost about the
// same as a short one; the whole-history run shows the cost per scanned bar.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "signals/dynamic_sr.h"

namespace {

// A wavy price path with swings of several sizes, so pivots and clusters form.
velmora::CandleSeries wavy_series(std::size_t bars)
{
    velmora::CandleSeries s;
    s.time.reserve(bars);
    s.open.reserve(bars);
    s.high.reserve(bars);
    s.low.reserve(bars);
    s.close.reserve(bars);
    std::uint64_t state = 12345;
    double price = 1.10;
    for (std::size_t i = 0; i < bars; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double drift = 0.0004 * std::sin(static_cast<double>(i) * 0.05);
        const double open = price;
        price = std::max(0.5, price + drift + 0.0008 * noise);
        s.time.push_back(static_cast<std::int64_t>(i) * 60);
        s.open.push_back(open);
        s.close.push_back(price);
        s.high.push_back(std::max(open, price) + 0.0002 + 0.0002 * std::abs(noise));
        s.low.push_back(std::min(open, price) - 0.0002 - 0.0002 * std::abs(noise));
    }
    return s;
}

void BM_DetectDynamicSrDefaults(benchmark::State& state)
{
    const auto s = wavy_series(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::detect_dynamic_sr(s));
    state.counters["ns_per_bar"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectDynamicSrDefaults)->Arg(100)->Arg(1'000'000);

// Every bar scanned: the look-back covers the whole series.
void BM_DetectDynamicSrWholeHistory(benchmark::State& state)
{
    const auto bars = static_cast<int>(state.range(0));
    const auto s = wavy_series(static_cast<std::size_t>(bars));
    for (auto _ : state) benchmark::DoNotOptimize(velmora::detect_dynamic_sr(s, 5, bars));
    state.counters["ns_per_bar"] = benchmark::Counter(
        static_cast<double>(bars), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectDynamicSrWholeHistory)->Arg(100)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
