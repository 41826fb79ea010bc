#include "app/fault_options.h"

#include <iostream>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "sim/chaos_terminal.h"

namespace velmora {

void add_fault_options(CLI::App& command, FaultOptions& options)
{
    auto* faults = command.add_option(
        "--faults", options.rate,
        "Chaos mode: the share of terminal calls (0 to 1) that meet a fault: disconnect, no answer, requote, "
        "invalid stops, market closed or no tick");
    command.add_option("--fault-seed", options.seed, "Seed of the faults' draws (default 1)")->needs(faults);
}

std::shared_ptr<sim::FaultSource> make_fault_source(const FaultOptions& options)
{
    if (!options.rate) return nullptr;
    try {
        return std::make_shared<sim::FaultSource>(*options.rate, options.seed);
    } catch (const std::invalid_argument& error) {
        throw std::invalid_argument(std::string("--faults: ") + error.what());
    }
}

std::shared_ptr<mt5::Terminal> terminal_with_faults(std::shared_ptr<sim::SimTerminal> terminal,
                                                    std::shared_ptr<sim::FaultSource> faults)
{
    if (!faults) return terminal;
    return std::make_shared<sim::ChaosTerminal>(std::move(terminal), std::move(faults));
}

void print_fault_counts(const sim::FaultSource* faults)
{
    if (faults) std::cout << "Faults injected: " << faults->summary() << std::endl;
}

}  // namespace velmora
