// The simulated terminal on a stored account: a terminal restarted on its
// database before every operation ends exactly where one that never stopped
// does; accounts new to the database open once; another market is refused;
// and an outcome the database cannot keep is never acknowledged.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "sim/side.h"
#include "sim/sqlite_account_store.h"
#include "tests/sim/account_records.h"
#include "tests/sim/accounts_folder.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace broker_restart_test {

namespace fs = std::filesystem;
using namespace mt5;
using std::chrono::seconds;

// Runs simulated terminals on a shared manual clock and market, and stores their accounts in a
// database file or in a store that can be made to fail. The helpers open(), move_stops() and
// close_part() send one request each, and start() stands for a restart by building a new terminal
// on the same file. A terminal works through the time since the account was last swept when it is
// next used, so the tests advance the clock first and then compare positions, deals and balances.
constexpr std::int64_t FAR_FUTURE = T0 + 400 * 86400;

// A deal on the account the terminal is logged into, stops `sl_pips` and
// `tp_pips` from the fill (signed, 0 for none).
OrderResult open(SimTerminal& t, const std::string& symbol, OrderType type, double volume, double sl_pips,
                 double tp_pips)
{
    const auto info = t.symbol_info(symbol);
    const auto tick = t.symbol_info_tick(symbol);
    // Pips are ten points here: with a point of 0.00001, sl_pips of -8 puts the stop 0.0008 below
    // the entry.
    const double pip = info->point * 10;
    const double entry = type == ORDER_TYPE_BUY ? tick->ask : tick->bid;
    TradeRequest r;
    r.action = TRADE_ACTION_DEAL;
    r.symbol = symbol;
    r.volume = volume;
    r.type = type;
    r.magic = 234000;
    r.comment = "Break & Retest " + std::string(type == ORDER_TYPE_BUY ? "BUY" : "SELL") + " 1";
    r.type_filling = ORDER_FILLING_FOK;
    // Rounded to a whole number of points, since entry plus distance can carry a floating-point
    // remainder. A distance of 0 leaves the stop unset.
    if (sl_pips) r.sl = std::round((entry + sl_pips * pip) / info->point) * info->point;
    if (tp_pips) r.tp = std::round((entry + tp_pips * pip) / info->point) * info->point;
    // A call without an answer becomes a default OrderResult, so callers can check the retcode
    // without testing for a value first.
    return t.order_send(r).value_or(OrderResult{});
}

// Sets new stops on the first open position in the symbol, which must exist. Distances count from
// its opening price and not from the current quote, so the result does not depend on how far the
// market has moved.
OrderResult move_stops(SimTerminal& t, const std::string& symbol, double sl_pips, double tp_pips)
{
    const TradePosition p = t.positions_get(symbol)->front();
    const double pip = t.symbol_info(symbol)->point * 10;
    TradeRequest r;
    r.action = TRADE_ACTION_SLTP;
    r.symbol = symbol;
    r.position = p.ticket;
    r.sl = p.price_open + sl_pips * pip;
    r.tp = p.price_open + tp_pips * pip;
    return t.order_send(r).value_or(OrderResult{});
}

OrderResult close_part(SimTerminal& t, const std::string& symbol, double volume)
{
    const TradePosition p = t.positions_get(symbol)->front();
    TradeRequest r;
    r.action = TRADE_ACTION_DEAL;
    r.symbol = symbol;
    r.volume = volume;
    // A position is closed by a deal in the opposite direction that names its ticket.
    r.type = p.type == POSITION_TYPE_BUY ? ORDER_TYPE_SELL : ORDER_TYPE_BUY;
    r.position = p.ticket;
    r.comment = "Partial close";
    r.type_filling = ORDER_FILLING_FOK;
    return t.order_send(r).value_or(OrderResult{});
}

class BrokerRestartTest : public ::testing::Test {
protected:
    // Builds a terminal on the fixture's file and logs it in to account 1001. Seed 7 shares the
    // fixture's market, and another seed gets a market of its own. Terminals started earlier may
    // still be alive on the same file.
    std::unique_ptr<SimTerminal> start(SimSettings settings = test_settings(), std::uint64_t seed = 7)
    {
        auto market = seed == 7 ? this->market : std::make_shared<Market>(default_instruments(), seed);
        auto t = std::make_unique<SimTerminal>(clock, market, std::move(settings), SqliteAccountStore::open(file));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(t->initialize("", Credentials{1001, "alpha-pass", "Test-Demo"}));
        return t;
    }

    const AccountsFolder folder{"velmora-restart"};
    const fs::path& file = folder.file;
    // Shared by all terminals of a test, so one advance moves time for the running and the
    // restarted one alike.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(from_epoch_seconds(T0));
    std::shared_ptr<Market> market = std::make_shared<Market>(default_instruments(), 7);
};

// Compares what a client can see of two terminals logged in to the same account. Doubles are
// compared exactly: the same operations on the same market must give the same bits.
void expect_same_account(SimTerminal& got, SimTerminal& want)
{
    EXPECT_EQ(all_fields(*got.positions_get()), all_fields(*want.positions_get()));
    EXPECT_EQ(all_fields(*got.history_deals_get(0, FAR_FUTURE)), all_fields(*want.history_deals_get(0, FAR_FUTURE)));
    const AccountInfo a = *got.account_info();
    const AccountInfo b = *want.account_info();
    EXPECT_EQ(std::tie(a.balance, a.equity, a.margin, a.currency), std::tie(b.balance, b.equity, b.margin, b.currency));
}

TEST_F(BrokerRestartTest, ARestartBeforeEveryOperationChangesNothing)
{
    struct Step {
        const char* what;
        std::int64_t wait;  // seconds before the step
        std::function<OrderResult(SimTerminal&)> act;
    };
    const Step steps[] = {
        {"buy with stop and target", 5, [](SimTerminal& t) { return open(t, "EURUSD", ORDER_TYPE_BUY, 0.3, -8, 8); }},
        {"sell without stops", 30, [](SimTerminal& t) { return open(t, "XAUUSD", ORDER_TYPE_SELL, 0.1, 0, 0); }},
        {"sell with wide stops", 10, [](SimTerminal& t) { return open(t, "GBPUSD", ORDER_TYPE_SELL, 0.2, 400, -400); }},
        {"stops moved", 60, [](SimTerminal& t) { return move_stops(t, "GBPUSD", 300, -350); }},
        {"part closed", 120, [](SimTerminal& t) { return close_part(t, "XAUUSD", 0.04); }},
        // Six hours later the EURUSD stop or target has been hit while no one looked.
        {"after the stops were swept", 6 * 3600,
         [](SimTerminal& t) { return open(t, "USDJPY", ORDER_TYPE_BUY, 0.1, 0, 0); }},
    };
    SimTerminal running(clock, market, test_settings());  // never restarted
    ASSERT_TRUE(running.initialize("", Credentials{1001, "alpha-pass", "Test-Demo"}));
    // Opens the stored account at T0, the same second as the running terminal's. Without it the
    // deposit would be booked at the first step, five seconds late, and the histories would
    // differ.
    start();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        clock->advance(seconds(step.wait));
        // Started after the clock has moved, so the new terminal has to catch up on the wait from
        // stored data alone.
        const auto restarted = start();
        const OrderResult want = step.act(running);
        const OrderResult got = step.act(*restarted);
        ASSERT_EQ(want.retcode, TRADE_RETCODE_DONE) << want.comment;
        EXPECT_EQ(std::tie(got.retcode, got.order, got.deal, got.price),
                  std::tie(want.retcode, want.order, want.deal, want.price));
        // Yet another terminal is started here, so the comparison covers what the step wrote to
        // the database and not what the acting terminal holds in memory.
        expect_same_account(*start(), running);
    }
    // Guards the test itself: if no stop or target was hit, the steps would pass without covering
    // the sweep after a restart.
    const auto deals = *running.history_deals_get(0, FAR_FUTURE);
    EXPECT_TRUE(std::any_of(deals.begin(), deals.end(), [](const TradeDeal& d) {
        return d.comment.starts_with("[sl ") || d.comment.starts_with("[tp ");
    })) << "a stop or target was hit between two starts";
}

TEST_F(BrokerRestartTest, OnlyAccountsNewToTheDatabaseGetADeposit)
{
    SimSettings two = test_settings();
    // Drops the last account, so that 2001 is unknown to the database until the second start.
    two.accounts.pop_back();
    // The terminal is a temporary and is gone at the end of this statement, before the restart
    // below.
    ASSERT_EQ(open(*start(two), "EURUSD", ORDER_TYPE_BUY, 0.1, 0, 0).retcode, TRADE_RETCODE_DONE);
    clock->advance(seconds(60));

    const auto restarted = start(test_settings());
    const auto deals = *restarted->history_deals_get(0, FAR_FUTURE);
    ASSERT_EQ(deals.size(), 2u) << "the deposit and the deal, once each";
    EXPECT_EQ(deals[0].comment, "Deposit");
    ASSERT_TRUE(restarted->login(2001, "euro-pass", "Test-EU"));
    const auto euro = *restarted->history_deals_get(0, FAR_FUTURE);
    ASSERT_EQ(euro.size(), 1u);
    // The deposit carries the second of the start that created the account, 60 after T0, and not
    // the market's or the first account's beginning.
    EXPECT_EQ(euro[0].time, T0 + 60);
    EXPECT_GT(euro[0].ticket, deals[1].ticket) << "ticket numbers continue";
    EXPECT_EQ(restarted->account_info()->balance, 10000);
}

TEST_F(BrokerRestartTest, AccountsOfAnotherMarketAreRefused)
{
    start();
    EXPECT_THROW(start(test_settings(), 8), std::runtime_error);
    // The refused start must not have replaced the stored seed, so the original market still
    // opens.
    EXPECT_NO_THROW(start(test_settings(), 7));
}

// Stores like the in-memory database until told to fail.
class FlakyStore final : public AccountStore {
public:
    bool failing = false;

    std::optional<std::uint64_t> market_seed() const override { return inner_->market_seed(); }
    void set_market_seed(std::uint64_t seed) override { inner_->set_market_seed(seed); }
    std::optional<std::int64_t> last_second() const override { return inner_->last_second(); }
    StoredBook load() const override { return inner_->load(); }
    void save(const AccountRecord& account, std::span<const TradeDeal> new_deals,
              const TicketCounters& counters) override
    {
        // Throws before the inner store is reached, so that one keeps the last state that was
        // saved successfully.
        if (failing) throw std::runtime_error("disk full");
        inner_->save(account, new_deals, counters);
    }

private:
    std::unique_ptr<SqliteAccountStore> inner_ = SqliteAccountStore::in_memory();
};

TEST_F(BrokerRestartTest, WhatCannotBeStoredIsNotAcknowledged)
{
    // Held by the test as well as the terminal, so that failing can be switched while the terminal
    // runs.
    auto store = std::make_shared<FlakyStore>();
    SimTerminal t(clock, market, test_settings(), store);
    ASSERT_TRUE(t.initialize("", std::nullopt));
    const OrderResult first = open(t, "EURUSD", ORDER_TYPE_BUY, 0.2, -6, 6);
    ASSERT_EQ(first.retcode, TRADE_RETCODE_DONE);
    // Copies taken before the store starts to fail; the three refused operations below must leave
    // the account equal to them.
    const auto positions = all_fields(*t.positions_get());
    const double balance = t.account_info()->balance;

    store->failing = true;
    const OrderResult refused = open(t, "GBPUSD", ORDER_TYPE_SELL, 0.1, 0, 0);
    EXPECT_EQ(refused.retcode, TRADE_RETCODE_ERROR);
    EXPECT_EQ(refused.comment, "Account could not be saved: disk full");
    EXPECT_EQ(move_stops(t, "EURUSD", -20, 20).retcode, TRADE_RETCODE_ERROR);
    EXPECT_EQ(close_part(t, "EURUSD", 0.1).retcode, TRADE_RETCODE_ERROR);
    EXPECT_EQ(all_fields(*t.positions_get()), positions);
    EXPECT_EQ(t.account_info()->balance, balance);

    // The stop or target is hit while the store fails: the position stays
    // open until the close can be stored, then closes at the second it was hit.
    const std::int64_t opened = epoch_seconds(clock->now());
    clock->advance(seconds(12 * 3600));
    // Asking for positions is what makes the terminal sweep the twelve hours. The close it finds
    // cannot be saved, so the position is still reported.
    EXPECT_EQ(t.positions_get()->size(), 1u);
    store->failing = false;
    // The clock has not moved since the failed attempt, so this shows that the same stretch of
    // time is swept again.
    EXPECT_TRUE(t.positions_get()->empty());
    const auto deals = *t.history_deals_get(0, FAR_FUTURE);
    ASSERT_EQ(deals.size(), 3u) << "deposit, opening, close";
    EXPECT_GT(deals[2].time, opened);
    // Strictly before now: the close is dated when the price was reached, not when the store
    // recovered.
    EXPECT_LT(deals[2].time, epoch_seconds(clock->now()));
    EXPECT_EQ(deals[2].ticket, deals[1].ticket + 1) << "no ticket lost to the refused operations";

    const OrderResult after = open(t, "GBPUSD", ORDER_TYPE_SELL, 0.1, 0, 0);
    EXPECT_EQ(after.deal, deals[2].ticket + 1);
    // Deposit, opening, close and the last sell, read from the store itself, so the terminal and
    // its database agree again.
    EXPECT_EQ(store->load().accounts.front().deals.size(), 4u);
}

}  // namespace broker_restart_test
}  // namespace velmora::sim::testing
