// Connecting to the exchange and the quantities and prices its rules allow,
// against the loopback exchange over real loopback HTTP; bars it cannot read
// from a scripted peer.
#include "exchange/connection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchange/exchange_state.h"
#include "tests/engine/engine_fixture.h"
#include "tests/exchange/loopback_peer.h"
#include "tests/exchange/scripted_exchange.h"

namespace velmora::testing {
namespace connection_test {

using nlohmann::json;

// Wednesday 2026-03-04 10:00:00 UTC.
constexpr std::int64_t T0 = 1772618400;

// The listed symbols, with rules the cases below lean on: BTCUSDT without a
// notional filter, ETHUSDT with one of 10 and at most 2 per order.
std::vector<sim::ExchangeSymbol> test_symbols()
{
    auto symbols = sim::default_exchange_symbols();
    for (auto& s : symbols) {
        if (s.name() == "BTCUSDT") s.min_notional = 0;
        if (s.name() == "ETHUSDT") {
            s.min_notional = 10;
            s.max_qty = 2;
        }
    }
    return symbols;
}

std::shared_ptr<sim::Market> pinned_market(const std::vector<sim::ExchangeSymbol>& symbols)
{
    auto market = one_tick_market(symbols, 3, {"BTCUSDT", "ETHUSDT"});
    pin_prices(*market, "BTCUSDT", T0, {60000, 60000, 60000, 60500});
    pin_prices(*market, "ETHUSDT", T0, {2500, 2500, 2500, 2500});
    return market;
}

class ExchangeConnection : public EngineTest {
protected:
    ExchangeConnection()
    {
        state_.testnet_url = peer_.url();
        state_.live_url = peer_.url();
        state_.live_url_configured = false;
    }

    std::shared_ptr<ManualClock> market_clock_ = std::make_shared<ManualClock>(from_epoch_seconds(T0 + 150));
    LoopbackPeer peer_{market_clock_, pinned_market(test_symbols()), std::make_shared<SystemClock>(), test_symbols()};
    exchange::ExchangeState& state_ = exchange::exchange_state();
};

TEST_F(ExchangeConnection, ConnectTellsTheNetworkAndKeepsTheSecretOut)
{
    EXPECT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true));
    EXPECT_TRUE(state_.binance_enabled);
    EXPECT_FALSE(state_.binance_use_futures);
    EXPECT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, false, true));  // no futures client: spot only
    EXPECT_FALSE(state_.binance_use_futures);

    state_.testnet_url = "http://127.0.0.1:1";  // nothing listens there
    EXPECT_FALSE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true));
    EXPECT_FALSE(state_.binance_enabled);
    EXPECT_EQ(state_.binance_client.get(), nullptr);

    const auto lines = state_.logs();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "✅ Connected Binance Spot (Testnet) base=" + peer_.url());
    EXPECT_EQ(lines[1], "✅ Connected Binance Spot (Live) base=default");
    EXPECT_TRUE(lines[2].starts_with("❌ Binance Spot heartbeat failed: no answer from the exchange: ")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" base=http://127.0.0.1:1")) << lines[2];
    for (const auto& line : lines) EXPECT_EQ(line.find(PAPER_SECRET), std::string::npos);
}

TEST_F(ExchangeConnection, QuantitiesAndPricesFollowTheSymbolsRules)
{
    ASSERT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true));
    const struct {
        const char* what;
        double (*round)(const std::string&, double);
        const char* symbol;
        double in;
        double out;
    } cases[] = {
        {"floored to the step", exchange::round_binance_qty, "SOLUSDT", 0.0012345, 0.001},
        {"on the grid stays", exchange::round_binance_qty, "SOLUSDT", 0.003, 0.003},
        {"price floored to the tick", exchange::round_binance_price, "BTCUSDT", 101.257, 101.25},
        {"price on the tick stays", exchange::round_binance_price, "BTCUSDT", 1.08, 1.08},
        {"unlisted: unchanged", exchange::round_binance_qty, "NOPEUSDT", 0.0012345, 0.0012345},
        {"test-network notional floor at 60,000", exchange::adjust_binance_qty, "BTCUSDT", 0.00001, 0.00009},
        {"notional filter at its price", exchange::adjust_binance_qty, "ETHUSDT", 0.001, 0.004},
        {"capped at the maximum", exchange::adjust_binance_qty, "ETHUSDT", 5, 2},
        {"unlisted, no price: unchanged", exchange::adjust_binance_qty, "NOPEUSDT", 0.0012345, 0.0012345},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.round(c.symbol, c.in), c.out, 1e-12) << c.what;
    EXPECT_EQ(peer_.requests_to("/api/v3/exchangeInfo"), 4u) << "each symbol's rules are fetched once";
    EXPECT_TRUE(exchange::binance_get_filters("NOPEUSDT").empty());
    EXPECT_EQ(exchange::binance_get_filters("ETHUSDT").at("NOTIONAL")["minNotional"], "10.00000000");
    EXPECT_EQ(exchange::binance_get_filters("BTCUSDT").count("NOTIONAL"), 0u);
}

TEST_F(ExchangeConnection, RulesThatCouldNotBeReadAreAskedAgain)
{
    EXPECT_TRUE(exchange::binance_get_filters("BTCUSDT").empty());  // not connected yet
    ASSERT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true));
    EXPECT_EQ(exchange::binance_get_filters("BTCUSDT").size(), 2u);
    // On the live network there is no notional floor.
    ASSERT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, false));
    EXPECT_NEAR(exchange::adjust_binance_qty("BTCUSDT", 0.00001), 0.00001, 1e-15);
}

TEST_F(ExchangeConnection, BarsBecomeACandleTable)
{
    ASSERT_TRUE(exchange::connect_binance(PAPER_KEY, PAPER_SECRET, true));
    market_clock_->set(from_epoch_seconds(T0 + 3 * 60 + 30));
    const auto bars = exchange::binance_get_klines_df("BTCUSDT", "1m", 2);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->time, (std::vector<std::int64_t>{T0 + 120, T0 + 180}));
    EXPECT_EQ(bars->close, (std::vector<double>{60000, 60500}));
    EXPECT_EQ(bars->high, bars->close) << "flat bars";
    EXPECT_TRUE(bars->tick_volume.empty());
    EXPECT_FALSE(exchange::binance_get_klines_df("BTCUSDT", "7m", 2)) << "an interval the exchange refuses";
    EXPECT_FALSE(exchange::binance_get_klines_df("NOPEUSDT", "1m", 2));
}

using ExchangeBars = EngineTest;

TEST_F(ExchangeBars, AnswersThatAreNotBarsGiveNoTable)
{
    ScriptedExchange peer;
    peer.reply("/api/v3/ping", json_answer("{}"));
    peer.reply("/api/v3/time", json_answer(R"({"serverTime":1700000000000})"));
    exchange::exchange_state().testnet_url = peer.url();
    ASSERT_TRUE(exchange::connect_binance("key", "secret", true));
    for (const char* bad : {"[]", R"([[1700000000000,"x","2","1","2"]])", R"({"code":-1})", "[[1]]", "not json"}) {
        peer.reply("/api/v3/klines", json_answer(bad));
        EXPECT_FALSE(exchange::binance_get_klines_df("BTCUSDT", "1m", 2)) << bad;
    }
}

}  // namespace connection_test
}  // namespace velmora::testing
