// Trading on the simulated terminal as a broker would have it: fills, closes,
// stops and targets on ticks, margin and equity, and every rejection.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim/side.h"
#include "tests/sim/sim_fixture.h"

namespace velmora::sim::testing {
namespace sim_trading_test {

using namespace mt5;
using std::chrono::seconds;

TEST_F(SimTerminalTest, DealsFillAtAskForBuysAndBidForSells)
{
    const Quote q = quote("EURUSD");
    const auto buy = send(deal("EURUSD", ORDER_TYPE_BUY, 0.10));
    ASSERT_EQ(buy.retcode, TRADE_RETCODE_DONE);
    EXPECT_DOUBLE_EQ(buy.price, q.ask);
    EXPECT_GT(buy.deal, 0u);
    const auto sell = send(deal("EURUSD", ORDER_TYPE_SELL, 0.20));
    EXPECT_DOUBLE_EQ(sell.price, q.bid);

    const auto list = positions_get("EURUSD");
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0).ticket, buy.order);
    EXPECT_EQ(list->at(0).type, POSITION_TYPE_BUY);
    EXPECT_EQ(list->at(0).magic, 234000);
    EXPECT_EQ(list->at(1).type, POSITION_TYPE_SELL);  // hedging: both directions stay open
    EXPECT_EQ(positions_get(buy.order)->size(), 1u);

    const auto opening = history_deals_get(buy.deal);
    ASSERT_EQ(opening->size(), 1u);
    EXPECT_EQ(opening->front().entry, DEAL_ENTRY_IN);
    EXPECT_EQ(opening->front().position_id, buy.order);
    EXPECT_EQ(opening->front().comment, "test");
}

TEST_F(SimTerminalTest, PartialCloseLeavesTheRestOpen)
{
    const auto open = send(deal("EURUSD", ORDER_TYPE_BUY, 0.10));
    clock->advance(seconds(600));
    const double balance = account_info()->balance;

    auto close = deal("EURUSD", ORDER_TYPE_SELL, 0.11);
    close.position = open.order;
    close.comment = "Partial close";
    EXPECT_EQ(send(close).retcode, TRADE_RETCODE_INVALID_CLOSE_VOLUME) << "more than the position holds";
    close.volume = 0.015;
    EXPECT_EQ(send(close).retcode, TRADE_RETCODE_INVALID_VOLUME) << "off the volume step";
    close.volume = 0.04;
    const Quote q = quote("EURUSD");
    const auto result = send(close);
    ASSERT_EQ(result.retcode, TRADE_RETCODE_DONE);
    EXPECT_DOUBLE_EQ(result.price, q.bid);

    const auto rest = positions_get(open.order);
    ASSERT_EQ(rest->size(), 1u);
    EXPECT_NEAR(rest->front().volume, 0.06, 1e-9);
    const auto exit = history_deals_get(result.deal)->front();
    EXPECT_EQ(exit.entry, DEAL_ENTRY_OUT);
    EXPECT_EQ(exit.type, DEAL_TYPE_SELL);
    EXPECT_NEAR(exit.volume, 0.04, 1e-9);
    const double expected = std::round((q.bid - open.price) * 0.04 * 100000 * 100) / 100;
    EXPECT_DOUBLE_EQ(exit.profit, expected);
    EXPECT_NEAR(account_info()->balance, balance + expected, 1e-9);

    close.volume = 0.06;
    ASSERT_EQ(send(close).retcode, TRADE_RETCODE_DONE);
    EXPECT_TRUE(positions_get(open.order)->empty());
}

// The first second from `from` on whose quote the level is crossed.
std::int64_t first_crossing(const Market& market, Side side, double sl, double tp, std::int64_t from)
{
    for (std::int64_t t = from; t < from + 7 * 86400; ++t) {
        const auto q = market.quote("EURUSD", t);
        if (stop_hit(side, *q, sl) || target_hit(side, *q, tp)) return t;
    }
    return -1;
}

TEST_F(SimTerminalTest, StopsAndTargetsHitOnTheFirstTickThatCrossesThem)
{
    struct Case {
        const char* why;
        OrderType type;
        double sl_pips;  // signed distance from the fill, 0 for none
        double tp_pips;
        const char* tag;
        DealReason reason;
    };
    const Case cases[] = {
        {"buy target", ORDER_TYPE_BUY, 0, +8, "[tp ", DEAL_REASON_TP},
        {"buy stop", ORDER_TYPE_BUY, -8, 0, "[sl ", DEAL_REASON_SL},
        {"sell target", ORDER_TYPE_SELL, 0, -8, "[tp ", DEAL_REASON_TP},
        {"sell stop", ORDER_TYPE_SELL, +8, 0, "[sl ", DEAL_REASON_SL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Quote q = quote("EURUSD");
        const Side side = side_of(c.type);
        const double entry = entry_price(side, q);
        auto r = deal("EURUSD", c.type, 0.10);
        if (c.sl_pips) r.sl = std::round((entry + c.sl_pips * 0.0001) * 1e5) / 1e5;
        if (c.tp_pips) r.tp = std::round((entry + c.tp_pips * 0.0001) * 1e5) / 1e5;
        const auto open = send(r);
        ASSERT_EQ(open.retcode, TRADE_RETCODE_DONE);

        const std::int64_t hit = first_crossing(*market, side, r.sl.value_or(0), r.tp.value_or(0), now() + 1);
        ASSERT_GT(hit, 0);
        clock->set(from_epoch_seconds(hit - 1));
        EXPECT_EQ(positions_get(open.order)->size(), 1u) << "still open the second before";
        clock->set(from_epoch_seconds(hit + 3600));
        EXPECT_TRUE(positions_get(open.order)->empty());

        const auto deals = history_deals_get(hit, hit);
        ASSERT_EQ(deals->size(), 1u);
        const TradeDeal& exit = deals->front();
        EXPECT_EQ(exit.position_id, open.order);
        EXPECT_EQ(exit.entry, DEAL_ENTRY_OUT);
        EXPECT_DOUBLE_EQ(exit.price, exit_price(side, *market->quote("EURUSD", hit)));
        EXPECT_EQ(exit.comment.rfind(c.tag, 0), 0u) << exit.comment;
        EXPECT_EQ(exit.reason, c.reason);
    }
}

// A replay's equity curve takes a point at every deal: the account just after
// it, at the deal's own second, even when a later call finds the stop hit.
TEST_F(SimTerminalTest, DealObserverSeesTheAccountJustAfterEachDeal)
{
    struct Seen {
        std::int64_t login, time;
        double balance, equity;
    };
    std::vector<Seen> seen;
    terminal->set_deal_observer([&](std::int64_t login, std::int64_t time, double balance, double equity) {
        seen.push_back({login, time, balance, equity});
    });
    const auto held = send(deal("EURUSD", ORDER_TYPE_BUY, 1.0));
    auto stopped = deal("EURUSD", ORDER_TYPE_SELL, 1.0);
    stopped.sl = std::round((entry_price(Side::Sell, quote("EURUSD")) + 0.0008) * 1e5) / 1e5;
    const auto open = send(stopped);
    ASSERT_EQ(open.retcode, TRADE_RETCODE_DONE);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].login, 1001);
    EXPECT_EQ(seen[1].time, now());
    EXPECT_DOUBLE_EQ(seen[1].equity, account_info()->equity);

    const std::int64_t hit = first_crossing(*market, Side::Sell, *stopped.sl, 0, now() + 1);
    ASSERT_GT(hit, 0);
    clock->set(from_epoch_seconds(hit + 3600));
    const double balance = account_info()->balance;  // sweeps past the stop
    account_info();
    ASSERT_EQ(seen.size(), 3u) << "each deal once";
    const Quote q = *market->quote("EURUSD", hit);
    const double held_profit = std::round((q.bid - held.price) * 100000 * 100) / 100;
    EXPECT_EQ(seen[2].time, hit);
    EXPECT_DOUBLE_EQ(seen[2].balance, balance);
    EXPECT_NEAR(seen[2].equity, balance + held_profit, 0.011) << "the held position valued at the stop's second";
}

TEST_F(SimTerminalTest, MarginAndEquityFollowThePrice)
{
    const auto open = send(deal("EURUSD", ORDER_TYPE_BUY, 1.0));
    ASSERT_EQ(open.retcode, TRADE_RETCODE_DONE);
    clock->advance(seconds(3 * 3600));
    const Quote q = quote("EURUSD");
    const auto account = account_info();
    const double profit = std::round((q.bid - open.price) * 100000 * 100) / 100;
    const double margin = 100000 * open.price / 100;  // leverage 100, valued at the opening price
    EXPECT_NEAR(account->profit, profit, 0.011);
    EXPECT_NEAR(account->equity, 10000 + profit, 0.011);
    EXPECT_NEAR(account->margin, margin, 0.5);  // converted at the current EURUSD mid
    EXPECT_NEAR(account->margin_free, account->equity - account->margin, 0.011);
    EXPECT_NEAR(positions_get()->front().profit, profit, 1e-9);
}

TEST_F(SimTerminalTest, RejectionsCarryTheTerminalsRetcodes)
{
    const Quote eur = quote("EURUSD");
    const Quote xau = quote("XAUUSD");
    struct Case {
        const char* why;
        TradeRequest request;
        int retcode;
        std::function<void()> arrange = [] {};
    };
    auto with = [](TradeRequest r, auto change) {
        change(r);
        return r;
    };
    const TradeRequest buy = deal("EURUSD", ORDER_TYPE_BUY, 0.10);
    const Case cases[] = {
        {"stop inside the stops level", with(buy, [&](auto& r) { r.sl = eur.bid - 5 * 0.00001; }),
         TRADE_RETCODE_INVALID_STOPS},
        {"target on the wrong side", with(buy, [&](auto& r) { r.tp = eur.bid - 0.0050; }),
         TRADE_RETCODE_INVALID_STOPS},
        {"price beyond the deviation on instant execution",
         with(deal("XAUUSD", ORDER_TYPE_BUY, 0.01), [&](auto& r) { r.price = xau.ask + 20 * 0.01; }),
         TRADE_RETCODE_REQUOTE},
        {"volume off the step", with(buy, [](auto& r) { r.volume = 0.015; }), TRADE_RETCODE_INVALID_VOLUME},
        {"volume below the minimum", with(buy, [](auto& r) { r.volume = 0.001; }), TRADE_RETCODE_INVALID_VOLUME},
        {"volume above the maximum", with(buy, [](auto& r) { r.volume = 500; }), TRADE_RETCODE_INVALID_VOLUME},
        {"no money", deal("XAUUSD", ORDER_TYPE_BUY, 50), TRADE_RETCODE_NO_MONEY},
        {"trade disabled", deal("USDTRY", ORDER_TYPE_BUY, 0.10), TRADE_RETCODE_TRADE_DISABLED},
        {"unsupported filling", with(deal("XAUUSD", ORDER_TYPE_BUY, 0.01),
                                     [](auto& r) { r.type_filling = ORDER_FILLING_IOC; }),
         TRADE_RETCODE_INVALID_FILL},
        {"market closed", buy, TRADE_RETCODE_MARKET_CLOSED, [&] { terminal->set_market_closed("EURUSD", true); }},
        {"no quote", buy, TRADE_RETCODE_PRICE_OFF, [&] { terminal->set_no_tick("EURUSD", true); }},
        {"requote fault", buy, TRADE_RETCODE_REQUOTE, [&] { terminal->inject(Fault::Requote); }},
        {"invalid stops fault", with(buy, [&](auto& r) { r.sl = eur.bid - 0.0050; }), TRADE_RETCODE_INVALID_STOPS,
         [&] { terminal->inject(Fault::InvalidStops); }},
        {"closing an unknown position", with(deal("EURUSD", ORDER_TYPE_SELL, 0.10), [](auto& r) { r.position = 5; }),
         TRADE_RETCODE_POSITION_CLOSED},
        {"no action", with(buy, [](auto& r) { r.action.reset(); }), TRADE_RETCODE_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.arrange();
        const auto result = send(c.request);
        EXPECT_EQ(result.retcode, c.retcode) << result.comment;
        terminal->set_market_closed("EURUSD", false);
        terminal->set_no_tick("EURUSD", false);
    }
    EXPECT_TRUE(positions_get()->empty());
    EXPECT_DOUBLE_EQ(account_info()->balance, 10000);

    // A requote names the current price; sending again at it goes through.
    auto stale = deal("XAUUSD", ORDER_TYPE_BUY, 0.01);
    stale.price = xau.ask + 1.0;
    const auto requote = send(stale);
    ASSERT_EQ(requote.retcode, TRADE_RETCODE_REQUOTE);
    stale.price = requote.ask;
    EXPECT_EQ(send(stale).retcode, TRADE_RETCODE_DONE);
    // A one-shot fault is spent after one request.
    terminal->inject(Fault::InvalidStops);
    auto with_stop = buy;
    with_stop.sl = eur.bid - 0.0050;
    EXPECT_EQ(send(with_stop).retcode, TRADE_RETCODE_INVALID_STOPS);
    EXPECT_EQ(send(with_stop).retcode, TRADE_RETCODE_DONE);
}

TEST_F(SimTerminalTest, ModifyingStopsChecksTheRules)
{
    const auto open = send(deal("EURUSD", ORDER_TYPE_BUY, 0.10));
    const Quote q = quote("EURUSD");
    TradeRequest modify;
    modify.action = TRADE_ACTION_SLTP;
    modify.symbol = "EURUSD";
    modify.position = open.order;
    modify.sl = std::round((q.bid - 0.0030) * 1e5) / 1e5;
    modify.tp = std::round((q.bid + 0.0030) * 1e5) / 1e5;
    ASSERT_EQ(send(modify).retcode, TRADE_RETCODE_DONE);
    EXPECT_DOUBLE_EQ(positions_get(open.order)->front().sl, *modify.sl);
    EXPECT_DOUBLE_EQ(positions_get(open.order)->front().tp, *modify.tp);
    EXPECT_EQ(send(modify).retcode, TRADE_RETCODE_NO_CHANGES);

    auto inside = modify;
    inside.sl = q.bid - 3 * 0.00001;
    EXPECT_EQ(send(inside).retcode, TRADE_RETCODE_INVALID_STOPS);
    auto unknown = modify;
    unknown.position = 12345;
    EXPECT_EQ(send(unknown).retcode, TRADE_RETCODE_POSITION_CLOSED);

    // Leaving the target out removes it, as the terminal reads a missing key as 0.
    modify.tp.reset();
    ASSERT_EQ(send(modify).retcode, TRADE_RETCODE_DONE);
    EXPECT_DOUBLE_EQ(positions_get(open.order)->front().tp, 0);
}

TEST_F(SimTerminalTest, ReadersRunWhileOneThreadTrades)
{
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                EXPECT_TRUE(symbol_info_tick("EURUSD"));
                EXPECT_TRUE(copy_rates_from_pos("EURUSD", TIMEFRAME_M5, 0, 50));
                EXPECT_TRUE(positions_get());
                EXPECT_TRUE(account_info());
                ++rounds;
            }
        });
    }
    while (rounds < 3) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) {
        const auto open = send(deal("EURUSD", ORDER_TYPE_BUY, 0.01));
        auto close = deal("EURUSD", ORDER_TYPE_SELL, 0.01);
        close.position = open.order;
        EXPECT_EQ(send(close).retcode, TRADE_RETCODE_DONE);
        clock->advance(seconds(7));
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_TRUE(positions_get()->empty());
    EXPECT_EQ(history_deals_get(0, now())->size(), 101u);
}

}  // namespace sim_trading_test
}  // namespace velmora::sim::testing

namespace velmora::sim::testing {
namespace sim_trading_test {

// EURUSD replayed from a file: flat at 1.1000 for 100 minutes up to T0, then
// falling 30 pips a minute.
std::string write_crash_file()
{
    const auto path = std::filesystem::temp_directory_path() / ("velmora-crash-" + std::to_string(::getpid()) + ".csv");
    std::ofstream out(path);
    out << "time,open,high,low,close\n";
    double price = 1.1000;
    for (int i = -100; i < 20; ++i) {
        const double next = i < 0 ? price : price - 0.0030;
        out << fmt::format("{},{:.5f},{:.5f},{:.5f},{:.5f}\n", T0 + i * 60, price, price, next, next);
        price = next;
    }
    return path.string();
}

TEST_F(SimTerminalTest, StopOutClosesTheWorstPositionWhenMarginLevelFallsBelowHalf)
{
    const std::string file = write_crash_file();
    market->replay_csv("EURUSD", file);
    std::filesystem::remove(file);
    ASSERT_TRUE(login(1002, "beta-pass", "Test-Demo"));  // 5,000 USD at 1:500
    const auto open = send(deal("EURUSD", ORDER_TYPE_BUY, 5.0));
    ASSERT_EQ(open.retcode, TRADE_RETCODE_DONE);
    const double margin = 5 * 100000 * open.price / 500;

    // The first second at which equity falls below half the margin.
    std::int64_t expected = -1;
    for (std::int64_t t = T0 + 1; t < T0 + 20 * 60 && expected < 0; ++t) {
        const double profit = std::round((market->quote("EURUSD", t)->bid - open.price) * 500000 * 100) / 100;
        if ((5000 + profit) / margin * 100 < 50) expected = t;
    }
    ASSERT_GT(expected, 0);
    clock->set(from_epoch_seconds(T0 + 20 * 60));
    EXPECT_TRUE(positions_get()->empty());
    const auto deals = history_deals_get(T0 + 1, T0 + 20 * 60);
    ASSERT_EQ(deals->size(), 1u);
    EXPECT_EQ(deals->front().time, expected);
    EXPECT_EQ(deals->front().comment.rfind("[so ", 0), 0u) << deals->front().comment;
    EXPECT_EQ(deals->front().reason, DEAL_REASON_SO);
    EXPECT_GT(account_info()->balance, 0);
    EXPECT_LT(account_info()->balance, 2500);
}

}  // namespace sim_trading_test
}  // namespace velmora::sim::testing
