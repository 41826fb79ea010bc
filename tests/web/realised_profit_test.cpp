// The realised profit of /state: the three LOCAL_TZ ranges, the closing
// deals counted in each, and the exchange account's share.
#include "web/realised_profit.h"

#include <mutex>

#include "exchange/connection.h"
#include "exchange/exchange_state.h"
#include "tests/engine/forwarding_terminal.h"
#include "tests/exchange/loopback_peer.h"
#include "tests/sim/pinned_prices.h"
#include "tests/web/web_fixture.h"

namespace velmora::testing {
namespace realised_profit_test {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(ProfitRanges, LocalDaysAndMonth)
{
    struct Case {
        const char* why;
        std::int64_t now, today, yesterday, month;
    };
    constexpr std::int64_t H = 3600, D = 24 * H;
    const Case cases[] = {
        // 13:00 on Wednesday 4 March in a zone three hours ahead of UTC.
        {"midday", ENGINE_T0, ENGINE_T0 - 13 * H, ENGINE_T0 - 13 * H - D, ENGINE_T0 - 13 * H - 3 * D},
        // 00:30 on 1 April local time is still 31 March in UTC.
        {"just after a local month starts", ENGINE_T0 + 27 * D + 11 * H + 1800, ENGINE_T0 + 27 * D + 11 * H,
         ENGINE_T0 + 26 * D + 11 * H, ENGINE_T0 + 27 * D + 11 * H},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = web::profit_ranges(from_epoch_seconds(c.now));
        EXPECT_EQ(epoch_seconds(r.today_start), c.today);
        EXPECT_EQ(epoch_seconds(r.yesterday_start), c.yesterday);
        EXPECT_EQ(epoch_seconds(r.month_start), c.month);
        EXPECT_EQ(epoch_seconds(r.now), c.now);
    }
}

// Chosen deals for the range queries; everything else from the simulated terminal.
class DealsTerminal final : public ForwardingTerminal {
public:
    using ForwardingTerminal::ForwardingTerminal;
    using ForwardingTerminal::history_deals_get;

    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) override
    {
        std::vector<mt5::TradeDeal> in_range;
        for (const auto& d : deals)
            if (from <= d.time && d.time <= to) in_range.push_back(d);
        return in_range;
    }

    std::vector<mt5::TradeDeal> deals;
};

mt5::TradeDeal deal(std::int64_t time, mt5::DealEntry entry, double profit)
{
    mt5::TradeDeal d;
    d.time = time;
    d.entry = entry;
    d.profit = profit;
    d.symbol = "EURUSD";
    return d;
}

TEST_F(WebTest, PnlCountsTheClosingDealsOfEachRange)
{
    auto deals = std::make_shared<DealsTerminal>(terminal);
    constexpr std::int64_t H = 3600;
    deals->deals = {
        deal(ENGINE_T0 - 1 * H, mt5::DEAL_ENTRY_OUT, 10.0),
        deal(ENGINE_T0 - 2 * H, mt5::DEAL_ENTRY_IN, 4.0),       // opening deals never count
        deal(ENGINE_T0 - 3 * H, mt5::DEAL_ENTRY_OUT_BY, 7.0),   // nor closes by an opposite position
        deal(ENGINE_T0 - 20 * H, mt5::DEAL_ENTRY_OUT, -3.0),    // 17:00 yesterday, local time
        deal(ENGINE_T0 - 70 * H, mt5::DEAL_ENTRY_OUT, 5.0),     // 1 March, this month
        deal(ENGINE_T0 - 100 * H, mt5::DEAL_ENTRY_OUT, 100.0),  // 28 February
    };
    mt5::attach_terminal(deals);
    EXPECT_EQ(client().get("/state").json()["pnl"], (json{{"today", 10.0}, {"yesterday", -3.0}, {"month", 12.0}}));
}

// The dashboard asks every second: within a second, ten /state calls read
// each swept symbol's trade list from the exchange once.
TEST_F(WebTest, PnlAddsTheExchangeShareReadingEachTradeListOnce)
{
    auto market = one_tick_market(sim::default_exchange_symbols(), 5, {"SOLUSDT"});
    pin_prices(*market, "SOLUSDT", ENGINE_T0, {99.99, 199.99, 180, 180});
    LoopbackPeer peer(clock, market, std::make_shared<OffsetClock>(), sim::default_exchange_symbols(),
                      {paper_account({{"USDT", 100000}})});
    exchange::ExchangeState& exchange = exchange::exchange_state();
    exchange.testnet_url = peer.url();
    ASSERT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true));
    exchange.binance_symbols.set({"SOLUSDT", "BTCUSDT"});
    const auto client_at = [&](int minute) {
        clock->set(from_epoch_seconds(ENGINE_T0 + 60 * minute));
        return exchange.binance_client.get();
    };
    client_at(0)->market_order("SOLUSDT", "BUY", "1");
    client_at(1)->market_order("SOLUSDT", "BUY", "1");
    client_at(2)->market_order("SOLUSDT", "SELL", "1.5");
    clock->advance(30s);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(client().get("/state").json()["pnl"], (json{{"today", 45.0}, {"yesterday", 0.0}, {"month", 45.0}}));
    EXPECT_EQ(peer.requests_to("/api/v3/myTrades"), 2u);
}

}  // namespace realised_profit_test
}  // namespace velmora::testing
