// The saved state: what survives a restart, what a restart resets, a save
// cut short by a killed process, and files the program did not write.
#include "bot/journal/saved_state.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "bot/scan/scan_stage.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/quiet_host.h"

namespace velmora {
namespace saved_state_test {

using namespace std::chrono_literals;

// The five saved values, read from or written to the current engine.
struct StateValues {
    DailyTradeCount days;
    double last_deal_time = 0;
    std::set<mt5::Ticket> logged_deals;
    PerformanceMetrics metrics;
    std::map<std::string, StrategyStats> strategies;

    static StateValues current()
    {
        Engine& e = engine();
        StateValues v;
        {
            std::lock_guard lock(e.daily_trade_lock);
            v.days = e.daily_trade_count;
        }
        v.last_deal_time = e.last_deal_time;
        v.logged_deals = e.logged_deals.get();
        v.metrics = e.performance_metrics.get();
        v.strategies = e.strategy_performance.get();
        return v;
    }

    void install() const
    {
        Engine& e = engine();
        {
            std::lock_guard lock(e.daily_trade_lock);
            e.daily_trade_count = days;
        }
        e.last_deal_time = last_deal_time;
        e.logged_deals.set(logged_deals);
        e.performance_metrics.set(metrics);
        e.strategy_performance.set(strategies);
    }
};

void expect_metrics(const PerformanceMetrics& got, const PerformanceMetrics& want)
{
    EXPECT_EQ(got.total_trades, want.total_trades);
    EXPECT_EQ(got.win_rate, want.win_rate);
    EXPECT_EQ(got.avg_profit, want.avg_profit);
    EXPECT_EQ(got.total_profit, want.total_profit);
}

void expect_strategies(const std::map<std::string, StrategyStats>& got,
                       const std::map<std::string, StrategyStats>& want)
{
    auto flat = [](const std::map<std::string, StrategyStats>& m) {
        std::map<std::string, std::pair<int, double>> out;
        for (const auto& [k, s] : m) out[k] = {s.trades, s.total_profit};
        return out;
    };
    EXPECT_EQ(flat(got), flat(want));
}

void expect_state(const StateValues& got, const StateValues& want)
{
    EXPECT_EQ(got.days, want.days);
    EXPECT_EQ(got.last_deal_time, want.last_deal_time);
    EXPECT_EQ(got.logged_deals, want.logged_deals);
    expect_metrics(got.metrics, want.metrics);
    expect_strategies(got.strategies, want.strategies);
}

StateValues sample_state()
{
    StateValues v;
    v.days = {{"2026-03-03", {{"EURUSD", 4}}}, {"2026-03-04", {{"EURUSD", 3}, {"XAUUSD", 1}}}};
    v.last_deal_time = 1772617000.25;
    v.logged_deals = {501, 502, std::numeric_limits<mt5::Ticket>::max()};
    v.metrics = {7, 3.0 / 7, 12.5 / 7, 12.5};
    v.strategies = {{"Break & Retest BUY", {5, 20.25}}, {"Fair Value Gap SELL", {2, -7.75}}};
    return v;
}

class SavedStateTest : public testing::EngineTest {
protected:
    std::filesystem::path state_file() const { return folder / STATE_FILE_NAME; }

    std::string saved_text() const
    {
        std::ifstream in(state_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void write_state_file(const std::string& text) const
    {
        std::ofstream out(state_file(), std::ios::binary | std::ios::trunc);
        out << text;
    }
};

// Saved, then a new process in the same folder: loading restores all five
// values; starting the runner keeps the statistics and day counts, opens a
// fresh journal window and forgets the journalled tickets the account's
// history does not hold, so its first pass reports that history.
TEST_F(SavedStateTest, SurvivesARestartAndTheRunnerResetsTheWindow)
{
    const StateValues saved = sample_state();
    saved.install();
    save_state();
    ASSERT_TRUE(std::filesystem::exists(state_file()));

    clock->advance(2h);
    Engine restarted(clock, folder);
    const ScopedEngine scope(restarted);
    mt5::attach_terminal(terminal);  // the new process attaches the same terminal
    load_state();
    expect_state(StateValues::current(), saved);

    restarted.running = true;
    RunnerStages stages = scan_runner_stages();
    stages.arbitrage_probe = [&](const std::vector<std::string>&) { restarted.running = false; };
    const double started = now_seconds();
    run_bot(std::make_shared<testing::QuietHost>(), 10.0, 1, stages);

    const StateValues after = StateValues::current();
    EXPECT_EQ(after.days, saved.days) << "same day: the counts stay";
    expect_metrics(after.metrics, saved.metrics);
    expect_strategies(after.strategies, saved.strategies);
    EXPECT_EQ(after.last_deal_time, started);
    const auto history = terminal->history_deals_get(0, epoch_seconds(clock->now()));
    ASSERT_TRUE(history && history->size() == 1u) << "the deposit only";
    EXPECT_EQ(after.logged_deals, (std::set<mt5::Ticket>{history->front().ticket}));
    const auto lines = restarted.recent_logs.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.ends_with("| ℹ️ Account credited: +10000.00 USD"); }),
        1);
}

// A position opened and closed on the account, which outlives the program.
void round_trip(const std::string& comment)
{
    mt5::TradeRequest r;
    r.action = mt5::TRADE_ACTION_DEAL;
    r.symbol = "EURUSD";
    r.volume = 0.1;
    r.type = mt5::ORDER_TYPE_BUY;
    r.comment = comment;
    const auto opened = mt5::order_send(r);
    ASSERT_TRUE(opened && opened->retcode == mt5::TRADE_RETCODE_DONE);
    r.type = mt5::ORDER_TYPE_SELL;
    r.position = opened->order;
    ASSERT_EQ(mt5::order_send(r)->retcode, mt5::TRADE_RETCODE_DONE);
}

// One cycle of the runner with the program's journal, sending no orders.
void run_one_cycle(Engine& e)
{
    e.running = true;
    RunnerStages stages = scan_runner_stages();
    stages.scan_symbol = [](const SymbolTurn&) { return false; };
    stages.arbitrage_probe = [&](const std::vector<std::string>&) { e.running = false; };
    run_bot(std::make_shared<testing::QuietHost>(), 10.0, 1, stages);
}

std::size_t closed_lines(const Engine& e)
{
    const auto lines = e.recent_logs.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find(" closed at ") != std::string::npos; });
}

// The account keeps its history across a restart: the new run reports and
// counts only the deal closed while the bot was down, not the one it had
// already journalled.
TEST_F(SavedStateTest, ARestartReportsEachClosedDealOnce)
{
    round_trip("Break & Retest BUY 1");
    run_one_cycle(*state);
    ASSERT_EQ(closed_lines(*state), 1u);

    clock->advance(1h);
    round_trip("Fair Value Gap BUY 1");  // while no bot runs
    clock->advance(1h);
    Engine restarted(clock, folder);
    const ScopedEngine scope(restarted);
    mt5::attach_terminal(terminal);
    run_one_cycle(restarted);

    EXPECT_EQ(closed_lines(restarted), 1u);
    EXPECT_EQ(restarted.performance_metrics.get().total_trades, 2);
    const auto strategies = restarted.strategy_performance.get();
    EXPECT_EQ(strategies.at("Break & Retest BUY").trades, 1);
    EXPECT_EQ(strategies.at("Fair Value Gap BUY").trades, 1);
}

// Waits for the child and returns the signal that ended it (0 for none).
int end_signal(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A process that dies during a save leaves the last whole save behind:
// first one that dies half-way through writing (its file-size limit ends it
// there), then one killed at some point of a loop of saves.
TEST_F(SavedStateTest, ADeathDuringASaveLeavesTheLastWholeFile)
{
    StateValues big = sample_state();
    for (mt5::Ticket t = 1; t <= 100000; ++t) big.logged_deals.insert(t * 7);
    big.install();
    save_state();
    const auto half = static_cast<rlim_t>(std::filesystem::file_size(state_file()) / 2);

    const pid_t cut_short = ::fork();
    ASSERT_GE(cut_short, 0);
    if (cut_short == 0) {
        const rlimit no_core{0, 0};
        const rlimit limit{half, half};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        state->performance_metrics.with([](PerformanceMetrics& m) { ++m.total_trades; });
        save_state();
        ::_exit(0);
    }
    // The big ticket set is compared whole, not printed.
    auto expect_a_whole_save = [&](int saves_at_least) {
        StateValues{}.install();
        load_state();
        EXPECT_EQ(log_count("Failed to load state"), 0u);
        const StateValues loaded = StateValues::current();
        EXPECT_TRUE(loaded.logged_deals == big.logged_deals);
        EXPECT_GE(loaded.metrics.total_trades, big.metrics.total_trades + saves_at_least);
        expect_strategies(loaded.strategies, big.strategies);
    };
    EXPECT_EQ(end_signal(cut_short), SIGXFSZ);
    expect_a_whole_save(0);

    int saves[2];
    ASSERT_EQ(::pipe(saves), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        ::close(saves[0]);
        for (;;) {
            state->performance_metrics.with([](PerformanceMetrics& m) { ++m.total_trades; });
            save_state();
            const char done = 1;
            if (::write(saves[1], &done, 1) != 1) ::_exit(1);
        }
    }
    ::close(saves[1]);
    char done = 0;
    for (int n = 0; n < 3; ++n) ASSERT_EQ(::read(saves[0], &done, 1), 1);
    std::this_thread::sleep_for(3ms);  // into the next save
    ::kill(killed, SIGKILL);
    EXPECT_EQ(end_signal(killed), SIGKILL);
    ::close(saves[0]);

    expect_a_whole_save(3);
    EXPECT_EQ(log_count("Failed to save state"), 0u);
}

// Anything but a whole document of this program's shape is refused before
// a single value changes, and moved aside under a name of its own with a line
// in the feed and the log file, so that the next save overwrites none of it.
TEST_F(SavedStateTest, UnreadableFileChangesNothingAndIsKeptAside)
{
    const StateValues kept = sample_state();
    kept.install();
    save_state();
    const std::string whole = saved_text();
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"not text", std::string("\x80\x04\x95\x1f\x00\x00\x00", 7)},
        {"trailing bytes", whole + "\x80"},
        {"not a map", "[1, 2, 3]"},
        {"someone else's keys", R"({"logged_deals": [1], "zone": "blue"})"},
        {"a ticket below 0", R"({"daily_trade_count": {}, "logged_deals": [1, -2]})"},
        {"a count that is not whole", R"({"daily_trade_count": {"2026-03-04": {"EURUSD": 1.5}}})"},
        {"a time that is text", R"({"last_deal_time": "yesterday", "logged_deals": []})"},
        {"statistics without their fields", R"({"performance_metrics": {"total_trades": 3}})"},
        {"a strategy that is not a record", R"({"strategy_performance": {"Breakout BUY": 3}})"},
    };
    std::size_t failures = 0;
    for (const auto& [why, text] : cases) {
        SCOPED_TRACE(why);
        write_state_file(text);
        load_state();
        EXPECT_EQ(log_count("| ERROR | Failed to load state: "), ++failures);
        expect_state(StateValues::current(), kept);
        EXPECT_FALSE(std::filesystem::exists(state_file()));
    }

    // All in the same second: each under a name of its own, with its bytes.
    const std::regex aside(R"(bot_state\.pkl\.unreadable-[0-9]{8}-[0-9]{6}(-[0-9]+)?)");
    std::multiset<std::string> texts_aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), aside)) {
            std::ifstream in(entry.path(), std::ios::binary);
            texts_aside.insert({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        }
    std::multiset<std::string> written;
    for (const auto& c : cases) written.insert(c.second);
    EXPECT_TRUE(texts_aside == written) << texts_aside.size() << " files kept aside";
    const auto lines = state->recent_logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("| ⚠️ bot_state.pkl could not be read; it is kept as bot_state.pkl.unreadable-") !=
                                       std::string::npos;
                            }),
              std::ssize(cases));
    EXPECT_EQ(log_count("| WARNING | bot_state.pkl could not be read; it is kept as bot_state.pkl.unreadable-"),
              std::size(cases));

    save_state();  // a new file beside the kept ones
    StateValues{}.install();
    load_state();
    expect_state(StateValues::current(), kept);
    EXPECT_EQ(log_count("Failed to load state"), failures);
}

TEST_F(SavedStateTest, MissingFileOrKeysKeepTheirDefaults)
{
    const StateValues before = sample_state();
    before.install();
    load_state();  // no file yet
    expect_state(StateValues::current(), before);

    write_state_file(R"({"daily_trade_count": {"2026-03-04": {"GBPUSD": 2}}})");
    load_state();
    const StateValues got = StateValues::current();
    EXPECT_EQ(got.days, (DailyTradeCount{{"2026-03-04", {{"GBPUSD", 2}}}}));
    EXPECT_EQ(got.last_deal_time, now_seconds());
    EXPECT_TRUE(got.logged_deals.empty());
    expect_metrics(got.metrics, before.metrics);
    EXPECT_TRUE(got.strategies.empty());
    EXPECT_EQ(log_count("Failed to load state"), 0u);
}

}  // namespace saved_state_test
}  // namespace velmora
