// The engine's hot paths: a cached bar request is what the scan loop and the
// signal code pay on almost every call, so it must stay far below a terminal call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "engine/candles.h"
#include "engine/engine.h"
#include "execution/mt5.h"
#include "sim/sim_terminal.h"

namespace velmora {
namespace {

// One engine for the whole program, on a manual clock so that every iteration
// falls in the same cache bucket, with a simulated terminal attached.
struct BenchEngine {
    BenchEngine()
        : folder(std::filesystem::temp_directory_path() / ("velmora-engine-bench-" + std::to_string(::getpid()))),
          clock(std::make_shared<ManualClock>(from_epoch_seconds(1772618400))),
          market(std::make_shared<sim::Market>(sim::default_instruments(), 11)),
          terminal(std::make_shared<sim::SimTerminal>(clock, market, settings())),
          state(std::make_unique<Engine>(clock, folder)),
          scope(*state)
    {
        mt5::attach_terminal(terminal);
        mt5::initialize();
    }

    ~BenchEngine()
    {
        mt5::attach_terminal(nullptr);
        std::filesystem::remove_all(folder);
    }

    static sim::SimSettings settings()
    {
        sim::SimSettings s;
        s.terminal_path = sim::DEFAULT_TERMINAL_PATH;
        s.accounts = {{1001, "bench-pass", "Bench", "USD one", "USD", 10000, 100}};
        s.default_login = 1001;
        return s;
    }

    std::filesystem::path folder;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<sim::Market> market;
    std::shared_ptr<sim::SimTerminal> terminal;
    std::unique_ptr<Engine> state;
    ScopedEngine scope;
};

BenchEngine& bench_engine()
{
    static BenchEngine e;
    return e;
}

void BM_GetCandlesCachedHit(benchmark::State& st)
{
    bench_engine();
    // A cache as full as a busy scan loop keeps it, so the lookup is not into an empty map.
    if (st.thread_index() == 0)
        for (const char* symbol : {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "BTCUSD", "US30"})
            for (const auto tf : mt5::ALL_TIMEFRAMES)
                for (const int count : {60, 100}) benchmark::DoNotOptimize(get_candles(symbol, tf, count));
    for (auto _ : st) benchmark::DoNotOptimize(get_candles("EURUSD", mt5::TIMEFRAME_M1, 100));
}
BENCHMARK(BM_GetCandlesCachedHit)->Threads(1)->Threads(4);

void BM_GetCandlesMiss(benchmark::State& st)
{
    auto& e = bench_engine();
    for (auto _ : st) {
        st.PauseTiming();
        e.clock->advance(std::chrono::seconds(CACHE_TIMEOUT));  // a new bucket: every key misses
        st.ResumeTiming();
        benchmark::DoNotOptimize(get_candles("EURUSD", mt5::TIMEFRAME_M1, 100));
    }
}
BENCHMARK(BM_GetCandlesMiss);

}  // namespace
}  // namespace velmora
