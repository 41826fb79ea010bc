// Market orders and the book they keep, against a scripted exchange whose
// fills come at the price the test sets; the book rebuilt and the history
// derived from the exchange's own trades.
#include "exchange/spot_orders.h"

#include <atomic>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exchange/connection.h"
#include "exchange/position_book.h"
#include "tests/engine/engine_fixture.h"
#include "tests/exchange/scripted_exchange.h"

namespace velmora::testing {
namespace spot_orders_test {

using nlohmann::json;

[[maybe_unused]] const bool silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

const char* EXCHANGE_INFO = R"({"symbols":[{"symbol":"BTCUSDT","filters":[
    {"filterType":"PRICE_FILTER","tickSize":"0.01"},
    {"filterType":"LOT_SIZE","minQty":"0.00001","maxQty":"9000","stepSize":"0.00001"},
    {"filterType":"NOTIONAL","notional":"5"}]}]})";

class SpotOrders : public EngineTest {
protected:
    SpotOrders() : scope_(exchange_)
    {
        exchange_.testnet_url = peer_.url();
        peer_.reply("/api/v3/ping", json_answer("{}"));
        peer_.reply("/api/v3/time", json_answer(R"({"serverTime":1772618400000})"));
        peer_.reply("/api/v3/exchangeInfo", json_answer(EXCHANGE_INFO));
        peer_.reply_with("/api/v3/ticker/price", [this](const web::HttpRequest&) {
            return json_answer(json{{"symbol", "BTCUSDT"}, {"price", std::to_string(price_.load())}}.dump());
        });
        peer_.reply_with("/api/v3/order", [this](const web::HttpRequest&) {
            return json_answer(json{{"orderId", 1}, {"fills", {{{"price", std::to_string(price_.load())}}}}}.dump());
        });
        peer_.reply("/api/v3/orderList/oco", json_answer(R"({"orderListId":1})"));
        EXPECT_TRUE(exchange::connect_binance("key", "secret", true));
    }

    exchange::Holding held() const { return exchange_.binance_positions.get()["BTCUSDT"]; }
    // Sounds asked for: queued, or reported missing when the folder lacks the file.
    std::size_t sounds_requested(const char* file)
    {
        const std::string path = (folder / file).string() + "\n";
        return log_count("Queued sound: " + path) + log_count("Sound file not found: " + path);
    }
    // The next trade a second later, so that no sound is held back as too close to the last.
    void later() { clock->advance(std::chrono::seconds(1)); }

    ScriptedExchange peer_;
    exchange::ExchangeState exchange_;
    exchange::ScopedExchangeState scope_;
    std::atomic<double> price_{60000};
};

TEST_F(SpotOrders, BuysAverageAndSalesNeverGoShort)
{
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    price_ = 62000;
    later();
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_NEAR(held().qty, 0.002, 1e-12);
    EXPECT_NEAR(held().avg, 61000, 1e-6);

    price_ = 59000;
    later();
    ASSERT_TRUE(exchange::binance_sell("BTCUSDT", 0.005));
    EXPECT_EQ(held().qty, 0);
    EXPECT_NEAR(held().avg, 61000, 1e-6) << "a sale leaves the average as it was";

    const auto history = exchange_.binance_trade_history.get();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].side, "BUY");
    EXPECT_EQ(history[0].pnl, 0);
    EXPECT_EQ(history[0].time, "2026-03-04T13:00:00");
    EXPECT_EQ(history[2].side, "SELL");
    EXPECT_NEAR(history[2].pnl, (59000 - 61000) * 0.005, 1e-6);
    EXPECT_EQ(sounds_requested(EXEC_SOUND_FILE), 2u);
    EXPECT_EQ(sounds_requested(CLOSE_LOSING_SOUND_FILE), 1u);
    EXPECT_EQ(sounds_requested(CLOSE_PROFITABLE_SOUND_FILE), 0u);

    const auto order = peer_.requests().back();
    EXPECT_NE(order.query.find("quantity=0.00500&"), std::string::npos) << order.query;
}

TEST_F(SpotOrders, ExitsFollowTheSymbolsSettings)
{
    exchange_.binance_settings.set({{"BTCUSDT", {3, 0, true}}});
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_EQ(peer_.requests_to("/api/v3/orderList/oco"), 0u) << "no stop percentage, no exit";

    exchange_.binance_settings.set({{"BTCUSDT", {3, 1, true}}});
    later();
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    ASSERT_EQ(peer_.requests_to("/api/v3/orderList/oco"), 1u);
    const auto oco = peer_.requests().back().query;
    EXPECT_NE(oco.find("quantity=0.00100&aboveType=LIMIT_MAKER&abovePrice=61800.00&belowType=STOP_LOSS_LIMIT&"
                       "belowStopPrice=59400.00&belowPrice=59400.00&belowTimeInForce=GTC"),
              std::string::npos)
        << oco;
    EXPECT_EQ(exchange_.logs().back(), "OCO SELL placed BTCUSDT tp=61800.0 sl=59400.0 qty=0.001");
}

TEST_F(SpotOrders, FailuresLeaveTheBookAndSayWhy)
{
    peer_.reply("/api/v3/order", json_answer(R"({"code":-2010,"msg":"Account has insufficient balance."})", 400));
    EXPECT_FALSE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_EQ(exchange_.logs().back(),
              "❌ BUY error BTCUSDT qty=0.001: Account has insufficient balance. (code -2010)");
    EXPECT_EQ(held().qty, 0);
    EXPECT_TRUE(exchange_.binance_trade_history.get().empty());

    const std::size_t before = peer_.requests().size();
    EXPECT_TRUE(exchange::binance_close_all("BTCUSDT")) << "a flat symbol is closed without asking the exchange";
    EXPECT_EQ(peer_.requests().size(), before);

    exchange_.binance_positions.set({{"BTCUSDT", {0.002, 61000}}});
    EXPECT_FALSE(exchange::binance_close_all("BTCUSDT"));
    EXPECT_NEAR(held().qty, 0.002, 1e-12) << "a failed close leaves the book";

    exchange_.binance_client.set(nullptr);
    EXPECT_FALSE(exchange::binance_sell("BTCUSDT", 0.001));
    EXPECT_EQ(exchange_.logs().back(), "❌ SELL aborted BTCUSDT: Spot client not connected");
}

TEST_F(SpotOrders, BookAndHistoryFromTheExchangesOwnTrades)
{
    exchange_.binance_symbols.set({"BTCUSDT"});
    peer_.reply("/api/v3/myTrades", json_answer(R"([
        {"isBuyer":true,"price":"60000","qty":"0.002","time":1772618400000},
        {"isBuyer":false,"price":"63000","qty":"0.001","time":1772618400000},
        {"isBuyer":true,"price":"66000","qty":"0.001","time":1772618460000}])"));
    exchange::rebuild_binance_positions();
    EXPECT_NEAR(held().qty, 0.002, 1e-12);
    EXPECT_NEAR(held().avg, 63000, 1e-6);  // (0.001 × 60000 + 0.001 × 66000) / 0.002

    const auto history = exchange::binance_history();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].time, "2026-03-04T13:01:00");
    EXPECT_EQ(history[1].side, "BUY") << "at the same second the buy comes first";
    EXPECT_EQ(history[2].side, "SELL");
    EXPECT_NEAR(history[2].pnl, 3.0, 1e-9);  // (63000 − 60000) × 0.001

    peer_.reply("/api/v3/myTrades", json_answer("oops"));
    exchange_.binance_positions.set({{"BTCUSDT", {1, 2}}});
    exchange::rebuild_binance_positions();
    EXPECT_EQ(held().qty, 1) << "unreadable trades keep the entry";
}

}  // namespace spot_orders_test
}  // namespace velmora::testing
