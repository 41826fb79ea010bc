#include "app/replay_command.h"

#include <unistd.h>

#include <chrono>
#include <limits>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/fault_options.h"
#include "app/headless_host.h"
#include "app/headless_session.h"
#include "app/interrupt.h"
#include "app/program_folder.h"
#include "app/replay_report.h"
#include "app/start_time.h"
#include "bot/runner_thread.h"
#include "bot/scan/scan_stage.h"
#include "engine/engine.h"
#include "engine/symbol_settings.h"
#include "engine/mt5.h"
#include "execution/virtual_clock.h"
#include "sim/sim_terminal.h"

namespace velmora {
namespace {

struct ReplayOptions {
    std::vector<std::string> symbols;
    std::string from;
    std::string to;
    std::uint64_t seed = 1;
    std::vector<std::string> replays;  // SYMBOL=FILE
    std::string lot = "0.01";
    int trades_per_order = 1;
    bool auto_manage = false;
    std::string report;  // folder; empty: print the summary only
    bool events = false;  // every event line into the report folder too
    std::string log;      // the diagnostic log file; empty: none
    FaultOptions faults;
};

ReplayOptions options;

// The engine's own folder for the replay (log file, sounds, saved state), so
// that a replay neither reads nor overwrites the program's live state. The
// program's trained models are copied in, so the learned strategy trades as it
// would live. Removed when the replay ends.
class ReplayFolder {
public:
    explicit ReplayFolder(const std::filesystem::path& program)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-replay-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder for the replay's engine");
        path_ = pattern;
        std::error_code ignored;
        if (std::filesystem::is_directory(program / "models", ignored))
            std::filesystem::copy(program / "models", path_ / "models", std::filesystem::copy_options::recursive);
    }
    ~ReplayFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ReplayFolder(const ReplayFolder&) = delete;
    ReplayFolder& operator=(const ReplayFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Bars from files in place of the generated market, "SYMBOL=FILE" each.
void replay_files(sim::Market& market)
{
    for (const auto& spec : options.replays) {
        const auto eq = spec.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size())
            throw std::invalid_argument("--replay: expected SYMBOL=FILE, got " + spec);
        const std::string symbol = spec.substr(0, eq);
        if (!market.instrument(symbol)) throw std::invalid_argument("--replay: unknown symbol " + symbol);
        try {
            market.replay_csv(symbol, spec.substr(eq + 1));
        } catch (const std::runtime_error& error) {
            throw std::invalid_argument(error.what());  // a bad file is a bad argument: exit 2, one line
        }
    }
}

// Every interval of simulated time, the account's balance and equity for the
// chart, and now and then a progress line on standard error. Runs on the
// calling thread as one unit of the clock's work until the end of the span.
std::vector<EquitySample> sample_until_end(VirtualClock& clock, sim::SimTerminal& terminal, TimePoint from,
                                           TimePoint to)
{
    const Duration step = std::max<Duration>(std::chrono::minutes(1), (to - from) / 2000);
    const auto real_start = std::chrono::steady_clock::now();
    auto next_line = real_start;
    std::vector<EquitySample> samples;
    // Straight from the simulated terminal, which guards itself: the trading
    // lock may be held by a thread that waits on the clock, and this thread is
    // work the clock waits for. Observed rather than asked, so that the chart
    // neither takes a fault meant for the bot nor changes its last error.
    const auto sample = [&] {
        if (const auto account = terminal.observe_account())
            samples.push_back({epoch_seconds(clock.now()), account->balance, account->equity});
    };
    const auto progress = [&](bool last) {
        const auto real = std::chrono::steady_clock::now();
        if (!last && real < next_line) return;
        next_line = real + std::chrono::milliseconds(500);
        const double elapsed = std::chrono::duration<double>(real - real_start).count();
        const double simulated = std::chrono::duration<double>(clock.now() - from).count();
        std::cerr << fmt::format("\rReplay at {} UTC, {:.0f}x real time", utc_text(epoch_seconds(clock.now())),
                                 elapsed > 0 ? simulated / elapsed : 0.0)
                  << (last ? "\n" : "") << std::flush;
    };

    clock.begin_work();
    sample();
    while (!interrupt_requested() && clock.now() + step < to) {
        clock.sleep_for(step);
        sample();
        progress(false);
    }
    clock.end_work();
    if (!interrupt_requested()) clock.wait_for_end();
    progress(true);
    return samples;
}

}  // namespace

CLI::App* add_replay_command(CLI::App& app)
{
    CLI::App* replay = app.add_subcommand(
        "replay", "Run the whole bot over a span of simulated market time as fast as possible, and report its trades");
    replay->add_option("--symbols", options.symbols, "Symbols to trade")->delimiter(',')->required();
    replay->add_option("--from", options.from, "Start, \"YYYY-MM-DD HH:MM:SS\" UTC")->required();
    replay->add_option("--to", options.to, "End, \"YYYY-MM-DD HH:MM:SS\" UTC")->required();
    replay->add_option("--seed", options.seed, "Seed of the simulated market");
    replay->add_option("--replay", options.replays, "SYMBOL=FILE: that symbol's bars from a CSV file");
    replay->add_option("--lot", options.lot, "Lot size");
    replay->add_option("--trades-per-order", options.trades_per_order, "Orders per admitted signal (1 to 50)")
        ->check(CLI::Range(MIN_ORDERS_PER_BURST, MAX_ORDERS_PER_BURST));
    replay->add_flag("--auto-manage", options.auto_manage,
                     "Manage open positions: break-even, partial take-profits, trailing, forced exits");
    auto* report = replay->add_option("--report", options.report, "Folder for trades.csv, summary.json and equity.png");
    replay->add_flag("--events", options.events,
                     "Also write every event line to events.log in the report folder (tens of MB per simulated hour)")
        ->needs(report);
    replay->add_option("--log", options.log, "Write the diagnostic log to FILE (appended; none without it)");
    add_fault_options(*replay, options.faults);
    return replay;
}

int run_replay_command()
{
    stop_on_interrupt();
    const std::int64_t from_s = parse_start_time(options.from);
    const std::int64_t to_s = parse_start_time(options.to);
    if (to_s <= from_s) throw std::invalid_argument("--to must come after --from");
    require_known_symbols(options.symbols);
    const auto faults = make_fault_source(options.faults);
    const TimePoint from = from_epoch_seconds(from_s), to = from_epoch_seconds(to_s);

    const auto program = program_folder();
    const sim::SimSettings settings = sim::load_or_create_sim_settings(program / sim::SIM_SETTINGS_FILE);
    auto market = std::make_shared<sim::Market>(sim::instruments_for(settings), options.seed);
    replay_files(*market);
    const std::filesystem::path report = options.report;
    std::ofstream events;
    if (!report.empty()) {
        std::filesystem::create_directories(report);
        if (options.events) {
            events.open(report / "events.log", std::ios::trunc);
            if (!events) throw std::invalid_argument("--report: cannot write in " + report.string());
        }
    }

    // Fresh accounts in memory: the same arguments meet the same account.
    StopsRecorder stops(settings.default_login);  // before the terminal that reports to it
    auto clock = std::make_shared<VirtualClock>(from, to);
    auto terminal = std::make_shared<sim::SimTerminal>(clock, market, settings);
    terminal->set_trade_observer([&stops](std::int64_t login, const mt5::TradeRequest& request,
                                          const mt5::OrderResult& result) { stops.on_trade(login, request, result); });
    log_in(*terminal, settings, std::nullopt);

    const ReplayFolder folder(program);
    Engine state(clock, folder.path());
    ScopedEngine scope(state);
    // The engine's folder goes at the end, and its log with it: without
    // --log nobody would read the lines.
    state.log.reopen(options.log);
    mt5::attach_terminal(terminal_with_faults(terminal, faults));
    std::mutex events_mutex;
    state.recent_logs.set_listener([&](const std::string& line) {
        std::lock_guard lock(events_mutex);
        if (events.is_open()) events << line << '\n';
    });
    state.keeps_state = false;
    const double initial_balance = terminal->account_info().value_or(mt5::AccountInfo{}).balance;

    auto host = std::make_shared<HeadlessHost>(LotValue{options.lot}, options.auto_manage);
    set_main_account(*host, settings, std::nullopt);
    clock->begin_work();  // the runner's unit, counted before its thread starts
    StartParameters start;
    start.symbols = options.symbols;
    start.drawdown_limit = drawdown_limit("10");
    start.trades_per_order = options.trades_per_order;
    RunnerHooks hooks;
    hooks.after = [&] { clock->end_work(); };  // also when the runner failed: the replay's time must not wait on it
    RunnerThread runner;
    runner.start(host, start, scan_runner_stages(), hooks);

    const std::vector<EquitySample> samples = sample_until_end(*clock, *terminal, from, to);
    // Unless interrupted, every unit of work waits on the clock now: no cycle
    // is under way, so the runner stops before another one, whatever thread
    // the freeze wakes first, and no fault can meet one call or another
    // depending on when the terminal behind the chaos is put back.
    state.running = false;
    const auto stop_time = [&] {
        if (faults) faults->stop();
        clock->freeze();
    };
    end_headless_run(state, *host, terminal, stop_time, runner);

    std::vector<mt5::TradeDeal> deals;
    {
        std::lock_guard lock(state.mt5_lock);
        deals = mt5::history_deals_get(0, std::numeric_limits<std::int64_t>::max()).value_or(deals);
    }
    const std::vector<ReplayTrade> trades = closed_trades(deals, stops);
    const ReplaySummary summary = summarize(trades, initial_balance, from_s, to_s);
    std::cout << summary_json(summary) << std::endl;
    print_fault_counts(faults.get());
    {
        std::lock_guard lock(events_mutex);
        events.close();
    }
    if (!report.empty()) write_replay_report(report, trades, summary, samples);
    return 0;
}

}  // namespace velmora
