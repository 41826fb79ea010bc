// The chaos-mode options of the commands that drive the simulated terminal:
// `--faults RATE [--fault-seed N]`, and the fault source they describe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sim/fault_source.h"
#include "sim/sim_terminal.h"

namespace CLI {
class App;
}

namespace velmora {

struct FaultOptions {
    std::optional<double> rate;  // none: no faults
    std::uint64_t seed = 1;
};

void add_fault_options(CLI::App& command, FaultOptions& options);

// The fault source the options ask for; null without --faults. A rate outside
// 0 to 1 throws std::invalid_argument.
std::shared_ptr<sim::FaultSource> make_fault_source(const FaultOptions& options);

// The terminal to attach: `terminal` itself without faults, else `terminal`
// behind the chaos that `faults` drives.
std::shared_ptr<mt5::Terminal> terminal_with_faults(std::shared_ptr<sim::SimTerminal> terminal,
                                                    std::shared_ptr<sim::FaultSource> faults);

// The closing line of a run in chaos mode ("Faults injected: disconnect=3 …");
// nothing without faults.
void print_fault_counts(const sim::FaultSource* faults);

}  // namespace velmora
