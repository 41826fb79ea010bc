// The realised profit of the exchange account's own trades: the average-cost
// walk over a list and its ranges, the reading of the exchange's answer, and
// the figures of real trades on the loopback exchange, whose lists are read
// once per computation and again after an order of ours.
#include "exchange/trade_profit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/local_time.h"
#include "exchange/connection.h"
#include "exchange/spot_orders.h"
#include "tests/engine/engine_fixture.h"
#include "tests/exchange/loopback_peer.h"

namespace velmora::testing {
namespace trade_profit_test {

using nlohmann::json;
using namespace std::chrono_literals;
using exchange::MillisecondRange;
using exchange::OwnTrade;

[[maybe_unused]] const bool silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

OwnTrade buy(std::int64_t ms, double qty, double price) { return {ms, true, qty, price}; }
OwnTrade sell(std::int64_t ms, double qty, double price) { return {ms, false, qty, price}; }

TEST(RealisedProfit, AverageCostOverRanges)
{
    const std::vector<OwnTrade> averaged = {buy(1000, 1, 100), buy(2000, 1, 200), sell(3000, 1.5, 180)};
    std::vector<OwnTrade> further = averaged;
    further.push_back(sell(4000, 1, 160));
    struct Case {
        const char* why;
        std::vector<OwnTrade> trades;
        std::vector<MillisecondRange> ranges;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"a sale at the average of two buys", averaged, {{0, 10000}}, {45}},
        {"a further sale realises only the half left", further, {{0, 3500}, {3500, 10000}, {0, 10000}}, {45, 5, 50}},
        {"a sale before any buy realises nothing", {sell(500, 1, 90), buy(1000, 1, 100), sell(2000, 1, 110)},
         {{0, 10000}}, {10}},
        {"buys before the range count for sales inside it", averaged, {{2500, 10000}}, {45}},
        {"the start is inside, the end is not", averaged, {{3000, 3001}, {0, 3000}}, {45, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<double> totals(c.ranges.size(), 0.0);
        exchange::add_realised_profit({c.trades, true}, c.ranges, totals);
        EXPECT_EQ(totals, c.want);
    }
}

TEST(RealisedProfit, ReadsTheExchangesAnswer)
{
    // By time, equal times as listed, a missing time first; a missing
    // quantity or price reads as 0 and anything but isBuyer true is a sale.
    const auto list = exchange::read_own_trades(json::parse(R"([
        {"time": 3000, "isBuyer": false, "qty": "1.5", "price": "180.0"},
        {"time": 1000, "isBuyer": true, "qty": "1", "price": 100},
        {"time": 1000, "isBuyer": true, "qty": "2"},
        {"qty": "0.5", "price": "90"}])"));
    EXPECT_TRUE(list.complete);
    ASSERT_EQ(list.trades.size(), 4u);
    EXPECT_EQ(list.trades[0].time_ms, 0);
    EXPECT_FALSE(list.trades[0].buyer);
    EXPECT_EQ(list.trades[1].price, 100);
    EXPECT_EQ(list.trades[2].qty, 2);
    EXPECT_EQ(list.trades[2].price, 0);
    EXPECT_EQ(list.trades[3].time_ms, 3000);

    // A quantity that is no number ends the list there: what came before counts.
    const auto spoiled = exchange::read_own_trades(json::parse(R"([
        {"time": 1000, "isBuyer": true, "qty": "1", "price": "100"},
        {"time": 2000, "isBuyer": false, "qty": "1", "price": "130"},
        {"time": 3000, "isBuyer": false, "qty": "lots", "price": "150"}])"));
    EXPECT_FALSE(spoiled.complete);
    EXPECT_EQ(spoiled.trades.size(), 2u);

    EXPECT_THROW(exchange::read_own_trades(json::parse(R"({"code": -1121})")), std::invalid_argument);
    EXPECT_THROW(exchange::read_own_trades(json::parse(R"([{"time": "noon"}])")), std::invalid_argument);
}

// SOLUSDT's bid in minute i after the engine's start; a buy pays one tick more.
const std::vector<double> SOL_MINUTES = {90, 99.99, 199.99, 180, 160, 160};

class OwnTradesProfit : public EngineTest {
protected:
    OwnTradesProfit()
    {
        exchange_.testnet_url = peer_.url();
        EXPECT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true));
        exchange_.binance_symbols.set({"SOLUSDT", "BTCUSDT"});
    }
    static std::shared_ptr<sim::Market> pinned()
    {
        auto market = one_tick_market(sim::default_exchange_symbols(), 5, {"SOLUSDT"});
        pin_prices(*market, "SOLUSDT", ENGINE_T0, SOL_MINUTES);
        return market;
    }
    void trade(int minute, const char* side, const char* qty)
    {
        clock->set(from_epoch_seconds(ENGINE_T0 + 60 * minute));
        exchange_.binance_client.get()->market_order("SOLUSDT", side, qty);
    }
    // Today, yesterday and this month, as /state asks.
    std::vector<double> profit()
    {
        const TimePoint now = clock->now();
        const TimePoint today = local_day_start(now);
        const std::vector<exchange::TimeRange> ranges = {
            {today, now}, {local_day_start(today - 1s), today}, {local_month_start(now), now}};
        return exchange::binance_pnl_ranges(ranges);
    }
    std::size_t trade_lists_read() const { return peer_.requests_to("/api/v3/myTrades"); }

    std::shared_ptr<OffsetClock> exchange_time_ = std::make_shared<OffsetClock>();
    LoopbackPeer peer_{clock, pinned(), exchange_time_, sim::default_exchange_symbols(),
                       {paper_account({{"USDT", 100000}, {"SOL", 2}})}};
    exchange::ExchangeState& exchange_ = exchange::exchange_state();
};

TEST_F(OwnTradesProfit, FiguresOfRealTradesAndTheirListsReadOnce)
{
    trade(0, "SELL", "0.5");  // nothing bought yet
    trade(1, "BUY", "1");
    trade(2, "BUY", "1");
    trade(3, "SELL", "1.5");
    clock->advance(30s);
    EXPECT_EQ(profit(), (std::vector<double>{45, 0, 45}));
    EXPECT_EQ(trade_lists_read(), 2u);

    clock->set(from_epoch_seconds(ENGINE_T0 + 60 * 4));
    ASSERT_TRUE(exchange::binance_sell("SOLUSDT", 1));  // our own order: its list is read again
    clock->advance(30s);
    EXPECT_EQ(profit(), (std::vector<double>{50, 0, 50}));
    EXPECT_EQ(trade_lists_read(), 3u);

    for (int i = 0; i < 10; ++i) {
        clock->advance(100ms);
        EXPECT_EQ(profit()[0], 50);
    }
    EXPECT_EQ(trade_lists_read(), 3u) << "kept lists are not read again";

    exchange_.own_trade_lists.set_keep(0s);
    profit();
    EXPECT_EQ(trade_lists_read(), 5u) << "lists no longer kept are read again, one request per symbol";

    exchange_.binance_client.set(nullptr);
    EXPECT_EQ(profit(), (std::vector<double>{0, 0, 0})) << "no connection, no exchange share";
}

}  // namespace trade_profit_test
}  // namespace velmora::testing
