// The deal journal on the simulated terminal, or on chosen deal records where
// exact profits matter: its lines, sounds, statistics, strategy switch-off,
// re-entry locks, and one report per deal however the passes fall.
#include "bot/journal/deal_journal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bot/journal/amount_text.h"
#include "bot/journal/performance.h"
#include "bot/journal/recent_deals.h"
#include "bot/journal/saved_state.h"
#include "engine/local_time.h"
#include "engine/notification_sounds.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/engine/quiet_host.h"

namespace velmora {
namespace deal_journal_test {

using namespace std::chrono_literals;

// Sounds go to SDL's silent driver: requested and played, never heard.
[[maybe_unused]] const bool silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

// Serves the deals the test adds, by the range asked; the simulated terminal
// answers everything else. Its account record can be made to fail.
class ChosenDealsTerminal final : public testing::ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;

    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) override
    {
        std::unique_lock lock(mutex_);
        // Every other fetch waits a while for a partner, so that fetches
        // which can run at the same time do, and answer alike.
        const std::uint64_t mine = ++fetches_;
        fetched_.notify_all();
        if (mine % 2 == 1) fetched_.wait_for(lock, pair_wait, [&] { return fetches_ > mine; });
        std::vector<mt5::TradeDeal> out;
        for (const auto& d : deals_)
            if (d.time >= from && d.time <= to) out.push_back(d);
        return out;
    }

    std::optional<mt5::AccountInfo> account_info() override
    {
        if (account_fails) throw std::runtime_error("account record unreadable");
        return ForwardingTerminal::account_info();
    }

    void add(const mt5::TradeDeal& deal)
    {
        std::lock_guard lock(mutex_);
        deals_.push_back(deal);
    }

    std::atomic<bool> account_fails{false};
    std::chrono::milliseconds pair_wait{0};  // set before the fetches start

private:
    std::mutex mutex_;
    std::condition_variable fetched_;
    std::uint64_t fetches_ = 0;
    std::vector<mt5::TradeDeal> deals_;
};

mt5::TradeDeal closing_deal(mt5::Ticket ticket, std::int64_t time, double profit, const std::string& comment)
{
    mt5::TradeDeal d;
    d.ticket = ticket;
    d.time = time;
    d.type = mt5::DEAL_TYPE_SELL;
    d.entry = mt5::DEAL_ENTRY_OUT;
    d.symbol = "EURUSD";
    d.volume = 0.1;
    d.price = 1.085;
    d.profit = profit;
    d.comment = comment;
    return d;
}

mt5::TradeDeal balance_deal(mt5::Ticket ticket, std::int64_t time, double amount)
{
    mt5::TradeDeal d;
    d.ticket = ticket;
    d.time = time;
    d.type = mt5::DEAL_TYPE_BALANCE;
    d.profit = amount;
    return d;
}

mt5::TradeDeal opening_deal(mt5::Ticket ticket, std::int64_t time)
{
    mt5::TradeDeal d;
    d.ticket = ticket;
    d.time = time;
    d.entry = mt5::DEAL_ENTRY_IN;
    d.symbol = "EURUSD";
    d.volume = 0.1;
    return d;
}

class DealJournalTest : public testing::EngineTest {
protected:
    DealJournalTest()
    {
        write_notification_sounds(folder);
        // Where the runner starts the journal's window.
        state->last_deal_time = now_seconds();
    }

    void use_chosen_deals() { mt5::attach_terminal(chosen); }

    void pass() { check_and_log_deals(host); }

    std::size_t feed_count(const std::string& message) const
    {
        const auto lines = state->recent_logs.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.substr(line.find(" | ") + 3) == message; });
    }

    // The file names of the sounds requested so far, in order.
    std::vector<std::string> queued_sounds() const
    {
        const std::string marker = "| INFO | Queued sound: ";
        const std::string log = log_file_text();
        std::vector<std::string> out;
        for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
            const auto begin = at + marker.size();
            out.push_back(std::filesystem::path(log.substr(begin, log.find('\n', begin) - begin)).filename());
        }
        return out;
    }

    std::int64_t now_s() const { return epoch_seconds(clock->now()); }

    mt5::Ticket open(const std::string& symbol, mt5::OrderType type)
    {
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = 0.1;
        r.type = type;
        r.comment = "Break & Retest BUY 1";
        const auto result = mt5::order_send(r);
        EXPECT_TRUE(result && result->retcode == mt5::TRADE_RETCODE_DONE);
        return result ? result->order : 0;
    }

    // Closes the position and returns the exit deal it booked.
    mt5::TradeDeal close(const std::string& symbol, mt5::OrderType opened_as, mt5::Ticket position)
    {
        mt5::TradeRequest r;
        r.action = mt5::TRADE_ACTION_DEAL;
        r.symbol = symbol;
        r.volume = 0.1;
        r.type = opened_as == mt5::ORDER_TYPE_BUY ? mt5::ORDER_TYPE_SELL : mt5::ORDER_TYPE_BUY;
        r.position = position;
        r.comment = "Closed by user";
        const auto result = mt5::order_send(r);
        EXPECT_TRUE(result && result->retcode == mt5::TRADE_RETCODE_DONE);
        return deal_of(position, mt5::DEAL_ENTRY_OUT);
    }

    mt5::TradeDeal deal_of(mt5::Ticket position, mt5::DealEntry entry)
    {
        for (const auto& d : terminal->history_deals_get(0, now_s()).value_or(std::vector<mt5::TradeDeal>{}))
            if (d.position_id == position && d.entry == entry) return d;
        ADD_FAILURE() << "no deal for " << position;
        return {};
    }

    std::shared_ptr<ChosenDealsTerminal> chosen = std::make_shared<ChosenDealsTerminal>(terminal);
    testing::QuietHost host;
};

// ------------------------------------------------------------------ texts

TEST(DealJournalText, AmountsAreGroupedInThousands)
{
    struct Case {
        double amount;
        const char* want;
    };
    const Case cases[] = {
        {1234567.891, "1,234,567.89"}, {-1234.5, "-1,234.50"}, {0, "0.00"},
        {999.999, "1,000.00"},         {100, "100.00"},        {-0.004, "-0.00"},
        {123456, "123,456.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(grouped_amount(c.amount), c.want) << c.amount;
}

TEST(DealJournalText, StrategyKeyIsTheCommentBeforeItsLastBlank)
{
    struct Case {
        const char* comment;
        const char* want;
    };
    const Case cases[] = {
        {"Break & Retest BUY 1", "Break & Retest BUY"},
        {"  Fair Value Gap SELL   12", "Fair Value Gap SELL"},
        {"Breakout", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(strategy_key(c.comment), c.want) << c.comment;
}

// ------------------------------------------------------------------ closing deals

// Profits 10, −5 and 0, one close per pass: each its line and sound; the
// close at 0 plays the profitable sound but is no win; a comment without a
// blank counts only overall.
TEST_F(DealJournalTest, ClosingDealsKeepStatisticsAndChooseTheirSound)
{
    use_chosen_deals();
    struct Step {
        double profit;
        const char* comment;
        const char* line;
        const char* sound;
    };
    const Step steps[] = {
        {10, "Break & Retest BUY 1",
         "ℹ️ EURUSD closed at 13:00:01 with Profit +10.00 USD (Strategy: Break & Retest BUY)",
         CLOSE_PROFITABLE_SOUND_FILE},
        {-5, "Break & Retest BUY 2",
         "ℹ️ EURUSD closed at 13:00:02 with Profit -5.00 USD (Strategy: Break & Retest BUY)",
         CLOSE_LOSING_SOUND_FILE},
        {0, "Breakout", "ℹ️ EURUSD closed at 13:00:03 with Profit +0.00 USD (Strategy: Unknown)",
         CLOSE_PROFITABLE_SOUND_FILE},
    };
    mt5::Ticket ticket = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        clock->advance(1s);
        chosen->add(closing_deal(++ticket, now_s(), step.profit, step.comment));
        pass();
        EXPECT_EQ(feed_count(step.line), 1u);
        ASSERT_FALSE(queued_sounds().empty());
        EXPECT_EQ(queued_sounds().back(), step.sound);
    }

    const PerformanceMetrics m = state->performance_metrics.get();
    EXPECT_EQ(m.total_trades, 3);
    EXPECT_DOUBLE_EQ(m.total_profit, 5);
    EXPECT_DOUBLE_EQ(m.win_rate, 1.0 / 3);
    EXPECT_DOUBLE_EQ(m.avg_profit, 5.0 / 3);
    const auto strategies = state->strategy_performance.get();
    ASSERT_EQ(strategies.size(), 1u);
    EXPECT_EQ(strategies.at("Break & Retest BUY").trades, 2);
    EXPECT_DOUBLE_EQ(strategies.at("Break & Retest BUY").total_profit, 5);
    EXPECT_EQ(queued_sounds().size(), 3u);
}

// A close counts for the strategy that opened its position, wherever the
// opening deal lies; only when none is found does its own comment decide.
TEST_F(DealJournalTest, CloseCountsForTheStrategyThatOpenedItsPosition)
{
    use_chosen_deals();
    struct Case {
        const char* name;
        std::optional<std::int64_t> opened_ago;  // seconds before the close; none: no opening deal
        const char* closing_comment;
        const char* strategy;
    };
    const Case cases[] = {
        {"opened within the pass's window", 30, "[sl 1.08412]", "Breakout SELL"},
        {"opened long before the window", 6 * 3600, "[sl 1.08412]", "Breakout SELL"},
        {"no opening deal to be found", std::nullopt, "Momentum BUY 2", "Momentum BUY"},
    };
    mt5::Ticket ticket = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock->advance(1h);
        const mt5::Ticket position = ++ticket;
        if (c.opened_ago) {
            mt5::TradeDeal opened = opening_deal(++ticket, now_s() - *c.opened_ago);
            opened.position_id = position;
            opened.comment = "Breakout SELL 1";
            chosen->add(opened);
        }
        mt5::TradeDeal closed = closing_deal(++ticket, now_s(), -4, c.closing_comment);
        closed.position_id = position;
        chosen->add(closed);
        const auto before = state->strategy_performance.get();
        const int counted_before = before.contains(c.strategy) ? before.at(c.strategy).trades : 0;
        pass();
        EXPECT_EQ(state->strategy_performance.get().at(c.strategy).trades, counted_before + 1);
        EXPECT_EQ(feed_count(fmt::format("ℹ️ EURUSD closed at {} with Profit -4.00 USD (Strategy: {})",
                                         format_local(from_epoch_seconds(closed.time), "%H:%M:%S"), c.strategy)),
                  1u);
    }
    EXPECT_FALSE(state->strategy_performance.get().contains("[sl"));
}

std::vector<std::string> names(const StrategyList& list)
{
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

// A strategy goes once it has more than ten closes and a negative total,
// every entry of exactly its name at once, while another thread keeps
// running over snapshots of the table.
TEST_F(DealJournalTest, EleventhLosingCloseRemovesTheStrategyWhileRunsReadTheTable)
{
    const std::vector<std::string> full{"Breakout", "Break & Retest", "Breakout", "Breakout BUY"};
    const std::vector<std::string> kept{"Break & Retest", "Breakout BUY"};
    struct Case {
        const char* why;
        std::vector<double> profits;
        std::size_t removed_at;  // the close that removes it (1-based); 0: never
        std::size_t log_lines;
    };
    std::vector<double> twelve_losses(12, -1.0);
    std::vector<double> back_to_plus(10, -1.0);
    back_to_plus.push_back(20);
    std::vector<double> back_to_zero(10, -1.0);
    back_to_zero.push_back(10);
    const Case cases[] = {
        {"the 11th loss removes it; a later loss logs again", twelve_losses, 11, 2},
        {"a positive total after 11 closes keeps it", back_to_plus, 0, 0},
        {"a total of exactly 0 keeps it", back_to_zero, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        state->strategy_performance.set({});
        const std::size_t lines_before = log_count("Disabled strategy Breakout due to poor performance");
        StrategyTable table(
            {{"Breakout", nullptr}, {"Break & Retest", nullptr}, {"Breakout", nullptr}, {"Breakout BUY", nullptr}});

        std::atomic<bool> done{false};
        std::atomic<int> torn_snapshots{0};
        std::atomic<int> runs{0};
        std::thread reader([&] {
            while (!done || runs == 0) {
                const auto snapshot = table.snapshot();
                std::vector<std::string> seen;
                for (const auto& entry : *snapshot) seen.push_back(entry.name);
                if (seen != full && seen != kept) ++torn_snapshots;
                ++runs;
            }
        });
        for (std::size_t i = 1; i <= c.profits.size(); ++i) {
            update_strategy_performance("Breakout", c.profits[i - 1], table);
            const bool gone = c.removed_at != 0 && i >= c.removed_at;
            EXPECT_EQ(names(*table.snapshot()), gone ? kept : full) << "after close " << i;
        }
        done = true;
        reader.join();
        EXPECT_EQ(torn_snapshots, 0);
        EXPECT_EQ(log_count("Disabled strategy Breakout due to poor performance") - lines_before, c.log_lines);
    }
}

// Keys carry the signal's direction, so a losing "Break & Retest BUY" matches
// no entry of the process's table: the table stays whole, the line is written.
TEST_F(DealJournalTest, PassSwitchesOffThroughTheProcessTable)
{
    use_chosen_deals();
    const auto before = names(*pullback_strategies().snapshot());
    for (mt5::Ticket t = 1; t <= 12; ++t) chosen->add(closing_deal(t, now_s(), -1, "Break & Retest BUY 1"));
    pass();
    EXPECT_EQ(log_count("| INFO | Disabled strategy Break & Retest BUY due to poor performance\n"), 2u);
    EXPECT_EQ(names(*pullback_strategies().snapshot()), before);
    EXPECT_EQ(state->strategy_performance.get().at("Break & Retest BUY").trades, 12);
}

// A real position closed on the terminal: the closing side locks the side
// that was closed, for one minute, at the exit price and a two-pip risk.
TEST_F(DealJournalTest, ClosingDealSetsAReentryLockOnItsSymbol)
{
    struct Case {
        const char* symbol;
        mt5::OrderType opened_as;
        Side locked;
        const char* line;
        double risk;
    };
    const Case cases[] = {
        {"EURUSD", mt5::ORDER_TYPE_BUY, Side::Buy, "ℹ️ EURUSD: Re-entry cooldown set (BUY 1m)", 2 * 0.0001},
        {"USDJPY", mt5::ORDER_TYPE_SELL, Side::Sell, "ℹ️ USDJPY: Re-entry cooldown set (SELL 1m)", 2 * 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const mt5::Ticket position = open(c.symbol, c.opened_as);
        clock->advance(10min);
        const mt5::TradeDeal exit = close(c.symbol, c.opened_as, position);
        EXPECT_EQ(exit.type, c.opened_as == mt5::ORDER_TYPE_BUY ? mt5::DEAL_TYPE_SELL : mt5::DEAL_TYPE_BUY);
        clock->advance(1s);
        pass();

        EXPECT_EQ(feed_count(fmt::format("ℹ️ {} closed at {} with Profit {}{:.2f} USD (Strategy: Break & Retest BUY)",
                                         c.symbol, format_local(from_epoch_seconds(exit.time), "%H:%M:%S"),
                                         exit.profit >= 0 ? "+" : "", exit.profit)),
                  1u);
        EXPECT_EQ(feed_count(c.line), 1u);
        const auto locks = state->reentry_locks.get();
        ASSERT_EQ(locks.count(c.symbol), 1u);
        const ReentryLock& lock = locks.at(c.symbol);
        EXPECT_EQ(lock.direction, c.locked);
        EXPECT_EQ(lock.until, clock->now() + 1min);
        EXPECT_DOUBLE_EQ(lock.exit_price, exit.price);
        EXPECT_DOUBLE_EQ(lock.risk, c.risk);
    }
}

// ------------------------------------------------------------------ once per deal

// After a start the window holds no deal, so the fetch ends with the whole
// history: the first pass reports it all, later passes nothing again.
TEST_F(DealJournalTest, FirstPassAfterAStartReportsTheHistoryOnce)
{
    clock->advance(5min);
    const mt5::Ticket position = open("EURUSD", mt5::ORDER_TYPE_BUY);
    clock->advance(25min);
    const mt5::TradeDeal exit = close("EURUSD", mt5::ORDER_TYPE_BUY, position);
    clock->advance(3h);
    state->last_deal_time = now_seconds();
    state->logged_deals.set({});

    for (int i = 0; i < 3; ++i) {
        pass();
        clock->advance(1s);
    }
    EXPECT_EQ(feed_count("ℹ️ Account credited: +10000.00 USD"), 1u);
    const mt5::Ticket entry = deal_of(position, mt5::DEAL_ENTRY_IN).ticket;
    EXPECT_EQ(feed_count(fmt::format("💱 EURUSD order executed at 13:05:00, Ticket: {}", entry)), 1u);
    EXPECT_EQ(feed_count(fmt::format("ℹ️ EURUSD closed at 13:30:00 with Profit {}{:.2f} USD (Strategy: Break & Retest BUY)",
                                     exit.profit >= 0 ? "+" : "", exit.profit)),
              1u);
    EXPECT_EQ(state->performance_metrics.get().total_trades, 1);
    EXPECT_EQ(state->logged_deals.get().size(), 3u);
    EXPECT_EQ(state->reentry_locks.get().count("EURUSD"), 1u);
}

// Two threads run passes back to back while deals keep arriving, a second
// apart, and the terminal answers both threads' fetches together when it
// can: every deal is reported, counted and sounded exactly once.
TEST_F(DealJournalTest, EachDealOnceWhileTwoThreadsRunPasses)
{
    use_chosen_deals();
    chosen->pair_wait = 50ms;
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    auto passes_until_stopped = [&] {
        while (!stop) {
            pass();
            ++passes;
        }
    };
    std::thread first(passes_until_stopped);
    std::thread second(passes_until_stopped);

    std::vector<mt5::TradeDeal> sent;
    for (mt5::Ticket t = 1; t <= 16; ++t) {
        clock->advance(1s);
        const mt5::TradeDeal deal =
            t % 2 ? opening_deal(t, now_s()) : closing_deal(t, now_s(), 2.5 * t, "Breakout SELL 1");
        chosen->add(deal);
        sent.push_back(deal);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!state->logged_deals.get().contains(t) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    // Many more passes over the same deals.
    const int target = passes + 20;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (passes < target && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    stop = true;
    first.join();
    second.join();

    for (const auto& d : sent) {
        SCOPED_TRACE(d.ticket);
        const std::string line =
            d.entry == mt5::DEAL_ENTRY_IN
                ? fmt::format("💱 EURUSD order executed at {}, Ticket: {}",
                              format_local(from_epoch_seconds(d.time), "%H:%M:%S"), d.ticket)
                : fmt::format("ℹ️ EURUSD closed at {} with Profit +{:.2f} USD (Strategy: Breakout SELL)",
                              format_local(from_epoch_seconds(d.time), "%H:%M:%S"), d.profit);
        EXPECT_EQ(feed_count(line), 1u);
    }
    std::set<mt5::Ticket> tickets;
    double profit = 0;
    for (const auto& d : sent) {
        tickets.insert(d.ticket);
        profit += d.profit;
    }
    EXPECT_EQ(state->performance_metrics.get().total_trades, 8);
    EXPECT_DOUBLE_EQ(state->performance_metrics.get().total_profit, profit);
    EXPECT_EQ(state->strategy_performance.get().at("Breakout SELL").trades, 8);
    EXPECT_EQ(state->logged_deals.get(), tickets);
    EXPECT_EQ(queued_sounds().size(), sent.size());
    EXPECT_DOUBLE_EQ(state->last_deal_time, static_cast<double>(sent.back().time));
}

// ------------------------------------------------------------------ failures

// A disconnected terminal or a failing step ends the pass without saving;
// the next pass that gets through reports what was missed.
TEST_F(DealJournalTest, PassThatCannotFinishSavesNothing)
{
    use_chosen_deals();
    chosen->add(balance_deal(1, now_s(), 1000));
    chosen->add(balance_deal(2, now_s(), -250));
    const auto state_file = folder / STATE_FILE_NAME;

    terminal->inject(sim::Fault::Disconnect);
    pass();
    EXPECT_EQ(log_count("| ERROR | MT5 terminal not connected for deal checking\n"), 1u);
    ASSERT_TRUE(mt5::initialize());

    chosen->account_fails = true;
    pass();
    EXPECT_EQ(feed_count("❌ Deal logging failed: account record unreadable"), 1u);
    EXPECT_EQ(log_count("| ERROR | Deal logging failed: account record unreadable\n"), 1u);
    EXPECT_FALSE(std::filesystem::exists(state_file));

    chosen->account_fails = false;
    pass();
    pass();
    EXPECT_EQ(feed_count("ℹ️ Account credited: +1000.00 USD"), 1u);
    EXPECT_EQ(feed_count("ℹ️ Account credited: -250.00 USD"), 1u);
    EXPECT_TRUE(std::filesystem::exists(state_file));
}

// A terminal that gives no record at all is a failed pass, shown in the feed
// like any other; the next pass reports what it missed.
TEST_F(DealJournalTest, NoTerminalRecordIsAFailedPass)
{
    use_chosen_deals();
    chosen->add(balance_deal(1, now_s(), 1000));
    const auto state_file = folder / STATE_FILE_NAME;

    terminal->inject(sim::Fault::NoAnswer);
    pass();
    EXPECT_EQ(feed_count("❌ Deal logging failed: terminal info unavailable"), 1u);
    EXPECT_EQ(log_count("| ERROR | Deal logging failed: terminal info unavailable\n"), 1u);
    EXPECT_EQ(log_count("| ERROR | MT5 terminal not connected for deal checking\n"), 0u);
    EXPECT_FALSE(std::filesystem::exists(state_file));

    pass();
    EXPECT_EQ(feed_count("ℹ️ Account credited: +1000.00 USD"), 1u);
    EXPECT_TRUE(std::filesystem::exists(state_file));
}

// ------------------------------------------------------------------ recent deals

TEST_F(DealJournalTest, RecentDealsLookFurtherBackWhenTheNewestIsStale)
{
    struct Case {
        const char* why;
        std::vector<std::int64_t> ages;  // seconds before now, one deal each
        std::vector<mt5::Ticket> want;
    };
    const Case cases[] = {
        {"a deal within two hours: the week's deals", {3600, 20 * 86400}, {1}},
        {"the newest three days old: the last 30 days", {3 * 86400, 20 * 86400}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        chosen = std::make_shared<ChosenDealsTerminal>(terminal);
        use_chosen_deals();
        for (std::size_t i = 0; i < c.ages.size(); ++i) chosen->add(balance_deal(i + 1, now_s() - c.ages[i], 1));
        std::vector<mt5::Ticket> got;
        for (const auto& d : get_recent_deals()) got.push_back(d.ticket);
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace deal_journal_test
}  // namespace velmora
