#include "app/run_command.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/copy_accounts_file.h"
#include "app/fault_options.h"
#include "app/folder_lock.h"
#include "app/headless_host.h"
#include "app/headless_session.h"
#include "app/interrupt.h"
#include "app/paper_exchange.h"
#include "app/paper_terminal.h"
#include "app/run_report.h"
#include "app/program_folder.h"
#include "app/start_time.h"
#include "engine/engine.h"
#include "engine/symbol_settings.h"
#include "bot/runner_thread.h"
#include "bot/scan/scan_stage.h"
#include "execution/mt5.h"
#include "sim/sim_terminal.h"
#include "trading/copy_trading.h"

namespace velmora {
namespace {

struct RunOptions {
    std::vector<std::string> symbols{"EURUSD", "GBPUSD"};
    std::string lot = "0.01";
    std::string drawdown = "10";
    int trades_per_order = 1;
    double duration = 0;  // 0: until interrupted
    double speed = 1;
    std::uint64_t seed = 1;
    std::string start;  // empty: now
    std::int64_t login = 0;
    std::string password;
    std::string server;
    bool auto_manage = false;
    std::string copy_accounts;  // file; empty: none
    FaultOptions faults;
};

RunOptions run_options;

std::optional<mt5::Credentials> credentials()
{
    if (!run_options.login) return std::nullopt;
    return mt5::Credentials{run_options.login, run_options.password, run_options.server};
}

}  // namespace

CLI::App* add_run_command(CLI::App& app)
{
    CLI::App* run = app.add_subcommand("run", "Run the bot on the simulated terminal, printing its event feed");
    run->add_option("--symbols", run_options.symbols, "Symbols to trade")->delimiter(',');
    run->add_option("--lot", run_options.lot, "Lot size");
    run->add_option("--drawdown", run_options.drawdown, "Maximum drawdown in percent (10 or \"10%\")");
    run->add_option("--trades-per-order", run_options.trades_per_order, "Orders per admitted signal (1 to 50)")
        ->check(CLI::Range(MIN_ORDERS_PER_BURST, MAX_ORDERS_PER_BURST));
    run->add_option("--duration", run_options.duration, "Simulated seconds to run (default: until interrupted)")
        ->check(CLI::PositiveNumber);
    run->add_option("--speed", run_options.speed, "How many times faster than real time")->check(CLI::PositiveNumber);
    run->add_option("--seed", run_options.seed, "Seed of the simulated market");
    run->add_option("--start", run_options.start, "Simulated start time, \"YYYY-MM-DD HH:MM:SS\" UTC (default: now)");
    auto* login = run->add_option("--login", run_options.login, "Account to log into (default: the settings' default)");
    auto* password = run->add_option("--password", run_options.password, "Its password");
    auto* server = run->add_option("--server", run_options.server, "Its server");
    run->add_flag("--auto-manage", run_options.auto_manage,
                  "Manage open positions: break-even, partial take-profits, trailing, forced exits");
    run->add_option("--copy-accounts", run_options.copy_accounts,
                    "JSON file with a list of {login, server, password}: accounts every order is copied to")
        ->check(CLI::ExistingFile);
    add_fault_options(*run, run_options.faults);
    login->needs(password, server);
    password->needs(login);
    server->needs(login);
    return run;
}

int run_run_command()
{
    stop_on_interrupt();  // before the set-up: a signal during it ends the run as soon as it starts
    const std::vector<CopyAccount> copy_accounts =
        run_options.copy_accounts.empty() ? std::vector<CopyAccount>{} : read_copy_accounts(run_options.copy_accounts);
    const auto faults = make_fault_source(run_options.faults);
    const auto folder = program_folder();
    const FolderLock folder_lock(folder);  // before anything in the folder is read or written
    require_known_symbols(run_options.symbols);

    const auto asked_start =
        run_options.start.empty() ? std::chrono::system_clock::now() : from_epoch_seconds(parse_start_time(run_options.start));
    const PaperTerminal paper = open_paper_terminal(folder, run_options.seed, run_options.speed, asked_start, std::cout);
    const auto& settings = paper.settings;
    const auto& clock = paper.clock;
    const auto& terminal = paper.terminal;
    const auto start = paper.start;
    log_in(*terminal, settings, credentials());
    std::optional<PaperExchange> paper_exchange;
    if (paper_exchange_requested()) paper_exchange.emplace(folder, run_options.seed, clock, std::cout);

    Engine state(clock, folder);
    ScopedEngine scope(state);
    mt5::attach_terminal(terminal_with_faults(terminal, faults));
    state.recent_logs.set_listener([](const std::string& line) { std::cout << line << std::endl; });

    auto host = std::make_shared<HeadlessHost>(LotValue{run_options.lot}, run_options.auto_manage);
    set_main_account(*host, settings, credentials());
    host->copy_accounts = copy_accounts;
    StartParameters start_bot;
    start_bot.symbols = run_options.symbols;
    start_bot.drawdown_limit = drawdown_limit(run_options.drawdown);
    start_bot.trades_per_order = run_options.trades_per_order;
    RunnerThread runner;
    runner.start(host, start_bot, scan_runner_stages());

    const auto end = start + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(run_options.duration));
    while (state.running && !interrupt_requested() && (run_options.duration == 0 || clock->now() < end))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The run is over: the market stops and the faults with it, so that the
    // rest of the cycle under way, the runner's last journal pass and the
    // listing all see one account at one moment.
    end_headless_run(state, *host, terminal, [&] { clock->freeze(); }, runner);
    print_run_report(state, *host, faults.get());
    paper_exchange.reset();
    return 0;
}

}  // namespace velmora
