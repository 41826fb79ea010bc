// The simulated terminal's connection, accounts, symbols and quotes, seen
// through the terminal library's calls the engine uses.
#include <functional>

#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace sim_terminal_test {

using namespace mt5;

TEST(SimTerminalConnection, NothingAnswersBeforeInitialize)
{
    auto clock = std::make_shared<ManualClock>(from_epoch_seconds(T0));
    TerminalCalls calls(
        std::make_shared<SimTerminal>(clock, std::make_shared<Market>(default_instruments(), 1), test_settings()));
    EXPECT_FALSE(calls.account_info());
    EXPECT_FALSE(calls.symbol_info_tick("EURUSD"));
    EXPECT_EQ(calls.last_error(), (LastError{RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"}));
    calls.attach(nullptr);
    EXPECT_FALSE(calls.initialize());  // no terminal at all
}

struct LoginCase {
    const char* why;
    std::int64_t login;
    const char* password;
    const char* server;
};

const LoginCase kBadLogins[] = {
    {"wrong password", 1001, "beta-pass", "Test-Demo"},
    {"wrong server", 1001, "alpha-pass", "Test-EU"},
    {"unknown login", 9999, "alpha-pass", "Test-Demo"},
    {"empty password", 1001, "", "Test-Demo"},
};

TEST_F(SimTerminalTest, LoginFailuresLeaveTheActiveAccount)
{
    for (const auto& c : kBadLogins) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(login(c.login, c.password, c.server));
        EXPECT_EQ(last_error(), (LastError{RES_E_AUTH_FAILED, "Terminal: Authorization failed"}));
        EXPECT_EQ(account_info()->login, 1001);
    }
}

TEST_F(SimTerminalTest, InitializeFormsCheckPathAndCredentials)
{
    shutdown();
    EXPECT_FALSE(account_info());
    EXPECT_FALSE(initialize("C:\\Elsewhere\\terminal64.exe"));
    EXPECT_EQ(last_error().code, RES_E_INTERNAL_FAIL_INIT);
    EXPECT_FALSE(initialize(1002, "Test-Demo", "wrong"));
    EXPECT_EQ(last_error().code, RES_E_AUTH_FAILED);
    EXPECT_FALSE(account_info());

    EXPECT_TRUE(initialize(DEFAULT_TERMINAL_PATH, 1002, "Test-Demo", "beta-pass"));
    EXPECT_EQ(account_info()->login, 1002);
    shutdown();
    EXPECT_TRUE(initialize("c:\\program files\\metatrader 5\\TERMINAL64.EXE"));  // the last account again
    EXPECT_EQ(account_info()->login, 1002);
    EXPECT_EQ(last_error(), LastError{});
}

TEST_F(SimTerminalTest, AccountsStartWithTheirDepositAndCurrency)
{
    const auto usd = account_info();
    EXPECT_EQ(usd->currency, "USD");
    EXPECT_DOUBLE_EQ(usd->balance, 10000);
    EXPECT_DOUBLE_EQ(usd->equity, 10000);
    EXPECT_DOUBLE_EQ(usd->margin_free, 10000);
    EXPECT_EQ(usd->leverage, 100);
    EXPECT_EQ(as_field_map(*usd)["currency"], "USD");

    const auto deposits = history_deals_get(T0 - 60, T0 + 60);
    ASSERT_EQ(deposits->size(), 1u);
    EXPECT_EQ(deposits->front().type, DEAL_TYPE_BALANCE);
    EXPECT_DOUBLE_EQ(deposits->front().profit, 10000);

    ASSERT_TRUE(login(2001, "euro-pass", "Test-EU"));
    EXPECT_EQ(account_info()->currency, "EUR");
    // A EURUSD tick is worth one US dollar: in euros, one over the rate.
    const auto eurusd = symbol_info("EURUSD");
    const Quote q = quote("EURUSD");
    EXPECT_NEAR(eurusd->trade_tick_value, 1.0 / ((q.bid + q.ask) / 2), 1e-9);
}

TEST_F(SimTerminalTest, SwitchingAccountsKeepsEachAccountsPositionsAndHistory)
{
    ASSERT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 0.10)).retcode, TRADE_RETCODE_DONE);
    ASSERT_TRUE(login(1002, "beta-pass", "Test-Demo"));
    EXPECT_TRUE(positions_get()->empty());
    EXPECT_DOUBLE_EQ(account_info()->balance, 5000);
    ASSERT_EQ(send(deal("GBPUSD", ORDER_TYPE_SELL, 0.20)).retcode, TRADE_RETCODE_DONE);

    ASSERT_TRUE(login(1001, "alpha-pass", "Test-Demo"));
    const auto mine = positions_get();
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_EQ(mine->front().symbol, "EURUSD");
    EXPECT_EQ(history_deals_get(T0 - 60, T0 + 60)->size(), 2u);  // deposit and the buy

    ASSERT_TRUE(login(1002, "beta-pass", "Test-Demo"));
    ASSERT_EQ(positions_get()->size(), 1u);
    EXPECT_EQ(positions_get()->front().symbol, "GBPUSD");
}

TEST_F(SimTerminalTest, SymbolsCarryTheBrokersSpecification)
{
    const auto all = symbols_get();
    ASSERT_TRUE(all);
    EXPECT_GE(all->size(), 16u);
    for (const char* name : {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCHF", "USDCAD", "EURJPY", "XAUUSD",
                             "XAGUSD", "BTCUSD", "ETHUSD", "US30", "US500", "GER40"}) {
        SCOPED_TRACE(name);
        const auto info = symbol_info(name);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->visible);
        EXPECT_EQ(info->trade_mode, SYMBOL_TRADE_MODE_FULL);
        EXPECT_GT(info->trade_tick_value, 0);
        EXPECT_GT(info->ask, info->bid);
        EXPECT_NE(info->filling_mode, 0);
        EXPECT_LE(info->volume_min, info->volume_max);
    }
    EXPECT_EQ(symbol_info("USDJPY")->digits, 3);
    EXPECT_DOUBLE_EQ(symbol_info("XAUUSD")->point, 0.01);
    // A USD account's USDJPY tick: 0.001 JPY on 100,000 units, in dollars.
    const Quote jpy = quote("USDJPY");
    EXPECT_NEAR(symbol_info("USDJPY")->trade_tick_value, 100.0 / ((jpy.bid + jpy.ask) / 2), 1e-9);

    EXPECT_FALSE(symbol_info("USDSEK")->visible);
    EXPECT_FALSE(symbol_info_tick("USDSEK"));
    EXPECT_EQ(symbol_info("USDTRY")->trade_mode, SYMBOL_TRADE_MODE_DISABLED);
    EXPECT_FALSE(symbol_info("NOPE"));
    EXPECT_EQ(last_error().code, RES_E_NOT_FOUND);
}

TEST_F(SimTerminalTest, TicksAndBarsFollowTheClock)
{
    const auto first = symbol_info_tick("EURUSD");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time, T0);
    clock->advance(std::chrono::milliseconds(90'400));
    const auto later = symbol_info_tick("EURUSD");
    EXPECT_EQ(later->time, T0 + 90);
    EXPECT_EQ(later->time_msc, later->time * 1000) << "the quote's own time, not the clock's";

    const auto bars = copy_rates_from_pos("EURUSD", TIMEFRAME_M1, 0, 100);
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->size(), 100u);
    EXPECT_EQ(bars->back().time, T0 + 60);  // the forming bar
    EXPECT_DOUBLE_EQ(bars->back().close, later->bid);
    EXPECT_FALSE(copy_rates_from_pos("EURUSD", TIMEFRAME_M1, 0, 0));
    EXPECT_EQ(last_error().code, RES_E_INVALID_PARAMS);
    EXPECT_FALSE(copy_rates_from_pos("EURUSD", static_cast<Timeframe>(7), 0, 10));
}

// Every failed call leaves last_error saying why, in the terminal's own codes
// and words; the next call that works says "Success" again.
TEST_F(SimTerminalTest, AFailedCallSaysWhyAndTheNextGoodCallClearsIt)
{
    const auto done = [this](const TradeRequest& request) {
        const auto result = order_send(request);
        return result && result->retcode == TRADE_RETCODE_DONE;
    };
    const LastError not_found{RES_E_NOT_FOUND, "Terminal: Not found"};
    const LastError no_prices{RES_E_NOT_FOUND, "Terminal: No prices"};
    const LastError refused_login{RES_E_AUTH_FAILED, "Terminal: Authorization failed"};
    struct Case {
        const char* why;
        std::function<bool()> works;
        LastError error;
    };
    const Case cases[] = {
        {"a call before initialize", [this] { return shutdown(), account_info().has_value(); },
         {RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"}},
        {"a login with the wrong password", [this] { return login(1001, "wrong", "Test-Demo"); }, refused_login},
        {"an initialize with the wrong password", [this] { return initialize(1002, "Test-Demo", "wrong"); },
         refused_login},
        {"an initialize of another terminal program", [this] { return initialize("C:\\Elsewhere\\terminal64.exe"); },
         {RES_E_INTERNAL_FAIL_INIT, "IPC initialize failed, MetaTrader 5 x64 not found"}},
        {"a call that goes unanswered",
         [&] { return terminal->inject(Fault::NoAnswer), account_info().has_value(); },
         {RES_E_INTERNAL_FAIL_TIMEOUT, "IPC timeout"}},
        {"record of an unknown symbol", [this] { return symbol_info("NOPE").has_value(); }, not_found},
        {"tick of an unknown symbol", [this] { return symbol_info_tick("NOPE").has_value(); }, not_found},
        {"tick of a symbol outside the market watch", [this] { return symbol_info_tick("USDSEK").has_value(); },
         no_prices},
        {"tick of a symbol without a quote",
         [&] {
             terminal->set_no_tick("EURUSD", true);
             const bool answered = symbol_info_tick("EURUSD").has_value();
             terminal->set_no_tick("EURUSD", false);
             return answered;
         },
         no_prices},
        {"bars of no timeframe",
         [this] { return copy_rates_from_pos("EURUSD", static_cast<Timeframe>(7), 0, 10).has_value(); },
         {RES_E_INVALID_PARAMS, "Invalid params"}},
        {"an order below the smallest volume", [&] { return done(deal("EURUSD", ORDER_TYPE_BUY, 0.001)); },
         {RES_E_FAIL, "Invalid volume"}},
        {"an order on a closed market",
         [&] {
             terminal->set_market_closed("EURUSD", true);
             const bool filled = done(deal("EURUSD", ORDER_TYPE_BUY, 0.01));
             terminal->set_market_closed("EURUSD", false);
             return filled;
         },
         {RES_E_FAIL, "Market closed"}},
        {"an order while the trade server is away",
         [&] { return terminal->inject(Fault::Disconnect), done(deal("EURUSD", ORDER_TYPE_BUY, 0.01)); },
         {RES_E_FAIL, "No connection"}},
        {"an order with algorithmic trading switched off",
         [&] {
             terminal->set_trade_allowed(false);
             const bool filled = done(deal("EURUSD", ORDER_TYPE_BUY, 0.01));
             terminal->set_trade_allowed(true);
             return filled;
         },
         {RES_E_AUTO_TRADING_DISABLED, "AutoTrading disabled by client"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(c.works());
        EXPECT_EQ(last_error(), c.error);
        ASSERT_TRUE(initialize(1001, "Test-Demo", "alpha-pass"));
        EXPECT_EQ(last_error(), LastError{});
        EXPECT_FALSE(symbol_info("NOPE"));
        ASSERT_TRUE(symbol_info("EURUSD"));
        EXPECT_EQ(last_error(), LastError{});
    }
    EXPECT_TRUE(done(deal("EURUSD", ORDER_TYPE_BUY, 0.01)));
    EXPECT_EQ(last_error(), LastError{});
}

TEST_F(SimTerminalTest, FaultsDisconnectAndNoAnswer)
{
    terminal->inject(Fault::NoAnswer);
    EXPECT_FALSE(account_info());
    EXPECT_EQ(last_error().code, RES_E_INTERNAL_FAIL_TIMEOUT);
    EXPECT_TRUE(account_info());  // only the next call goes unanswered

    terminal->inject(Fault::Disconnect);
    EXPECT_FALSE(terminal_info()->connected);
    EXPECT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 0.01)).retcode, TRADE_RETCODE_CONNECTION);
    ASSERT_TRUE(initialize(1001, "Test-Demo", "alpha-pass"));
    EXPECT_TRUE(terminal_info()->connected);

    terminal->set_trade_allowed(false);
    EXPECT_FALSE(terminal_info()->trade_allowed);
    EXPECT_EQ(send(deal("EURUSD", ORDER_TYPE_BUY, 0.01)).retcode, TRADE_RETCODE_CLIENT_DISABLES_AT);

    terminal->set_no_tick("EURUSD", true);
    EXPECT_FALSE(symbol_info_tick("EURUSD"));
    terminal->set_no_tick("EURUSD", false);
    EXPECT_TRUE(symbol_info_tick("EURUSD"));
}

}  // namespace sim_terminal_test
}  // namespace velmora::sim::testing
