// The loopback exchange as a plain request → reply function: the exchange's
// checks and codes, fills at the market's quotes, OCO legs that fill when the
// price crosses them, and accounts that outlive a restart.
#include "sim/loopback_exchange.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "execution/hmac_sha256.h"
#include "sim/sqlite_account_store.h"
#include "tests/sim/accounts_folder.h"
#include "tests/sim/pinned_prices.h"

namespace velmora::testing {
namespace loopback_exchange_test {

using nlohmann::json;

// Wednesday 2026-03-04 10:00:00 UTC.
constexpr std::int64_t T0 = 1772618400;
// The account that open() registers and the default signature and key in call() use the same pair,
// so an ordinary call is accepted and a case spoils just the part it is about.
constexpr const char* KEY = "key-of-the-test";
constexpr const char* SECRET = "secret-of-the-test";

// Pins the BTCUSDT bid minute by minute: 59,999.99 from T0, 59,000 from T0 + 120 and 62,000 from
// T0 + 180. The other symbols keep their generated prices, which is where the tests look for a
// spread wider than a tick and for a price that moves by itself.
std::shared_ptr<sim::Market> pinned_market()
{
    // The seed is fixed, so the generated symbols give the same prices on each run.
    auto market = one_tick_market(sim::default_exchange_symbols(), 9, {"BTCUSDT"});
    // Bids; buys pay a tick more, so the first two minutes buy at 60,000.
    pin_prices(*market, "BTCUSDT", T0, {59999.99, 59999.99, 59000, 62000, 62000});
    return market;
}

class LoopbackExchangeTest : public ::testing::Test {
protected:
    // Builds an exchange on the fixture's own market and clock. Sharing them lets a test move the
    // exchange's time with at() and ask market_ for the very quotes the orders were filled at. A
    // test that needs state to survive passes a store; the others leave it null.
    std::unique_ptr<sim::LoopbackExchange> open(std::shared_ptr<sim::ExchangeStore> store = nullptr)
    {
        sim::LoopbackSettings s;
        s.market = market_;
        s.accounts = {{"Test", KEY, SECRET, {{"USDT", 100000}}}};
        s.market_clock = clock_;
        s.store = std::move(store);
        return std::make_unique<sim::LoopbackExchange>(std::move(s));
    }

    // A signed call as the client makes it; `sign_with` and `timestamp` spoil it on purpose.
    json call(const std::string& method, const std::string& path, const std::string& params,
              const std::string& sign_with = SECRET, std::optional<std::int64_t> timestamp = std::nullopt,
              std::optional<std::string> key = std::string(KEY))
    {
        std::string query = params + (params.empty() ? "" : "&") + "recvWindow=5000&timestamp=" +
                            std::to_string(timestamp.value_or(epoch_milliseconds(clock_->now())));
        query += "&signature=" + hmac_sha256_hex(sign_with, query);
        return answer(method, path, query, key);
    }
    json get(const std::string& path, const std::string& query) { return answer("GET", path, query, std::nullopt); }
    json answer(const std::string& method, const std::string& path, const std::string& query,
                std::optional<std::string> key)
    {
        const sim::ExchangeReply reply = exchange_->reply({method, path, query, std::move(key)});
        last_status_ = reply.status;
        return json::parse(reply.body, nullptr, false);
    }
    // Free and locked amounts by asset, as the account answers them.
    std::map<std::string, std::pair<std::string, std::string>> balances()
    {
        std::map<std::string, std::pair<std::string, std::string>> out;
        const json account = call("GET", "/api/v3/account", "");
        EXPECT_TRUE(account.contains("balances")) << account;
        for (const auto& b : account["balances"]) out[b["asset"]] = {b["free"], b["locked"]};
        return out;
    }
    void at(std::int64_t second) { clock_->set(from_epoch_seconds(second)); }
    // A request with a body of `content_type`, as it was sent.
    json send(const std::string& method, const std::string& path, const std::string& query, const std::string& body,
              const std::string& content_type = "application/x-www-form-urlencoded")
    {
        const sim::ExchangeReply reply = exchange_->reply({method, path, query, KEY, content_type, body});
        last_status_ = reply.status;
        EXPECT_EQ(reply.content_type, "application/json;charset=UTF-8");
        return json::parse(reply.body, nullptr, false);
    }
    std::string timed(const std::string& params) const
    {
        return params + "&recvWindow=5000&timestamp=" + std::to_string(epoch_milliseconds(clock_->now()));
    }

    // Members are initialised in the order they are declared. open() reads clock_ and market_, so
    // both have to stay above exchange_.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(from_epoch_seconds(T0 + 10));
    std::shared_ptr<sim::Market> market_ = pinned_market();
    std::unique_ptr<sim::LoopbackExchange> exchange_ = open();
    int last_status_ = 0;
};

TEST_F(LoopbackExchangeTest, RefusesAsTheExchangeDoes)
{
    const std::int64_t now_ms = epoch_milliseconds(clock_->now());
    const std::string buy = "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=";
    const std::string oco =
        "symbol=BTCUSDT&side=SELL&quantity=0.001&aboveType=LIMIT_MAKER&belowType=STOP_LOSS_LIMIT&belowTimeInForce=GTC";
    const struct {
        const char* why;
        std::function<json()> request;
        int status;
        int code;
    } cases[] = {
        {"no key", [&] { return call("POST", "/api/v3/order", buy + "0.001", SECRET, {}, std::nullopt); }, 401, -2014},
        {"unknown key", [&] { return call("POST", "/api/v3/order", buy + "0.001", SECRET, {}, "nobody"); }, 401, -2015},
        {"wrong secret", [&] { return call("POST", "/api/v3/order", buy + "0.001", "guessed"); }, 400, -1022},
        {"signature of other parameters",
         [&] {
             std::string q = buy + "0.001&recvWindow=5000&timestamp=" + std::to_string(now_ms);
             const std::string signature = hmac_sha256_hex(SECRET, q);
             q.replace(q.find("0.001"), 5, "0.002");
             return answer("POST", "/api/v3/order", q + "&signature=" + signature, KEY);
         },
         400, -1022},
        {"signed too long ago", [&] { return call("POST", "/api/v3/order", buy + "0.001", SECRET, now_ms - 5001); },
         400, -1021},
        {"signed in the future", [&] { return call("POST", "/api/v3/order", buy + "0.001", SECRET, now_ms + 1500); },
         400, -1021},
        {"quantity off the step", [&] { return call("POST", "/api/v3/order", buy + "0.0012345"); }, 400, -1013},
        {"below the minimum notional", [&] { return call("POST", "/api/v3/order", buy + "0.00001"); }, 400, -1013},
        {"above the maximum quantity", [&] { return call("POST", "/api/v3/order", buy + "9001"); }, 400, -1013},
        {"more than the balance buys", [&] { return call("POST", "/api/v3/order", buy + "2"); }, 400, -2010},
        {"selling what is not held",
         [&] { return call("POST", "/api/v3/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.001"); }, 400,
         -2010},
        {"exponent notation", [&] { return call("POST", "/api/v3/order", buy + "1e-05"); }, 400, -1100},
        {"no quantity", [&] { return call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=MARKET"); }, 400,
         -1102},
        {"side", [&] { return call("POST", "/api/v3/order", "symbol=BTCUSDT&side=HOLD&type=MARKET&quantity=1"); }, 400,
         -1117},
        {"order type", [&] { return call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=1"); },
         400, -1116},
        {"unknown symbol ordered",
         [&] { return call("POST", "/api/v3/order", "symbol=NOPEUSDT&side=BUY&type=MARKET&quantity=1"); }, 400, -1121},
        {"unknown symbol's price", [&] { return get("/api/v3/ticker/price", "symbol=NOPEUSDT"); }, 400, -1121},
        {"unknown symbol's bars", [&] { return get("/api/v3/klines", "symbol=NOPEUSDT&interval=1m"); }, 400, -1121},
        {"unknown symbol's trades", [&] { return call("GET", "/api/v3/myTrades", "symbol=NOPEUSDT"); }, 400, -1121},
        {"bar interval", [&] { return get("/api/v3/klines", "symbol=BTCUSDT&interval=7m"); }, 400, -1120},
        {"OCO legs on the wrong sides of the price",
         [&] {
             return call("POST", "/api/v3/orderList/oco",
                         oco + "&abovePrice=59000&belowStopPrice=58000&belowPrice=58000");
         },
         400, -2010},
        {"OCO price off the tick",
         [&] {
             return call("POST", "/api/v3/orderList/oco",
                         oco + "&abovePrice=61800.005&belowStopPrice=59400&belowPrice=59400");
         },
         400, -1013},
        {"OCO of coins not held",
         [&] {
             return call("POST", "/api/v3/orderList/oco",
                         oco + "&abovePrice=61800&belowStopPrice=59400&belowPrice=59400");
         },
         400, -2010},
        {"cancel naming no list", [&] { return call("DELETE", "/api/v3/orderList", "symbol=BTCUSDT"); }, 400, -1102},
        {"cancel of a list never placed",
         [&] { return call("DELETE", "/api/v3/orderList", "symbol=BTCUSDT&orderListId=7"); }, 400, -2011},
    };
    const auto before = balances();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const json reply = c.request();
        EXPECT_EQ(last_status_, c.status);
        ASSERT_TRUE(reply.is_object()) << reply;
        EXPECT_EQ(reply["code"], c.code) << reply;
        EXPECT_TRUE(reply["msg"].is_string());
    }
    EXPECT_EQ(balances(), before) << "nothing refused moved the account";
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT"), json::array());
}

// Follows two buys and a sale through the balances and the trade list, with amounts that can be
// worked out by hand. No fee is taken: the final USDT figure is exactly the cost and the proceeds.
TEST_F(LoopbackExchangeTest, MarketOrdersFillAtTheQuoteAndMoveTheBalances)
{
    const json bought = call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.01");
    EXPECT_EQ(bought["status"], "FILLED");
    // The pinned bid is 59,999.99 and a buy pays the ask one tick above it. Amounts are compared
    // as text because the replies write them with eight decimals.
    EXPECT_EQ(bought["fills"][0]["price"], "60000.00000000");
    EXPECT_EQ(bought["executedQty"], "0.01000000");
    // An order by amount spent: 100 / 60,000 is 0.001666..., cut down to 0.00166 on the step of
    // 0.00001. It costs 99.60, and the remaining 0.40 stays in the account.
    const json spent = call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quoteOrderQty=100");
    EXPECT_EQ(spent["executedQty"], "0.00166000") << "as much as 100 USDT buys on the step";
    at(T0 + 150);  // 59,000
    // A sale gets the bid itself, so 0.005 at 59,000 brings 295.
    const json sold = call("POST", "/api/v3/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.005");
    EXPECT_EQ(sold["cummulativeQuoteQty"], "295.00000000");

    const auto now = balances();
    // 0.01 + 0.00166 − 0.005 leaves 0.00666, and nothing is locked because market orders fill at
    // once.
    EXPECT_EQ(now.at("BTC"), (std::pair<std::string, std::string>{"0.00666000", "0.00000000"}));
    EXPECT_EQ(now.at("USDT").first, "99595.40000000");  // 100000 − 600 − 99.60 + 295
    EXPECT_EQ(now.size(), 6u) << "USDT and the five coins, held or not";

    const json trades = call("GET", "/api/v3/myTrades", "symbol=BTCUSDT");
    // The checks below index up to the third trade, so a shorter list has to end the test here.
    ASSERT_EQ(trades.size(), 3u);
    EXPECT_EQ(trades[0]["isBuyer"], true);
    EXPECT_EQ(trades[2]["isBuyer"], false);
    // Trades are listed oldest first with rising ids, yet a limit of 1 returns the newest: the
    // limit cuts from the old end.
    EXPECT_LT(trades[0]["id"], trades[1]["id"]);
    // The exchange answers times in milliseconds, while the market and T0 count seconds.
    EXPECT_EQ(trades[2]["time"], (T0 + 150) * 1000);
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT&limit=1")[0]["id"], trades[2]["id"]);

    // On a market with a spread, buys pay the ask and the price shown is the bid.
    const json eth = call("POST", "/api/v3/order", "symbol=ETHUSDT&side=BUY&type=MARKET&quantity=0.01");
    // The clock has not moved since the sale, so this is the same quote the ETH order has just
    // been filled at.
    const auto quote = market_->quote("ETHUSDT", T0 + 150);
    ASSERT_TRUE(quote);
    EXPECT_LT(quote->bid, quote->ask);
    // The reply carries the price as text, so it is turned back into a number and compared with
    // room for the last bits of rounding.
    EXPECT_DOUBLE_EQ(std::stod(eth["fills"][0]["price"].get<std::string>()), quote->ask);
    EXPECT_DOUBLE_EQ(std::stod(get("/api/v3/ticker/price", "symbol=ETHUSDT")["price"].get<std::string>()), quote->bid);
}

// Checks the requests that need no key: symbols and their filters, the server time, and bars that
// must agree with what the market gives for the same moment.
TEST_F(LoopbackExchangeTest, PublicDataAsTheExchangeListsIt)
{
    EXPECT_EQ(get("/api/v3/ping", ""), json::object());
    EXPECT_EQ(get("/api/v3/time", "")["serverTime"], epoch_milliseconds(clock_->now()));
    const json info = get("/api/v3/exchangeInfo", "");
    std::vector<std::string> names;
    for (const auto& s : info["symbols"]) names.push_back(s["symbol"]);
    EXPECT_EQ(names, (std::vector<std::string>{"BTCUSDT", "ETHUSDT", "BNBUSDT", "SOLUSDT", "XRPUSDT"}));
    const json& btc = info["symbols"][0]["filters"];
    // Filters are read by position: price, then lot size, then notional. Inside a filter the order
    // of the fields does not matter, because JSON objects compare by key.
    EXPECT_EQ(btc[0], (json{{"filterType", "PRICE_FILTER"},
                            {"minPrice", "0.01000000"},
                            {"maxPrice", "1000000.00000000"},
                            {"tickSize", "0.01000000"}}));
    EXPECT_EQ(btc[1], (json{{"filterType", "LOT_SIZE"},
                            {"minQty", "0.00001000"},
                            {"maxQty", "9000.00000000"},
                            {"stepSize", "0.00001000"}}));
    EXPECT_EQ(btc[2]["filterType"], "NOTIONAL");
    EXPECT_EQ(btc[2]["minNotional"], "5.00000000");
    // Asking for one symbol returns a list holding just that one, so index 0 is XRPUSDT here and
    // not BTCUSDT. Its tick is a hundred times finer.
    EXPECT_EQ(get("/api/v3/exchangeInfo", "symbol=XRPUSDT")["symbols"][0]["filters"][0]["tickSize"], "0.00010000");

    at(T0 + 3 * 86400);
    const json bars = get("/api/v3/klines", "symbol=ETHUSDT&interval=15m&limit=3");
    // Position 0 is the bar still forming, so both sides have to be asked at the same second for
    // its close to agree.
    const auto rates = market_->rates("ETHUSDT", mt5::TIMEFRAME_M15, T0 + 3 * 86400, 0, 3);
    ASSERT_TRUE(rates);
    ASSERT_EQ(bars.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bars[i][0], (*rates)[i].time * 1000);
        EXPECT_DOUBLE_EQ(std::stod(bars[i][4].get<std::string>()), (*rates)[i].close);
        // A bar is an array: open time at 0, close at 4 and close time at 6. The close time is the
        // last millisecond inside the bar, so 15 minutes give the open time plus 899,999 ms.
        EXPECT_EQ(bars[i][6], (*rates)[i].time * 1000 + 900 * 1000 - 1);
    }
}

// Takes one list through its life: the coins are locked, both legs wait, the stop fills, and the
// target is gone for good. The clock jumps over the crossings, so the exchange has to find them
// when it is next asked.
TEST_F(LoopbackExchangeTest, OcoLegsFillWhenThePriceCrossesThem)
{
    call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.01");
    const json list = call("POST", "/api/v3/orderList/oco",
                           "symbol=BTCUSDT&side=SELL&quantity=0.01&aboveType=LIMIT_MAKER&abovePrice=61800&"
                           "belowType=STOP_LOSS_LIMIT&belowStopPrice=59400&belowPrice=59400&belowTimeInForce=GTC");
    ASSERT_EQ(list["listOrderStatus"], "EXECUTING") << list;
    // The two legs share one lock. Only one of them can fill, so 0.01 is locked and not 0.02.
    EXPECT_EQ(balances().at("BTC"), (std::pair<std::string, std::string>{"0.00000000", "0.01000000"}));
    EXPECT_EQ(call("GET", "/api/v3/openOrderList", "").size(), 1u);

    at(T0 + 100);  // still 60,000: both legs wait
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT").size(), 1u);
    // By now the price is already 62,000, above the target of 61,800. The stop still wins because
    // it was crossed at T0 + 120 and the target only from T0 + 180, so crossings have to be taken
    // in the order of time and not judged by the current price.
    at(T0 + 200);  // 59,000 from T0 + 120: the stop fills at its limit, the target is cancelled
    const json trades = call("GET", "/api/v3/myTrades", "symbol=BTCUSDT");
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_EQ(trades[1]["price"], "59400.00000000");
    // The trade carries the second of the crossing, not that of the request which brought it to
    // light.
    EXPECT_EQ(trades[1]["time"], (T0 + 120) * 1000);
    EXPECT_EQ(trades[1]["orderListId"], list["orderListId"]);
    EXPECT_EQ(balances().at("BTC"), (std::pair<std::string, std::string>{"0.00000000", "0.00000000"}));
    EXPECT_EQ(balances().at("USDT").first, "99994.00000000");  // 100000 − 600 + 594
    EXPECT_EQ(call("GET", "/api/v3/openOrderList", ""), json::array());
    at(T0 + 240);  // 62,000: the cancelled target stays cancelled
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT").size(), 2u);
}

TEST_F(LoopbackExchangeTest, ACancelledListFreesWhatItLocked)
{
    call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.02");
    const std::string legs = "&side=SELL&quantity=0.01&aboveType=LIMIT_MAKER&abovePrice=61800&"
                             "belowType=STOP_LOSS_LIMIT&belowStopPrice=59400&belowPrice=59400";
    const json first = call("POST", "/api/v3/orderList/oco", "symbol=BTCUSDT" + legs);
    const json second = call("POST", "/api/v3/orderList/oco", "symbol=BTCUSDT" + legs);
    EXPECT_EQ(balances().at("BTC"), (std::pair<std::string, std::string>{"0.00000000", "0.02000000"}));

    const std::string by_id = fmt::format("orderListId={}", first["orderListId"].get<long>());
    EXPECT_EQ(call("DELETE", "/api/v3/orderList", "symbol=ETHUSDT&" + by_id)["code"], -2011)
        << "a list is cancelled under its own symbol";
    const json cancelled = call("DELETE", "/api/v3/orderList", "symbol=BTCUSDT&" + by_id);
    EXPECT_EQ(last_status_, 200);
    EXPECT_EQ(cancelled["listOrderStatus"], "ALL_DONE") << cancelled;
    EXPECT_EQ(cancelled["orderReports"][0]["status"], "CANCELED");
    EXPECT_EQ(balances().at("BTC"), (std::pair<std::string, std::string>{"0.01000000", "0.01000000"}));
    EXPECT_EQ(call("DELETE", "/api/v3/orderList", "symbol=BTCUSDT&" + by_id)["code"], -2011) << "cancelled once";

    const std::string by_client_id = "listClientOrderId=" + second["listClientOrderId"].get<std::string>();
    EXPECT_EQ(call("DELETE", "/api/v3/orderList", "symbol=BTCUSDT&" + by_client_id)["listStatusType"], "ALL_DONE");
    EXPECT_EQ(balances().at("BTC"), (std::pair<std::string, std::string>{"0.02000000", "0.00000000"}));
    EXPECT_EQ(call("GET", "/api/v3/openOrderList", ""), json::array());
    at(T0 + 200);  // 59,000: below both stops, which no longer exist
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT").size(), 1u);
    EXPECT_EQ(call("POST", "/api/v3/order", "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.02")["status"], "FILLED");
}

// Parameters in the query string, in a form body, or split between them,
// signed over the query string followed by the body.
TEST_F(LoopbackExchangeTest, SignedParametersMayTravelInAFormBody)
{
    const std::string order = "symbol=BTCUSDT&side=BUY&type=MARKET";
    const std::string rest = timed("quantity=0.001");
    const auto signed_over = [](const std::string& text) { return "signature=" + hmac_sha256_hex(SECRET, text); };
    const struct {
        const char* why;
        std::string query;
        std::string body;
        std::string content_type;
        int code;  // 0: filled
    } cases[] = {
        {"all in the body", "", order + "&" + rest + "&" + signed_over(order + "&" + rest), "", 0},
        {"split, the signature in the body", order, rest + "&" + signed_over(order + rest), "", 0},
        {"split, the signature in the query", order + "&" + signed_over(order + rest), rest, "", 0},
        {"a form with its character set", order, rest + "&" + signed_over(order + rest),
         "application/x-www-form-urlencoded; charset=utf-8", 0},
        {"signed over the body alone", order, rest + "&" + signed_over(rest), "", -1022},
        {"a body that is no form is not read", order, rest + "&" + signed_over(order + rest), "application/json",
         -1102},
        {"a parameter in both", order + "&quantity=0.001", rest + "&" + signed_over(order + "&quantity=0.001" + rest),
         "", -1101},
        {"a parameter twice in the query", order + "&side=SELL&" + rest, signed_over(order + "&side=SELL&" + rest), "",
         -1101},
        {"a malformed body", order, "quantity=%zz", "", -1100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const json reply = send("POST", "/api/v3/order", c.query, c.body,
                                c.content_type.empty() ? "application/x-www-form-urlencoded" : c.content_type);
        if (c.code == 0) {
            EXPECT_EQ(last_status_, 200);
            EXPECT_EQ(reply["status"], "FILLED") << reply;
        } else {
            EXPECT_EQ(last_status_, 400);
            EXPECT_EQ(reply["code"], c.code) << reply;
        }
    }
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT").size(), 4u) << "the four accepted orders, no other";
}

TEST_F(LoopbackExchangeTest, TickersAndBookFromTheMarketsLastDay)
{
    at(T0 + 2 * 86400 + 30);
    const auto q = market_->quote("ETHUSDT", T0 + 2 * 86400 + 30);
    const auto bars = market_->rates("ETHUSDT", mt5::TIMEFRAME_M1, T0 + 2 * 86400 + 30, 0, 1440);
    ASSERT_TRUE(q && bars && bars->size() == 1440u);
    double high = 0;
    double low = 1e18;
    for (const auto& bar : *bars) {
        high = std::max(high, bar.high);
        low = std::min(low, bar.low);
    }
    const auto number = [](const json& text) { return std::stod(text.get<std::string>()); };
    const json day = get("/api/v3/ticker/24hr", "symbol=ETHUSDT");
    EXPECT_EQ(day["symbol"], "ETHUSDT");
    EXPECT_DOUBLE_EQ(number(day["lastPrice"]), q->bid);
    EXPECT_DOUBLE_EQ(number(day["openPrice"]), bars->front().open);
    EXPECT_DOUBLE_EQ(number(day["highPrice"]), high);
    EXPECT_DOUBLE_EQ(number(day["lowPrice"]), low);
    EXPECT_NEAR(number(day["priceChange"]), q->bid - bars->front().open, 1e-8);
    EXPECT_GT(number(day["volume"]), 0);
    const double average = number(day["weightedAvgPrice"]);
    EXPECT_TRUE(average >= low && average <= high) << average;
    EXPECT_EQ(day["openTime"], bars->front().time * 1000);
    EXPECT_EQ(day["closeTime"], (T0 + 2 * 86400 + 30) * 1000);
    EXPECT_EQ(get("/api/v3/ticker/24hr", "").size(), 4u) << "BTCUSDT, whose pinned minutes are over, has no quote";
    EXPECT_EQ(get("/api/v3/ticker/24hr", "symbol=BTCUSDT")["code"], -2010);
    EXPECT_EQ(get("/api/v3/ticker/24hr", "symbols=%5B%22SOLUSDT%22%2C%22ETHUSDT%22%5D")[1]["symbol"], "ETHUSDT");

    const json best = get("/api/v3/ticker/bookTicker", "symbol=ETHUSDT");
    EXPECT_DOUBLE_EQ(number(best["bidPrice"]), q->bid);
    EXPECT_DOUBLE_EQ(number(best["askPrice"]), q->ask);
    EXPECT_EQ(best["bidPrice"], day["bidPrice"]);
    EXPECT_EQ(get("/api/v3/ticker/bookTicker", "").size(), 4u);

    const json book = get("/api/v3/depth", "symbol=ETHUSDT&limit=10");
    ASSERT_EQ(book["bids"].size(), 5u);
    ASSERT_EQ(book["asks"].size(), 5u);
    EXPECT_EQ(book["bids"][0][0], best["bidPrice"]);
    EXPECT_EQ(book["asks"][0][0], best["askPrice"]);
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_LT(number(book["bids"][i][0]), number(book["bids"][i - 1][0]));
        EXPECT_GT(number(book["asks"][i][0]), number(book["asks"][i - 1][0]));
        EXPECT_GT(number(book["asks"][i][1]), 0);
    }
    EXPECT_EQ(get("/api/v3/depth", "symbol=ETHUSDT&limit=2")["asks"].size(), 2u);

    const struct {
        std::string path;
        std::string query;
        int status;
        int code;
    } refused[] = {
        {"/api/v3/ticker/24hr", "symbol=NOPEUSDT", 400, -1121},
        {"/api/v3/ticker/24hr", "symbols=BTCUSDT", 400, -1100},
        {"/api/v3/ticker/bookTicker", "symbol=BTCUSDT&symbols=%5B%22BTCUSDT%22%5D", 400, -1128},
        {"/api/v3/depth", "symbol=ETHUSDT&limit=0", 400, -1100},
        {"/api/v3/depth", "", 400, -1102},
        {"/api/v3/nothing", "", 404, -1020},
        {"/sapi/v1/capital/config/getall", "", 404, -1020},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.path + "?" + r.query);
        const json reply = send("GET", r.path, r.query, "");
        EXPECT_EQ(last_status_, r.status);
        EXPECT_EQ(reply["code"], r.code) << reply;
        EXPECT_TRUE(reply["msg"].is_string());
    }
    EXPECT_EQ(send("DELETE", "/api/v3/order", "", "")["code"], -1020) << "a method a path does not take";
}

// A list left alone for days on a moving market fills at the first second the
// price crosses a leg, found without walking every second.
TEST_F(LoopbackExchangeTest, ALongUnwatchedStretchFillsAtTheFirstCrossing)
{
    const auto start = market_->quote("ETHUSDT", T0 + 10);
    ASSERT_TRUE(start);
    call("POST", "/api/v3/order", "symbol=ETHUSDT&side=BUY&type=MARKET&quantity=1");
    // Rounded to the two decimals that are sent below, so that the comparisons further down use
    // exactly the prices the exchange was given. A bid of 2000 would give legs at 2020.00 and
    // 1980.00.
    const double above = std::round(start->bid * 1.01 * 100) / 100;
    const double below = std::round(start->bid * 0.99 * 100) / 100;
    const std::string legs =
        fmt::format("abovePrice={:.2f}&belowStopPrice={:.2f}&belowPrice={:.2f}", above, below, below);
    // A refused list has no such field, and the empty default then makes the comparison fail
    // without throwing.
    ASSERT_EQ(call("POST", "/api/v3/orderList/oco",
                   "symbol=ETHUSDT&side=SELL&quantity=1&aboveType=LIMIT_MAKER&belowType=STOP_LOSS_LIMIT&" + legs)
                  .value("listOrderStatus", ""),
              "EXECUTING");
    // One jump of thirty days with no request in between, so the whole stretch is searched by the
    // next call.
    at(T0 + 30 * 86400);
    const json trades = call("GET", "/api/v3/myTrades", "symbol=ETHUSDT");
    ASSERT_EQ(trades.size(), 2u);
    const std::int64_t filled = trades[1]["time"].get<std::int64_t>() / 1000;
    // Also keeps the loop below short: it asks for a quote for each second up to the fill.
    ASSERT_LT(filled - (T0 + 10), 2 * 86400) << "a band of ±1% is left within two days";
    // The test does walk every second to prove that none was missed. It starts one second after
    // the list was placed and stops just before the fill, where the bid must still lie strictly
    // between the legs.
    for (std::int64_t t = T0 + 11; t < filled; ++t) {
        const double bid = market_->quote("ETHUSDT", t)->bid;
        ASSERT_TRUE(bid < above && bid > below) << "crossed earlier, at " << t;
    }
    const double bid = market_->quote("ETHUSDT", filled)->bid;
    EXPECT_TRUE(bid >= above || bid <= below);
    // The fill is at the price of the crossed leg, even when the bid has already gone past it.
    EXPECT_EQ(trades[1]["price"], fmt::format("{:.8f}", bid >= above ? above : below));
}

// Closes an exchange and opens another on the same file. The second must carry on from the stored
// state, with the open list and the trade numbering included.
TEST_F(LoopbackExchangeTest, ARestartKeepsBalancesTradesAndOpenLists)
{
    const sim::testing::AccountsFolder folder("velmora-loopback-exchange");
    // Replaces the exchange the fixture opened without a store.
    exchange_ = open(sim::ExchangeStore::open(folder.file));
    call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.02");
    call("POST", "/api/v3/orderList/oco",
         "symbol=BTCUSDT&side=SELL&quantity=0.01&aboveType=LIMIT_MAKER&abovePrice=61800&belowType=STOP_LOSS_LIMIT&"
         "belowStopPrice=59400&belowPrice=59400");
    const auto balances_before = balances();
    const json trades_before = call("GET", "/api/v3/myTrades", "symbol=BTCUSDT");

    // The old exchange has to be gone before the new one opens. The assignment alone would build
    // the new one first, and both would have the file open for a moment.
    exchange_.reset();
    // The settings again say 100,000 USDT and no coins. Equal balances below therefore show that a
    // stored account takes precedence over its starting balances.
    exchange_ = open(sim::ExchangeStore::open(folder.file));
    EXPECT_EQ(balances(), balances_before);
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT"), trades_before);
    EXPECT_EQ(call("GET", "/api/v3/openOrderList", "").size(), 1u);
    at(T0 + 200);  // the list placed before the restart still fills
    EXPECT_EQ(call("GET", "/api/v3/myTrades", "symbol=BTCUSDT").size(), 2u);
    // The buy was trade 1 and the stop of the restored list trade 2, so this one must be 3.
    EXPECT_EQ(
        call("POST", "/api/v3/order", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.001")["fills"][0]["tradeId"], 3)
        << "trade ids go on where they stopped";

    // The terminal's accounts share the file and still read it.
    EXPECT_NO_THROW(sim::SqliteAccountStore::open(folder.file)->load());
}

// Covers the settings file: its creation with fresh keys, its rereading, and the messages for
// files that cannot be used.
TEST(ExchangeSettings, WrittenOnFirstUseForItsOwnerWithRandomKeys)
{
    const sim::testing::AccountsFolder folder("velmora-exchange-settings");
    const auto file = folder.path / sim::EXCHANGE_SETTINGS_FILE;
    const auto created = sim::load_or_create_exchange_settings(file);
    ASSERT_EQ(created.accounts.size(), 1u);
    EXPECT_EQ(created.accounts[0].api_key.size(), 64u);
    EXPECT_NE(created.accounts[0].api_key, created.accounts[0].secret);
    EXPECT_EQ(created.accounts[0].balances.at("USDT"), 10000);
    // Compared for equality, so the file must be readable and writable by its owner with no other
    // permission bit set.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The second call finds the file and must return the same secret, or clients set up with the
    // first one would stop working after a restart.
    EXPECT_EQ(sim::load_or_create_exchange_settings(file).accounts[0].secret, created.accounts[0].secret)
        << "read back, not drawn again";
    EXPECT_NE(sim::default_exchange_settings().accounts[0].secret, created.accounts[0].secret);

    // The text before the colon is the name given to the parser, and accounts are counted from 1.
    // The last case has two different secrets, so the repeated key alone is enough for a refusal;
    // a balance of zero is allowed but -1 is not.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"[1]", "x.json: must hold a JSON object"},
        {R"({"accounts":[]})", "x.json: needs a non-empty \"accounts\" list"},
        {R"({"accounts":[{"api_key":"k"}]})", "x.json: account 1 needs a non-empty text \"secret\""},
        {R"({"accounts":[{"api_key":"k","secret":"s","balances":{"USDT":-1}}]})",
         "x.json: account 1 has a balance of USDT that is not a number of zero or more"},
        {R"({"accounts":[{"api_key":"k","secret":"s"},{"api_key":"k","secret":"t"}]})",
         "x.json: account 2 repeats the API key of another account"},
    };
    for (const auto& c : bad) {
        try {
            sim::parse_exchange_settings(c.text, "x.json");
            // Reached only when the parser did not throw. Without it, accepted text would pass the
            // test silently.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

}  // namespace loopback_exchange_test
}  // namespace velmora::testing
