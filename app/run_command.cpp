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
#include "app/risk_options.h"
#include "app/run_report.h"
#include "app/program_folder.h"
#include "app/start_time.h"
#include "app/terminal_choice.h"
#include "engine/engine.h"
#include "engine/symbol_settings.h"
#include "bot/runner_thread.h"
#include "bot/scan/scan_stage.h"
#include "engine/mt5.h"
#include "gateway/gateway_terminal.h"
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
    RiskOptions risk;
    TerminalChoice terminal;
};

RunOptions run_options;

std::optional<mt5::Credentials> credentials()
{
    if (!run_options.login) return std::nullopt;
    return mt5::Credentials{run_options.login, run_options.password, run_options.server};
}

// What the run trades on: the simulated terminal on its accelerated clock, or
// the user's terminal through its gateway on the wall clock.
struct RunVenue {
    std::shared_ptr<Clock> clock;
    TimePoint start;
    std::shared_ptr<mt5::Terminal> terminal;
    std::shared_ptr<mt5::Terminal> traded;  // the terminal behind any faults
    std::function<void()> stop_time;
    std::optional<sim::SimSettings> sim_settings;
};

RunVenue paper_venue(const std::filesystem::path& folder, const std::shared_ptr<sim::FaultSource>& faults)
{
    require_known_symbols(run_options.symbols);
    const auto asked_start =
        run_options.start.empty() ? std::chrono::system_clock::now() : from_epoch_seconds(parse_start_time(run_options.start));
    PaperTerminal paper = open_paper_terminal(folder, run_options.seed, run_options.speed, asked_start, std::cout);
    log_in(*paper.terminal, paper.settings, credentials());
    auto clock = paper.clock;
    return {paper.clock, paper.start, paper.terminal, terminal_with_faults(paper.terminal, faults),
            [clock] { clock->freeze(); }, paper.settings};
}

RunVenue gateway_venue(const std::shared_ptr<sim::FaultSource>& faults)
{
    if (faults) throw std::invalid_argument("faults are injected into the simulated terminal only");
    auto terminal = open_gateway_terminal(run_options.terminal);
    if (!terminal->initialize("", credentials())) {
        const auto error = terminal->last_error();
        if (!run_options.login)
            throw std::invalid_argument(fmt::format("attaching to the terminal failed: ({}, {})", error.code, error.text));
        throw std::invalid_argument(fmt::format("login {} failed: ({}, {})", run_options.login, error.code, error.text));
    }
    auto clock = std::make_shared<SystemClock>();
    return {clock, clock->now(), terminal, terminal, [] {}, std::nullopt};
}

}  // namespace

CLI::App* add_run_command(CLI::App& app)
{
    CLI::App* run = app.add_subcommand("run", "Run the bot on the simulated terminal (or the one --terminal names), printing its event feed");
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
    add_risk_options(*run, run_options.risk);
    add_terminal_options(*run, run_options.terminal);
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
    check_risk_options(run_options.risk);
    const auto folder = program_folder();
    const FolderLock folder_lock(folder);  // before anything in the folder is read or written
    const RunVenue venue = run_options.terminal.gateway() ? gateway_venue(faults) : paper_venue(folder, faults);
    const auto& clock = venue.clock;
    const auto start = venue.start;
    std::optional<PaperExchange> paper_exchange;
    if (paper_exchange_requested()) paper_exchange.emplace(folder, run_options.seed, clock, std::cout);

    Engine state(clock, folder);
    ScopedEngine scope(state);
    mt5::attach_terminal(venue.traded);
    state.recent_logs.set_listener([](const std::string& line) { std::cout << line << std::endl; });

    auto host = std::make_shared<HeadlessHost>(LotValue{run_options.lot}, run_options.auto_manage);
    if (venue.sim_settings) {
        set_main_account(*host, *venue.sim_settings, credentials());
    } else if (credentials()) {
        host->main_login = run_options.login;
        host->main_server = run_options.server;
        host->main_password = run_options.password;
    }
    host->copy_accounts = copy_accounts;
    apply_risk_options(run_options.risk, *host);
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
    end_headless_run(state, *host, venue.terminal, venue.stop_time, runner);
    print_run_report(state, *host, faults.get());
    paper_exchange.reset();
    return 0;
}

}  // namespace velmora
