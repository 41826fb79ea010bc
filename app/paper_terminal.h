// The simulated terminal a run or a served bot trades on: the folder's
// terminal settings and paper accounts, the market they continue, and a clock
// that runs `speed` times faster than real time from `start`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>

#include "execution/clock.h"
#include "sim/sim_settings.h"
#include "sim/sim_terminal.h"

namespace velmora {

struct PaperTerminal {
    sim::SimSettings settings;
    TimePoint start;  // where the clock started
    std::shared_ptr<ScaledClock> clock;
    std::shared_ptr<sim::SimTerminal> terminal;
};

// Lines about stored accounts overruling the seed or start go to `out`.
PaperTerminal open_paper_terminal(const std::filesystem::path& folder, std::uint64_t seed, double speed,
                                  TimePoint asked_start, std::ostream& out);

}  // namespace velmora
