// The chaos-mode options of the commands that drive the simulated terminal:
// `--faults RATE [--fault-seed N]`, and the fault source they describe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "sim/fault_source.h"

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

}  // namespace velmora
