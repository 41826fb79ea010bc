// The runner on the simulated terminal with a manual clock: its pauses pass
// at once, and stages injected by the tests stop it after a few cycles.
#include "bot/runner.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bot/journal/deal_journal.h"
#include "engine/local_time.h"
#include "tests/engine/engine_fixture.h"

namespace velmora::testing {
namespace runner_test {

using namespace std::chrono_literals;

// Stands in for the application: it keeps each status text in order and counts the account
// refreshes. `lot` is open to the tests so that LotFallbacks can change it between runs.
class RecordingHost final : public BotHost {
public:
    explicit RecordingHost(LotValue lot) : lot(std::move(lot)) {}
    LotValue lot_entry() const override { return lot; }
    void update_account_info() override { ++refreshes; }
    void set_status(const std::string& text) override { statuses.push_back(text); }

    LotValue lot;
    int refreshes = 0;
    std::vector<std::string> statuses;
};

class RunnerTest : public EngineTest {
protected:
    // Stages that count cycles (the journal pass opens each cycle) and stop the
    // runner once `cycles` have started.
    RunnerStages stop_after(int cycles)
    {
        RunnerStages stages;
        stages.journal_pass = [this, cycles](BotHost&) {
            if (++journal_passes_in_cycle_head == cycles) state->running = false;
        };
        return stages;
    }

    void run(const RunnerStages& stages, const DrawdownLimit& limit = 10.0)
    {
        // Set anew each time because the previous run ended by clearing it.
        state->running = true;
        run_bot(host, limit, 1, stages);
    }

    // The messages of the feed's lines, from line `from` on.
    std::vector<std::string> messages(std::size_t from = 0) const
    {
        std::vector<std::string> out;
        const auto lines = state->recent_logs.lines();
        // A feed line carries a prefix that ends at its first " | ", and the message is what
        // follows. Tests with several runs pass the line count taken before a run as `from`, to
        // see only what that run said.
        for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].substr(lines[i].find(" | ") + 3));
        return out;
    }

    long count(const std::string& message) const
    {
        // Counts whole messages over the entire feed; a message that merely contains the text does
        // not match.
        const auto all = messages();
        return std::count(all.begin(), all.end(), message);
    }

    // Opens a 0.1-lot buy straight on the terminal; its position ticket.
    mt5::Ticket buy(const char* symbol)
    {
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = 0.1;
        r.type = mt5::ORDER_TYPE_BUY;
        const auto result = mt5::order_send(r);
        EXPECT_EQ(result->retcode, mt5::TRADE_RETCODE_DONE);
        // On a hedging account the opening order's number is also the position's ticket, which is
        // what the closing stage receives later.
        return result->order;
    }

    // Shared with the runner, which also stores it in state->app; the test's own pointer keeps the
    // records readable after the run.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>(LotValue{0.05});
    int journal_passes_in_cycle_head = 0;
};

TEST_F(RunnerTest, StartsScansAndStops)
{
    state->selected_symbols.set({"EURUSD", "XAUUSD"});
    RunnerStages stages;
    int cycles = 0;
    stages.arbitrage_probe = [&](const std::vector<std::string>&) {
        if (++cycles == 2) state->running = false;  // the second cycle still runs to its end
    };
    stages.scan_symbol = [](const SymbolTurn& turn) { return turn.symbol == "XAUUSD"; };
    int managed = 0;
    int missing_stop_passes = 0;
    stages.manage_open_positions = [&] { ++managed; };
    stages.attach_missing_stops = [&] { ++missing_stop_passes; };
    const auto start = clock->now();
    run(stages);

    const auto all = messages();
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[0], "✅ MT5 initialized successfully");
    EXPECT_EQ(all[1], "ℹ️ Bot started for symbols: EURUSD, XAUUSD");
    EXPECT_EQ(all[2], "ℹ️ Current session: London");  // 13:00 in the engine's zone
    EXPECT_EQ(count("ℹ️ Starting new scan cycle"), 2);
    EXPECT_EQ(count("ℹ️ Scanning symbol: EURUSD"), 2);
    EXPECT_EQ(all.back(), "⚠️ Bot stopped");
    EXPECT_EQ(host->statuses,
              (std::vector<std::string>{"Scanning EURUSD...", "Scanning XAUUSD...", "Idle", "Scanning EURUSD...",
                                        "Scanning XAUUSD...", "Idle"}));
    EXPECT_EQ(state->web_status_text.get(), "Running");
    EXPECT_EQ(host->refreshes, 2);
    EXPECT_EQ(managed, 0);              // automatic management is off
    EXPECT_EQ(missing_stop_passes, 2);  // missing stops are looked for all the same
    EXPECT_DOUBLE_EQ(state->base_lot_size, 0.05);
    EXPECT_EQ(clock->now() - start, 1000ms);  // two cycle pauses
    EXPECT_EQ(state->app.get(), host);
}

TEST_F(RunnerTest, GivesUpAfterThreeFailedAttaches)
{
    mt5::attach_terminal(nullptr);
    const auto start = clock->now();
    // The stage is only a guard: if the runner did start a cycle, the run would still end and the
    // test would fail instead of hanging.
    run(stop_after(1));
    EXPECT_FALSE(state->running);
    // The whole feed is compared, so this also shows that a failed start says neither "started"
    // nor "stopped".
    EXPECT_EQ(messages(), (std::vector<std::string>{"❌ MT5 init failed, attempt 1/3", "❌ MT5 init failed, attempt 2/3",
                                                    "❌ MT5 init failed, attempt 3/3",
                                                    "❌ MT5 init failed after 3 attempts"}));
    // The waits of all the attempts together, none of them spent in real time.
    EXPECT_EQ(clock->now() - start, 15s);
    EXPECT_NE(log_file_text().find("WARNING | MT5 initialization failed, attempt 3/3"), std::string::npos);
}

// A stop (a signal, /stop) while the terminal will not attach ends the attempts
// at once rather than after their pauses.
TEST_F(RunnerTest, AStopDuringTheAttachAttemptsEndsThem)
{
    mt5::attach_terminal(nullptr);
    state->recent_logs.set_listener([this](const std::string& line) {
        if (line.find("attempt 1/3") != std::string::npos) state->running = false;
    });
    const auto start = clock->now();
    run(stop_after(1));
    state->recent_logs.set_listener(nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{"❌ MT5 init failed, attempt 1/3"}));
    EXPECT_EQ(clock->now() - start, 0s);
}

TEST_F(RunnerTest, RefusesANettingAccount)
{
    // The usual accounts plus a netting one made the default login, on a terminal that shares the
    // fixture's clock and market. Initialization succeeds, so the refusal has to come from the
    // margin mode, before the first cycle.
    sim::SimSettings settings = engine_test_accounts();
    settings.accounts.push_back(
        {3001, "net-pass", "Test-Demo", "USD netting", "USD", 10000, 100, mt5::ACCOUNT_MARGIN_MODE_RETAIL_NETTING});
    settings.default_login = 3001;
    mt5::attach_terminal(std::make_shared<sim::SimTerminal>(clock, market, settings));
    state->selected_symbols.set({"EURUSD"});
    run(stop_after(3));
    EXPECT_FALSE(state->running);
    EXPECT_EQ(messages(), (std::vector<std::string>{"✅ MT5 initialized successfully",
                                                    "❌ Hedging account required: account 3001 nets its positions"}));
    EXPECT_EQ(journal_passes_in_cycle_head, 0) << "no cycle runs";
}

TEST(CheckDrawdown, LimitsAsNumbersAndText)
{
    struct Case {
        const char* why;
        double equity;
        DrawdownLimit limit;
        bool want;
    };
    // The starting balance is 1000 throughout, so a 10 % limit puts the threshold at 900 and a 20
    // % limit at 800; equity on the threshold passes. The cases at 850 pass only if the 20 was
    // really read, since the 10 % used for unreadable text would fail them.
    const Case cases[] = {
        {"below 90 % with \"10%\"", 890, std::string("10%"), false},
        {"exactly 90 % still passes", 900, 10.0, true},
        {"a cent below the threshold", 899.99, 10.0, false},
        {"\"20%\" as 20", 850, std::string("20%"), true},
        {"20 as \"20%\"", 850, 20.0, true},
        {"percent signs at both ends", 850, std::string("%20%"), true},
        {"blanks around the number", 850, std::string(" 20 %"), true},
        {"unreadable text is 10 %", 899, std::string("ten"), false},
        {"unreadable text is 10 %", 900, std::string("ten"), true},
        {"empty text is 10 %", 899, std::string(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(check_drawdown(c.equity, 1000, c.limit), c.want);
    }
}

TEST_F(RunnerTest, DrawdownStopClosesEveryPositionOfTheAccount)
{
    // Positions on symbols the bot does not trade; with a 0 % limit the spread
    // already paid puts equity below the starting balance.
    const std::vector<mt5::Ticket> opened{buy("EURUSD"), buy("XAUUSD")};
    state->selected_symbols.set({"GBPUSD"});
    RunnerStages stages = stop_after(5);
    std::vector<mt5::Ticket> closed;
    // Only notes the ticket and reports success, so the positions stay open on the terminal. The
    // comparison below therefore also requires that each ticket is asked for once, in the order of
    // opening.
    stages.close_position_by_ticket = [&](mt5::Ticket t) {
        closed.push_back(t);
        return true;
    };
    // The limit goes in as text and is quoted as such in the message, "(0%)". The check comes
    // before the symbols' turns, so GBPUSD is never scanned.
    run(stages, std::string("0%"));
    EXPECT_FALSE(state->running);
    EXPECT_EQ(closed, opened);
    EXPECT_EQ(count("❌ Maximum drawdown (0%) exceeded - stopping bot"), 1);
    EXPECT_EQ(count("ℹ️ Scanning symbol: GBPUSD"), 0);
    EXPECT_EQ(messages().back(), "⚠️ Bot stopped");
}

TEST_F(RunnerTest, LosingTheAccountRecordStopsTheBot)
{
    RunnerStages stages = stop_after(5);
    // This replaces the counting pass, so no stage stops the run any more: it ends only because
    // the runner gives up on the account. The pass comes before the cycle's account read, which
    // then finds no terminal at all.
    stages.journal_pass = [](BotHost&) { mt5::attach_terminal(nullptr); };  // gone for good
    run(stages);
    EXPECT_EQ(count("❌ Failed to fetch account info - stopping bot"), 1);
    EXPECT_EQ(messages().back(), "⚠️ Bot stopped");
}

TEST_F(RunnerTest, AnUnansweredAccountReadDoesNotStopTheBot)
{
    struct Case {
        const char* why;
        std::function<void()> fault;
    };
    // Unlike a terminal gone for good, both faults can be mended by a retry within the cycle, so
    // all three cycles must run and no stop may be reported.
    const Case cases[] = {
        {"the read itself goes unanswered", [this] { terminal->inject(sim::Fault::NoAnswer); }},
        // As a reconnection after a close or an order can leave it when its initialize goes unanswered.
        {"the terminal was left detached during the cycle", [] { mt5::shutdown(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t from = state->recent_logs.lines().size();
        // Both the stop after three passes and the choice of the cycles with a fault depend on
        // this counter, so each case starts it at 0.
        journal_passes_in_cycle_head = 0;
        RunnerStages stages = stop_after(3);
        // A copy taken before the stage is replaced; the new stage calls it, so the run still
        // stops after three passes.
        auto count_cycles = stages.journal_pass;
        stages.journal_pass = [&](BotHost& h) {
            // Just before the account read of the first two cycles; the
            // third is the last (`running` is cleared), and a terminal is
            // attached again only while the bot runs.
            if (journal_passes_in_cycle_head < 2) c.fault();
            count_cycles(h);
        };
        run(stages);
        const auto lines = messages(from);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "ℹ️ Starting new scan cycle"), 3);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "❌ Failed to fetch account info - stopping bot"), 0);
        // The attempts are written as warnings to the log file, while the feed hears only of a
        // final failure.
        EXPECT_NE(log_file_text().find(
                      fmt::format("WARNING | Account info unavailable, attempt 1/{}", ACCOUNT_INFO_ATTEMPTS)),
                  std::string::npos);
    }
}

TEST_F(RunnerTest, ALostConnectionIsRestoredAtTheNextCycle)
{
    struct Case {
        const char* why;
        std::function<void()> lose;
        bool restored_after_stop;  // for the runner's last journal pass
    };
    const Case cases[] = {
        {"trade server dropped", [this] { terminal->inject(sim::Fault::Disconnect); }, true},
        // A logout clears `running` first, so a terminal shut down then stays so.
        {"terminal left detached", [] { mt5::shutdown(); }, false},
    };
    state->selected_symbols.set({"EURUSD"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(mt5::initialize());
        RunnerStages stages;
        int cycles = 0;
        std::vector<bool> connected;  // at each journal pass: the cycle's head and the symbol's, then the last
        stages.journal_pass = [&](BotHost&) {
            const auto info = mt5::terminal_info();
            connected.push_back(info && info->connected);
        };
        stages.scan_symbol = [&](const SymbolTurn&) {
            if (++cycles == 3) state->running = false;  // stopping as a logout does, before the loss
            c.lose();                                     // at the end of every cycle, after its account read
            return false;
        };
        run(stages);
        EXPECT_EQ(cycles, 3);
        EXPECT_EQ(connected, (std::vector<bool>{true, true, true, true, true, true, c.restored_after_stop}));
    }
    EXPECT_EQ(count("❌ Failed to fetch account info - stopping bot"), 0);
    EXPECT_NE(log_file_text().find("MT5 terminal lost its trade server connection - reconnecting"), std::string::npos);
    EXPECT_NE(log_file_text().find("MT5 terminal not answering - attaching again"), std::string::npos);
}

TEST_F(RunnerTest, ClosesOfTheLastCycleAreJournalledBeforeTheRunnerEnds)
{
    // The drawdown stop closes the positions after the cycle's journal pass;
    // the runner's last pass must still count them.
    buy("EURUSD");
    buy("XAUUSD");
    RunnerStages stages;
    stages.journal_pass = check_and_log_deals;
    stages.close_position_by_ticket = [](mt5::Ticket ticket) {
        const auto position = mt5::positions_get(ticket)->front();
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = position.symbol;
        r.volume = position.volume;
        r.type = mt5::ORDER_TYPE_SELL;
        r.position = ticket;
        return mt5::order_send(r)->retcode == mt5::TRADE_RETCODE_DONE;
    };
    run(stages, 0.0);
    EXPECT_TRUE(mt5::positions_get()->empty());
    EXPECT_EQ(state->performance_metrics.get().total_trades, 2);
    EXPECT_EQ(messages().back(), "⚠️ Bot stopped");
}

TEST_F(RunnerTest, LotFallbacks)
{
    struct Case {
        LotValue lot;
        const char* start_message;  // empty: none
        const char* cycle_message;
        double lot_used;
    };
    // The lot is read once at the start, with 0.1 as fallback, and again in the cycle, with 0.01.
    // The cycle's value is the later one, so a bad entry ends as 0.01. Blanks around a number are
    // accepted.
    const Case cases[] = {
        {std::string("abc"),
         "❌ Invalid initial lot size: could not convert string to float: 'abc'. Using default 0.1",
         "❌ Invalid lot size: could not convert string to float: 'abc'. Using default 0.01", 0.01},
        {std::string("-1"), "❌ Invalid initial lot size: Lot size must be positive. Using default 0.1",
         "❌ Invalid lot size: Lot size must be positive. Using default 0.01", 0.01},
        {0.0, "❌ Invalid initial lot size: Lot size must be positive. Using default 0.1",
         "❌ Invalid lot size: Lot size must be positive. Using default 0.01", 0.01},
        {std::string(" 0.25 "), "", "", 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start_message);
        const std::size_t before = state->recent_logs.lines().size();
        journal_passes_in_cycle_head = 0;
        host->lot = c.lot;
        run(stop_after(1));
        const auto said = messages(before);
        // Searching backwards from position 0 can match only at the start, so this counts the
        // messages that begin with the error mark.
        const auto errors = std::count_if(said.begin(), said.end(), [](const auto& m) { return m.rfind("❌", 0) == 0; });
        if (*c.start_message) {
            EXPECT_EQ(std::count(said.begin(), said.end(), c.start_message), 1);
            EXPECT_EQ(std::count(said.begin(), said.end(), c.cycle_message), 1);
            // One from the start and one from the single cycle; any further error would break the
            // count.
            EXPECT_EQ(errors, 2);
        } else {
            EXPECT_EQ(errors, 0);
        }
        EXPECT_DOUBLE_EQ(state->base_lot_size, c.lot_used);
    }
}

TEST_F(RunnerTest, DayRollEmptiesTheNewDaysCounts)
{
    // 23:59:59 in the engine's zone on 2026-03-04.
    clock->set(from_epoch_seconds(ENGINE_T0 + 11 * 3600 - 1));
    {
        // Held only in this inner scope, so that the runner can work on the counts during run().
        std::lock_guard lock(state->daily_trade_lock);
        state->daily_trade_count["2026-03-04"] = {{"EURUSD", 2}};  // a restart on the same day keeps these
        state->daily_trade_count["2026-03-05"] = {{"EURUSD", 3}};
    }
    // With 500 ms between cycles, they start at 23:59:59, 23:59:59.5, midnight and half a second
    // after it. Two of them fall on the new day, yet it is announced once.
    run(stop_after(4));
    EXPECT_EQ(count("ℹ️ New trading day: 2026-03-05"), 1);
    std::lock_guard lock(state->daily_trade_lock);
    // The day that ended keeps its count; only the map of the day that begins is emptied.
    EXPECT_EQ(state->daily_trade_count["2026-03-04"].at("EURUSD"), 2);
    EXPECT_TRUE(state->daily_trade_count["2026-03-05"].empty());
}

TEST_F(RunnerTest, InitialScanProgressWithNoSymbols)
{
    state->initial_scan_phase = true;
    state->initial_scan_start_ts = now_seconds();
    state->initial_scan_total_seconds = 0;  // two seconds for one symbol's worth
    std::vector<int> progress;
    RunnerStages stages = stop_after(7);
    auto count_cycles = stages.journal_pass;
    stages.journal_pass = [&](BotHost& h) {
        // Read before the cycle updates it, so each value is the one left by the previous cycle. A
        // pause of 500 ms is a quarter of the two seconds: the second cycle computes 25, which the
        // third pass is the first to see. The 100 computed in the fifth cycle shows from the sixth
        // pass on.
        progress.push_back(state->scan_progress_percent);
        count_cycles(h);
    };
    run(stages);
    // One value per cycle, and the last from the runner's closing journal pass.
    EXPECT_EQ(progress, (std::vector<int>{0, 0, 25, 50, 75, 100, 100, 100}));
    EXPECT_FALSE(state->initial_scan_phase);
}

TEST_F(RunnerTest, AnErrorEndsTheCycleAndTheNextStartsFromTheFirstSymbol)
{
    state->selected_symbols.set({"EURUSD", "GBPUSD", "USDJPY"});
    std::vector<std::string> scanned;
    std::vector<TimePoint> cycle_starts;
    RunnerStages stages;
    stages.arbitrage_probe = [&](const std::vector<std::string>&) { cycle_starts.push_back(clock->now()); };
    stages.scan_symbol = [&](const SymbolTurn& turn) {
        scanned.push_back(turn.symbol);
        if (cycle_starts.size() == 1 && turn.symbol == "GBPUSD") throw std::runtime_error("boom");
        if (cycle_starts.size() == 2 && turn.symbol == "USDJPY") state->running = false;
        return false;
    };
    run(stages);
    EXPECT_EQ(scanned, (std::vector<std::string>{"EURUSD", "GBPUSD", "EURUSD", "GBPUSD", "USDJPY"}));
    EXPECT_EQ(count("❌ Bot loop error: boom"), 1);
    EXPECT_NE(log_file_text().find("ERROR | Bot loop error: boom"), std::string::npos);
    ASSERT_EQ(cycle_starts.size(), 2u);
    EXPECT_EQ(cycle_starts[1] - cycle_starts[0], 1500ms);  // the error pause and the cycle pause
}

TEST_F(RunnerTest, AClosedMarketRestsUntilItsNextQuote)
{
    state->selected_symbols.set({"EURUSD", "BTCUSD"});  // the pair closes Friday 22:00 UTC, the coin never
    const TimePoint friday = from_epoch_seconds(ENGINE_T0) + 2 * 24h + 12h;  // 22:00 UTC
    const std::vector<TimePoint> cycle_times = {
        friday - 2min,         // open
        friday + 30s,          // closed, but its last quote has not stood a minute yet
        friday + 90s,          // its quote stands: it rests
        friday + 1h,           // still resting
        friday + 48h + 5min,   // Sunday 22:05: a new quote, open again
    };
    std::vector<std::vector<std::string>> scanned(cycle_times.size());
    std::size_t cycle = 0;
    RunnerStages stages;
    stages.arbitrage_probe = [&](const std::vector<std::string>&) {
        clock->set(cycle_times[cycle++]);
        if (cycle == cycle_times.size()) state->running = false;
    };
    stages.scan_symbol = [&](const SymbolTurn& turn) {
        scanned[cycle - 1].push_back(turn.symbol);
        return false;
    };
    run(stages);

    using Symbols = std::vector<std::string>;
    EXPECT_EQ(scanned, (std::vector<Symbols>{{"EURUSD", "BTCUSD"},
                                             {"EURUSD", "BTCUSD"},
                                             {"BTCUSD"},
                                             {"BTCUSD"},
                                             {"EURUSD", "BTCUSD"}}));
    EXPECT_EQ(count("⏸️ EURUSD: market closed; waiting for the next quote"), 1);
    EXPECT_EQ(count("▶️ EURUSD: market open again"), 1);
    EXPECT_EQ(count("ℹ️ Scanning symbol: EURUSD"), 3);
    EXPECT_FALSE(state->market_rest.resting("EURUSD"));
}

}  // namespace runner_test
}  // namespace velmora::testing
