#include "app/sim_command.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/accounts_listing.h"
#include "app/interrupt.h"
#include "app/program_folder.h"
#include "app/start_time.h"
#include "execution/clock.h"
#include "sim/market.h"
#include "sim/sim_terminal.h"

namespace velmora {
namespace {

struct SimOptions {
    std::vector<std::string> symbols{"EURUSD", "XAUUSD", "BTCUSD"};
    double duration = 60;
    double speed = 1;
    std::uint64_t seed = 1;
    std::string start;
    std::vector<std::string> replays;  // SYMBOL=FILE
    bool accounts = false;
};

SimOptions sim_options;
std::string quote_line(mt5::Terminal& terminal, const std::string& symbol, std::int64_t t)
{
    const auto info = terminal.symbol_info(symbol);
    const auto tick = terminal.symbol_info_tick(symbol);
    if (!info || !tick) return fmt::format("{}  {:<7} no quote", utc_text(t), symbol);
    const int d = info->digits;
    // Outside its sessions a symbol keeps the last quote it traded at.
    if (tick->time < t)
        return fmt::format("{}  {:<7} closed, last quote at {}: bid {:.{}f}  ask {:.{}f}", utc_text(t), symbol,
                           utc_text(tick->time), tick->bid, d, tick->ask, d);
    std::string line = fmt::format("{}  {:<7} bid {:.{}f}  ask {:.{}f}", utc_text(t), symbol, tick->bid, d, tick->ask, d);
    if (const auto bars = terminal.copy_rates_from_pos(symbol, mt5::TIMEFRAME_M1, 0, 1); bars && !bars->empty()) {
        const mt5::Rate& bar = bars->back();
        line += fmt::format("  M1 {:%H:%M} O {:.{}f} H {:.{}f} L {:.{}f} C {:.{}f}",
                            fmt::gmtime(static_cast<std::time_t>(bar.time)), bar.open, d, bar.high, d, bar.low, d,
                            bar.close, d);
    }
    return line;
}

}  // namespace

CLI::App* add_sim_command(CLI::App& app)
{
    CLI::App* sim = app.add_subcommand("sim", "Watch the simulated market: one quote line per symbol per second");
    sim->add_option("--symbols", sim_options.symbols, "Symbols to show")->delimiter(',');
    sim->add_option("--duration", sim_options.duration, "Simulated seconds to run")->check(CLI::PositiveNumber);
    sim->add_option("--speed", sim_options.speed, "How many times faster than real time")->check(CLI::PositiveNumber);
    sim->add_option("--seed", sim_options.seed, "Seed of the market's price paths");
    sim->add_option("--start", sim_options.start, "Simulated start time, \"YYYY-MM-DD HH:MM:SS\" UTC (default: now)");
    sim->add_option("--replay", sim_options.replays, "Replay a symbol's bars from a CSV file: SYMBOL=FILE");
    sim->add_flag("--accounts", sim_options.accounts,
                  "List the stored paper accounts (balances, positions, deals) instead of the market");
    return sim;
}

int run_sim_command()
{
    if (sim_options.accounts) {
        print_paper_accounts(program_folder(), std::cout);
        return 0;
    }
    stop_on_interrupt();  // before the market is built
    const std::int64_t start = sim_options.start.empty() ? std::time(nullptr) : parse_start_time(sim_options.start);
    auto settings = sim::load_or_create_sim_settings(program_folder() / sim::SIM_SETTINGS_FILE);
    auto market = std::make_shared<sim::Market>(sim::instruments_for(settings), sim_options.seed);
    for (const auto& replay : sim_options.replays) {
        const auto eq = replay.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("--replay takes SYMBOL=FILE");
        try {
            market->replay_csv(replay.substr(0, eq), replay.substr(eq + 1));
        } catch (const std::runtime_error& e) {
            throw std::invalid_argument(e.what());  // a bad file is a bad argument
        }
    }
    for (const auto& symbol : sim_options.symbols)
        if (!market->instrument(symbol)) throw std::invalid_argument("unknown symbol " + symbol);

    // The demo moves the clock itself, one simulated second per line block, so
    // each block shows the market exactly at its second.
    auto clock = std::make_shared<ManualClock>(from_epoch_seconds(start));
    // No engine here, so the demo talks to its terminal directly.
    sim::SimTerminal terminal(clock, market, std::move(settings));
    if (!terminal.initialize("", std::nullopt)) {
        const auto error = terminal.last_error();
        throw std::runtime_error(fmt::format("terminal failed to start: ({}, {})", error.code, error.text));
    }

    const auto seconds = static_cast<std::int64_t>(sim_options.duration);
    const auto pause = std::chrono::duration<double>(1.0 / sim_options.speed);
    for (std::int64_t t = start; t < start + seconds && !interrupt_requested(); ++t) {
        clock->set(from_epoch_seconds(t));
        for (const auto& symbol : sim_options.symbols) std::cout << quote_line(terminal, symbol, t) << '\n';
        std::cout.flush();
        if (t + 1 < start + seconds) std::this_thread::sleep_for(pause);
    }
    terminal.shutdown();
    return 0;
}

}  // namespace velmora
