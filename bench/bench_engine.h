// One engine with a simulated terminal for the benchmarks that need the
// engine's process state or the terminal.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "engine/engine.h"
#include "engine/mt5.h"
#include "sim/sim_terminal.h"

namespace velmora::bench {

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

inline BenchEngine& bench_engine()
{
    static BenchEngine e;
    return e;
}

}  // namespace velmora::bench
