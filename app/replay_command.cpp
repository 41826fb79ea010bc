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

#include "app/equity_curve.h"
#include "app/fault_options.h"
#include "app/headless_host.h"
#include "app/headless_session.h"
#include "app/in_sample_check.h"
#include "app/interrupt.h"
#include "app/program_folder.h"
#include "app/replay_report.h"
#include "app/risk_options.h"
#include "app/settings_overrides.h"
#include "app/start_time.h"
#include "bot/runner_thread.h"
#include "bot/scan/scan_stage.h"
#include "engine/engine.h"
#include "engine/settings_document.h"
#include "engine/symbol_settings.h"
#include "engine/mt5.h"
#include "execution/virtual_clock.h"
#include "sim/currency.h"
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
    std::vector<std::string> settings;  // SECTION.KEY=VALUE of the settings document
    std::string report;  // folder; empty: print the summary only
    bool events = false;  // every event line into the report folder too
    std::string log;      // the diagnostic log file; empty: none
    FaultOptions faults;
    RiskOptions risk;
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

// Spans longer than this many minutes are sampled more sparsely.
constexpr int MAX_INTERVAL_SAMPLES = 50000;

// Straight from the simulated terminal, which guards itself: the trading lock
// may be held by a thread that waits on the clock, and this thread is work the
// clock waits for. Observed rather than asked, so that the curve neither takes
// a fault meant for the bot nor changes its last error.
void sample_account(const VirtualClock& clock, sim::SimTerminal& terminal, EquityCurve& curve)
{
    if (const auto account = terminal.observe_account())
        curve.add({epoch_seconds(clock.now()), account->balance, account->equity});
}

// Every interval of simulated time, once the moment's work is done, the
// account's balance and equity for the curve, and now and then a progress
// line on standard error. Runs on the calling thread as one unit of the
// clock's work until the end of the span.
void sample_until_end(VirtualClock& clock, sim::SimTerminal& terminal, EquityCurve& curve, TimePoint from,
                      TimePoint to)
{
    const Duration step = std::max<Duration>(std::chrono::minutes(1), (to - from) / MAX_INTERVAL_SAMPLES);
    const auto real_start = std::chrono::steady_clock::now();
    auto next_line = real_start;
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
    while (!interrupt_requested() && clock.now() + step < to) {
        clock.sleep_for(step);
        // What the bot does at this moment comes first, whichever thread the
        // clock happens to run first, so that the same replay samples the same.
        clock.wait_for_others();
        sample_account(clock, terminal, curve);
        progress(false);
    }
    clock.end_work();
    if (!interrupt_requested()) clock.wait_for_end();
    progress(true);
}

// The price of `symbol`'s spread at second `t` for one lot, in `currency`.
double spread_value(const sim::Market& market, const std::string& currency, const std::string& symbol,
                    std::int64_t t)
{
    const sim::InstrumentSpec* spec = market.instrument(symbol);
    const auto quote = market.quote(symbol, t);
    if (!spec || !quote) return 0;
    const double rate = sim::conversion_rate(market, spec->currency_profit, currency, t).value_or(1.0);
    return (quote->ask - quote->bid) * spec->contract_size * rate;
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
    replay->add_option("--set", options.settings,
                       "SECTION.KEY=VALUE: a value of the settings document, VALUE as JSON (limits.max_open_trades=5)");
    auto* report = replay->add_option("--report", options.report,
                                      "Folder for trades.csv, open_positions.csv, equity.csv, summary.json, "
                                      "report.html and equity.png");
    replay->add_flag("--events", options.events,
                     "Also write every event line to events.log in the report folder (tens of MB per simulated hour)")
        ->needs(report);
    replay->add_option("--log", options.log, "Write the diagnostic log to FILE (appended; none without it)");
    add_fault_options(*replay, options.faults);
    add_risk_options(*replay, options.risk);
    return replay;
}

int run_replay_command()
{
    stop_on_interrupt();
    const std::int64_t from_s = parse_start_time(options.from);
    const std::int64_t to_s = parse_start_time(options.to);
    if (to_s <= from_s) throw std::invalid_argument("--to must come after --from");
    require_known_symbols(options.symbols);
    const nlohmann::json document = settings_from_overrides(options.settings);
    check_risk_options(options.risk);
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
    EquityCurve curve(settings.default_login);
    auto clock = std::make_shared<VirtualClock>(from, to);
    auto terminal = std::make_shared<sim::SimTerminal>(clock, market, settings);
    terminal->set_trade_observer([&stops](std::int64_t login, const mt5::TradeRequest& request,
                                          const mt5::OrderResult& result) { stops.on_trade(login, request, result); });
    terminal->set_deal_observer([&curve](std::int64_t login, std::int64_t time, double balance, double equity) {
        curve.on_deal(login, time, balance, equity);
    });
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
    const std::string currency = terminal->account_info().value_or(mt5::AccountInfo{}).currency;
    sample_account(*clock, *terminal, curve);  // the start, before the bot's first order
    for (const std::string& line : in_sample_lines(options.symbols, from_s, to_s)) std::cerr << line << '\n';

    auto host = std::make_shared<HeadlessHost>(LotValue{options.lot}, options.auto_manage);
    if (!options.settings.empty()) host->advanced_settings = std::make_shared<SettingsDocument>(document);
    set_main_account(*host, settings, std::nullopt);
    apply_risk_options(options.risk, *host);
    clock->begin_work();  // the runner's unit, counted before its thread starts
    StartParameters start;
    start.symbols = options.symbols;
    start.drawdown_limit = drawdown_limit("10");
    start.trades_per_order = options.trades_per_order;
    RunnerHooks hooks;
    hooks.after = [&] { clock->end_work(); };  // also when the runner failed: the replay's time must not wait on it
    RunnerThread runner;
    runner.start(host, start, scan_runner_stages(), hooks);

    sample_until_end(*clock, *terminal, curve, from, to);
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
    std::vector<mt5::TradePosition> still_open;
    {
        std::lock_guard lock(state.mt5_lock);
        deals = mt5::history_deals_get(0, std::numeric_limits<std::int64_t>::max()).value_or(deals);
        still_open = mt5::positions_get().value_or(still_open);
    }
    // The end as the terminal saw it: what the last cycle did at the final moment included.
    const std::int64_t end_s = epoch_seconds(clock->now());
    sample_account(*clock, *terminal, curve);
    const TradeSources sources{stops, host->turned_entries(), [&](const std::string& symbol, std::int64_t t) {
                                   return spread_value(*market, currency, symbol, t);
                               }};
    const std::vector<ReplayTrade> trades = replay_trades(deals, still_open, end_s, sources);
    const std::vector<EquitySample> samples = curve.samples();
    const ReplaySummary summary = summarize(trades, samples, from_s, end_s);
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
