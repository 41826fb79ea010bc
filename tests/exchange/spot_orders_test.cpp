// Market orders and the book they keep, against the loopback exchange over
// real HTTP on a market pinned to flat prices minute by minute; the book
// rebuilt and the history derived from the exchange's own trades; and bad
// answers of a scripted peer, each one line in the log with the book untouched.
#include "exchange/spot_orders.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchange/connection.h"
#include "exchange/position_book.h"
#include "tests/engine/engine_fixture.h"
#include "tests/exchange/loopback_peer.h"
#include "tests/exchange/scripted_exchange.h"

namespace velmora::testing {
namespace spot_orders_test {

using nlohmann::json;
using namespace std::chrono_literals;

[[maybe_unused]] const bool silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

// The BTCUSDT bid in minute i after the engine's start; buys pay a tick more,
// 60,000 in the first minute and 62,000 in the second.
const std::vector<double> BTC_MINUTES = {59999.99, 61999.99, 59000, 63000, 62500, 58000, 58000, 58000};

std::shared_ptr<sim::Market> pinned_market()
{
    auto market = one_tick_market(sim::default_exchange_symbols(), 5, {"BTCUSDT"});
    pin_prices(*market, "BTCUSDT", ENGINE_T0, BTC_MINUTES);
    return market;
}

class SpotOrders : public EngineTest {
protected:
    SpotOrders() { exchange_.testnet_url = peer_.url(); }

    void connect(const std::string& secret = PAPER_SECRET)
    {
        ASSERT_TRUE(exchange::connect_binance(PAPER_KEY, secret, true));
    }
    exchange::Holding held() const { return exchange_.binance_positions.get()["BTCUSDT"]; }
    // Sounds asked for: queued, or reported missing when the folder lacks the file.
    std::size_t sounds_requested(const char* file)
    {
        const std::string path = (folder / file).string() + "\n";
        return log_count("Queued sound: " + path) + log_count("Sound file not found: " + path);
    }
    void at_minute(int minute, int second = 0) { clock->set(from_epoch_seconds(ENGINE_T0 + 60 * minute + second)); }
    json own_trades() { return exchange_.binance_client.get()->my_trades("BTCUSDT"); }
    json base_balance()
    {
        const json account = exchange_.binance_client.get()->account();
        for (const json& b : account["balances"])
            if (b["asset"] == "BTC") return b;
        return nullptr;
    }

    // The exchange's clock: this machine's, or off by what a test sets.
    std::shared_ptr<OffsetClock> exchange_time_ = std::make_shared<OffsetClock>();
    LoopbackPeer peer_{clock,
                       pinned_market(),
                       exchange_time_,
                       sim::default_exchange_symbols(),
                       {paper_account({{"USDT", 100000}, {"BTC", 0.01}})}};
    exchange::ExchangeState& exchange_ = exchange::exchange_state();
};

TEST_F(SpotOrders, BuysAverageAndSalesNeverGoShort)
{
    connect();
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    at_minute(1);
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_NEAR(held().qty, 0.002, 1e-12);
    EXPECT_NEAR(held().avg, 61000, 1e-6);

    at_minute(2);
    ASSERT_TRUE(exchange::binance_sell("BTCUSDT", 0.005));  // the account held more than the book knew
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

    const json trades = own_trades();
    ASSERT_EQ(trades.size(), 3u);
    EXPECT_EQ(trades[2]["qty"], "0.00500000");
    EXPECT_EQ(trades[2]["price"], "59000.00000000");
}

TEST_F(SpotOrders, AnOcoPlacedAfterABuyFillsWhenThePriceReachesItsTarget)
{
    connect();
    exchange_.binance_settings.set({{"BTCUSDT", {3, 0, true}}});
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_EQ(peer_.requests_to("/api/v3/orderList/oco"), 0u) << "no stop percentage, no exit";
    EXPECT_EQ(exchange_.logs().back(), "OCO error BTCUSDT: no exits placed (tp_pct=3 sl_pct=0 price=60000.00)");

    exchange_.binance_settings.set({{"BTCUSDT", {3, 1, true}}});
    at_minute(0, 5);
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    ASSERT_EQ(peer_.requests_to("/api/v3/orderList/oco"), 1u);
    EXPECT_EQ(exchange_.logs().back(), "OCO SELL placed BTCUSDT tp=61800.00 sl=59400.00 qty=0.001");
    EXPECT_EQ(own_trades().size(), 2u) << "both legs wait while the price stays between them";

    at_minute(1, 10);  // bid 61,999.99: above the target
    const json trades = own_trades();
    ASSERT_EQ(trades.size(), 3u);
    EXPECT_EQ(trades[2]["isBuyer"], false);
    EXPECT_EQ(trades[2]["price"], "61800.00000000");
    EXPECT_EQ(trades[2]["time"], (ENGINE_T0 + 60) * 1000) << "filled as the price first crossed the target";
    EXPECT_GE(trades[2]["orderListId"].get<long>(), 1);
    EXPECT_EQ(base_balance(), (json{{"asset", "BTC"}, {"free", "0.01100000"}, {"locked", "0.00000000"}}));

    exchange_.binance_symbols.set({"BTCUSDT"});
    exchange::rebuild_binance_positions();
    EXPECT_NEAR(held().qty, 0.001, 1e-12) << "the exit sold one of the two bought";
}

// Exits lock what they would sell; every sale cancels them first, so a
// holding with exits can always be sold.
TEST_F(SpotOrders, ASaleFirstCancelsTheExitsThatLockItsQuantity)
{
    connect();
    exchange_.binance_settings.set({{"BTCUSDT", {3, 1, true}}});
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.002));
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    const auto client = exchange_.binance_client.get();
    EXPECT_EQ(client->open_order_lists().size(), 2u);
    EXPECT_EQ(base_balance(), (json{{"asset", "BTC"}, {"free", "0.01000000"}, {"locked", "0.00300000"}}));

    ASSERT_TRUE(exchange::binance_sell("BTCUSDT", 0.001));
    const auto lines = exchange_.logs();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OCO cancelled BTCUSDT lists=2"), lines.end());
    EXPECT_EQ(client->open_order_lists(), json::array());
    EXPECT_NEAR(held().qty, 0.002, 1e-12);

    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));  // a new exit for the new buy
    ASSERT_EQ(client->open_order_lists().size(), 1u);
    EXPECT_TRUE(exchange::binance_close_all("BTCUSDT"));
    EXPECT_EQ(held().qty, 0);
    EXPECT_EQ(client->open_order_lists(), json::array());
    EXPECT_EQ(base_balance(), (json{{"asset", "BTC"}, {"free", "0.01000000"}, {"locked", "0.00000000"}}))
        << "what the bot bought is sold, the coins held before it are kept";

    // An exit the exchange refuses (a stop below its lowest price) leaves the buy without one and says so.
    exchange_.binance_settings.set({{"BTCUSDT", {3, 99.99999, true}}});
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_EQ(exchange_.logs().back(), "OCO error BTCUSDT: Filter failure: PRICE_FILTER (code -1013)");
    EXPECT_EQ(client->open_order_lists(), json::array());
}

TEST_F(SpotOrders, FailuresLeaveTheBookAndSayWhy)
{
    connect();
    EXPECT_FALSE(exchange::binance_buy("BTCUSDT", 5));  // 300,000 USDT of the 100,000 held
    const std::string refused = exchange_.logs().back();
    EXPECT_TRUE(refused.starts_with("❌ BUY error BTCUSDT qty=5")) << refused;
    EXPECT_TRUE(refused.ends_with(": Account has insufficient balance for requested action. (code -2010)")) << refused;
    EXPECT_EQ(held().qty, 0);
    EXPECT_TRUE(exchange_.binance_trade_history.get().empty());

    const std::size_t before = peer_.requests();
    EXPECT_TRUE(exchange::binance_close_all("BTCUSDT")) << "a flat symbol is closed without asking the exchange";
    EXPECT_EQ(peer_.requests(), before);

    exchange_.binance_positions.set({{"BTCUSDT", {50, 61000}}});
    EXPECT_FALSE(exchange::binance_close_all("BTCUSDT"));
    EXPECT_EQ(held().qty, 50) << "a failed close leaves the book";

    exchange_.binance_client.set(nullptr);
    EXPECT_FALSE(exchange::binance_sell("BTCUSDT", 0.001));
    EXPECT_EQ(exchange_.logs().back(), "❌ SELL aborted BTCUSDT: Spot client not connected");
}

TEST_F(SpotOrders, AWrongSecretIsRefusedWithoutBeingShown)
{
    connect("not-the-secret");  // the unsigned heartbeat and time still answer
    EXPECT_FALSE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_EQ(exchange_.logs().back(),
              "❌ BUY error BTCUSDT qty=0.001: Signature for this request is not valid. (code -1022)");
    for (const auto& line : exchange_.logs()) {
        EXPECT_EQ(line.find("not-the-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(PAPER_SECRET), std::string::npos) << line;
    }
    EXPECT_EQ(held().qty, 0);
}

TEST_F(SpotOrders, AClockTenSecondsOffStillTrades)
{
    exchange_time_->set_offset(10s);  // the exchange's time runs ten seconds ahead of this machine's
    connect();
    EXPECT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    EXPECT_NEAR(held().qty, 0.001, 1e-12);

    // Without the exchange's time the same request is refused.
    exchange::SpotSettings settings;
    settings.base_url = peer_.url();
    settings.api_key = PAPER_KEY;
    settings.secret = PAPER_SECRET;
    exchange::SpotClient unsynced(settings);
    try {
        unsynced.account();
        ADD_FAILURE() << "a signature ten seconds old was accepted";
    } catch (const exchange::ExchangeError& e) {
        EXPECT_EQ(e.code, -1021) << e.what();
    }
}

TEST_F(SpotOrders, BookAndHistoryFromTheExchangesOwnTrades)
{
    connect();
    exchange_.binance_symbols.set({"BTCUSDT"});
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.002));
    at_minute(3);  // bid 63,000: a sale and a buy in the same second
    ASSERT_TRUE(exchange::binance_sell("BTCUSDT", 0.001));
    ASSERT_TRUE(exchange::binance_buy("BTCUSDT", 0.001));
    exchange_.binance_positions.set({});
    exchange::rebuild_binance_positions();
    EXPECT_NEAR(held().qty, 0.002, 1e-12);
    EXPECT_NEAR(held().avg, 61500.005, 1e-6);  // (0.001 × 60000 + 0.001 × 63000.01) / 0.002

    const auto history = exchange::binance_history();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].time, "2026-03-04T13:03:00");
    EXPECT_EQ(history[0].side, "BUY") << "at the same second the buy comes first";
    EXPECT_EQ(history[1].side, "SELL");
    EXPECT_NEAR(history[1].pnl, 3.0, 1e-9);  // (63000 − 60000) × 0.001
    EXPECT_EQ(history[2].time, "2026-03-04T13:00:00");
}

// Answers of the order that are not a fill: the buy gives nothing, says why in
// one line, and the book and history stay as they were. Answers that are a
// fill with an unreadable price take the ticker's.
TEST_F(SpotOrders, BadAnswersLeaveTheBookAndSayWhy)
{
    auto limited = json_answer(R"({"code":-1003,"msg":"Too many requests."})", 429);
    limited.headers.emplace_back("Retry-After", "30");
    const struct {
        const char* what;
        std::optional<web::HttpResponse> answer;  // none: the connection is dropped
        const char* error;                        // the line's text after "qty=0.001: "; none: filled
    } cases[] = {
        {"not JSON", json_answer("{\"orderId\":"), "the exchange's answer is not JSON: {\"orderId\":"},
        {"an HTML error page", web::text_response(502, "text/html", "<html><h1>502 Bad Gateway</h1></html>"),
         "<html><h1>502 Bad Gateway</h1></html>"},
        {"rate limited", limited, "rate limit (HTTP 429): the exchange asked to wait 30 s"},
        {"dropped connection", std::nullopt, "no answer from the exchange: "},
        {"no fills", json_answer(R"({"orderId":1})"), nullptr},
        {"a price that is not a number", json_answer(R"({"orderId":1,"fills":[{"price":"n/a"}]})"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedExchange peer;
        DroppingPeer dropping;
        peer.reply("/api/v3/ping", json_answer("{}"));
        peer.reply("/api/v3/time",
                   json_answer(json{{"serverTime", epoch_milliseconds(std::chrono::system_clock::now())}}.dump()));
        peer.reply("/api/v3/exchangeInfo", json_answer(R"({"symbols":[{"symbol":"BTCUSDT","filters":[
            {"filterType":"LOT_SIZE","minQty":"0.00001","maxQty":"9000","stepSize":"0.00001"}]}]})"));
        peer.reply("/api/v3/ticker/price", json_answer(R"({"symbol":"BTCUSDT","price":"60000.00"})"));
        if (c.answer) peer.reply("/api/v3/order", *c.answer);
        exchange_.testnet_url = peer.url();
        connect();
        if (!c.answer) {
            // The client's connection goes to a peer that hangs up; the rules and price are known already.
            exchange::binance_get_filters("BTCUSDT");
            exchange::SpotSettings settings;
            settings.base_url = dropping.url();
            settings.secret = "secret";
            exchange_.binance_client.set(std::make_shared<exchange::SpotClient>(settings));
        }
        exchange_.binance_positions.set({});
        exchange_.binance_trade_history.set({});
        const std::size_t lines_before = exchange_.logs().size();

        const auto order = exchange::binance_buy("BTCUSDT", 0.001);
        const auto lines = exchange_.logs();
        ASSERT_EQ(lines.size(), lines_before + 1 + (c.error ? 1 : 0));
        EXPECT_EQ(lines[lines_before], "ℹ️ BTCUSDT: Adjusted BUY qty=0.001");
        if (c.error) {
            EXPECT_FALSE(order);
            EXPECT_TRUE(lines.back().starts_with(std::string("❌ BUY error BTCUSDT qty=0.001: ") + c.error))
                << lines.back();
            EXPECT_EQ(held().qty, 0);
            EXPECT_TRUE(exchange_.binance_trade_history.get().empty());
        } else {
            EXPECT_TRUE(order);
            EXPECT_NEAR(held().avg, 60000, 1e-9) << "the ticker's price stands in";
        }
        clock->advance(1s);
    }
}

}  // namespace spot_orders_test
}  // namespace velmora::testing
