// Connecting to the exchange and the quantities and prices its rules allow,
// against a scripted exchange over real loopback HTTP.
#include "exchange/connection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/exchange/scripted_exchange.h"

namespace velmora::testing {
namespace connection_test {

using nlohmann::json;

// Two listed symbols: BTCUSDT without a notional filter, ETHUSDT with one.
const char* EXCHANGE_INFO = R"({"symbols":[
  {"symbol":"BTCUSDT","filters":[
    {"filterType":"PRICE_FILTER","minPrice":"0.01","maxPrice":"1000000.00","tickSize":"0.01"},
    {"filterType":"LOT_SIZE","minQty":"0.00001","maxQty":"9000.00000","stepSize":"0.00001"}]},
  {"symbol":"ETHUSDT","filters":[
    {"filterType":"PRICE_FILTER","tickSize":"0.01"},
    {"filterType":"LOT_SIZE","minQty":"0.001","maxQty":"2.000","stepSize":"0.001"},
    {"filterType":"NOTIONAL","minNotional":"10.00","notional":"10.00"}]}]})";

class ExchangeConnection : public ::testing::Test {
protected:
    ExchangeConnection() : scope_(state_)
    {
        state_.testnet_url = peer_.url();
        state_.live_url = peer_.url();
        state_.live_url_configured = false;
        peer_.reply("/api/v3/ping", json_answer("{}"));
        peer_.reply("/api/v3/time", json_answer(R"({"serverTime":1700000000000})"));
        peer_.reply("/api/v3/exchangeInfo", json_answer(EXCHANGE_INFO));
        peer_.reply_with("/api/v3/ticker/price", [](const web::HttpRequest& request) {
            if (request.query == "symbol=BTCUSDT") return json_answer(R"({"symbol":"BTCUSDT","price":"60000.00"})");
            if (request.query == "symbol=ETHUSDT") return json_answer(R"({"symbol":"ETHUSDT","price":"2500.00"})");
            return json_answer(R"({"code":-1121,"msg":"Invalid symbol."})", 400);
        });
    }

    ScriptedExchange peer_;
    exchange::ExchangeState state_;
    exchange::ScopedExchangeState scope_;
};

TEST_F(ExchangeConnection, ConnectTellsTheNetworkAndKeepsTheSecretOut)
{
    EXPECT_TRUE(exchange::connect_binance("key-1", "secret-1", true));
    EXPECT_TRUE(state_.binance_enabled);
    EXPECT_FALSE(state_.binance_use_futures);
    EXPECT_TRUE(exchange::connect_binance("key-1", "secret-1", false, true));  // no futures client: spot only
    EXPECT_FALSE(state_.binance_use_futures);

    peer_.reply("/api/v3/ping", json_answer("<html>busy</html>", 503));
    EXPECT_FALSE(exchange::connect_binance("key-1", "secret-1", true));
    EXPECT_FALSE(state_.binance_enabled);
    EXPECT_EQ(state_.binance_client.get(), nullptr);

    const std::vector<std::string> expected = {
        "✅ Connected Binance Spot (Testnet) base=" + peer_.url(),
        "✅ Connected Binance Spot (Live) base=default",
        "❌ Binance Spot heartbeat failed: <html>busy</html> base=" + peer_.url(),
    };
    EXPECT_EQ(state_.logs(), expected);
    for (const auto& request : peer_.requests()) EXPECT_EQ(request.target.find("secret-1"), std::string::npos);
}

TEST_F(ExchangeConnection, QuantitiesAndPricesFollowTheSymbolsRules)
{
    ASSERT_TRUE(exchange::connect_binance("key-1", "secret-1", true));
    const struct {
        const char* what;
        double (*round)(const std::string&, double);
        const char* symbol;
        double in;
        double out;
    } cases[] = {
        {"floored to the step", exchange::round_binance_qty, "ETHUSDT", 0.0012345, 0.001},
        {"on the grid stays", exchange::round_binance_qty, "ETHUSDT", 0.003, 0.003},
        {"price floored to the tick", exchange::round_binance_price, "BTCUSDT", 101.257, 101.25},
        {"price on the tick stays", exchange::round_binance_price, "BTCUSDT", 1.08, 1.08},
        {"unlisted: unchanged", exchange::round_binance_qty, "NOPEUSDT", 0.0012345, 0.0012345},
        {"test-network notional floor", exchange::adjust_binance_qty, "BTCUSDT", 0.00001, 0.00009},
        {"notional filter at its price", exchange::adjust_binance_qty, "ETHUSDT", 0.001, 0.004},
        {"capped at the maximum", exchange::adjust_binance_qty, "ETHUSDT", 5, 2},
        {"unlisted, no price: unchanged", exchange::adjust_binance_qty, "NOPEUSDT", 0.0012345, 0.0012345},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.round(c.symbol, c.in), c.out, 1e-12) << c.what;
    EXPECT_EQ(peer_.requests_to("/api/v3/exchangeInfo"), 3u) << "each symbol's rules are fetched once";
    EXPECT_TRUE(exchange::binance_get_filters("NOPEUSDT").empty());
    EXPECT_EQ(exchange::binance_get_filters("ETHUSDT").at("NOTIONAL")["minNotional"], "10.00");
}

TEST_F(ExchangeConnection, RulesThatCouldNotBeReadAreAskedAgain)
{
    EXPECT_TRUE(exchange::binance_get_filters("BTCUSDT").empty());  // not connected yet
    ASSERT_TRUE(exchange::connect_binance("key-1", "secret-1", true));
    EXPECT_EQ(exchange::binance_get_filters("BTCUSDT").size(), 2u);
    // On the live network there is no notional floor.
    ASSERT_TRUE(exchange::connect_binance("key-1", "secret-1", false));
    EXPECT_NEAR(exchange::adjust_binance_qty("BTCUSDT", 0.00001), 0.00001, 1e-15);
}

TEST_F(ExchangeConnection, BarsBecomeACandleTable)
{
    ASSERT_TRUE(exchange::connect_binance("key-1", "secret-1", true));
    peer_.reply("/api/v3/klines", json_answer(R"([[1700000000000,"1.5","2.5","1.0","2.0","10",1700000059999],
                                                   [1700000060000,"2.0","3.0","1.5","2.5","11",1700000119999]])"));
    const auto bars = exchange::binance_get_klines_df("BTCUSDT", "1m", 2);
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->time, (std::vector<std::int64_t>{1700000000, 1700000060}));
    EXPECT_EQ(bars->close, (std::vector<double>{2.0, 2.5}));
    EXPECT_TRUE(bars->tick_volume.empty());
    EXPECT_EQ(peer_.requests().back().query, "symbol=BTCUSDT&interval=1m&limit=2");

    for (const char* bad : {"[]", R"([[1700000000000,"x","2","1","2"]])", R"({"code":-1})", "[[1]]"}) {
        peer_.reply("/api/v3/klines", json_answer(bad));
        EXPECT_FALSE(exchange::binance_get_klines_df("BTCUSDT", "1m", 2)) << bad;
    }
}

}  // namespace connection_test
}  // namespace velmora::testing
