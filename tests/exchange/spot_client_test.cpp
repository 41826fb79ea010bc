// The exchange client over real loopback HTTP against a scripted peer: what a
// signed request carries, the exchange's time used for it, and every kind of
// bad answer turned into one readable error.
#include "exchange/spot_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "exchange/decimal_text.h"
#include "exchange/request_signature.h"
#include "tests/exchange/scripted_exchange.h"

namespace velmora::testing {
namespace spot_client_test {

using exchange::ExchangeError;
using nlohmann::json;

std::int64_t system_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The parameters of a query string, in order.
std::vector<std::pair<std::string, std::string>> params_of(const std::string& query)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        const auto eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

exchange::SpotSettings settings_for(const ScriptedExchange& peer)
{
    exchange::SpotSettings s;
    s.base_url = peer.url();
    s.api_key = "key-123";
    s.secret = "secret-456";
    return s;
}

TEST(RequestSignature, MatchesThePublishedExample)
{
    EXPECT_EQ(exchange::hmac_sha256_hex("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j",
                                        "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&"
                                        "recvWindow=5000&timestamp=1499827319559"),
              "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
}

TEST(DecimalText, PlainTextWithTheStepsDecimals)
{
    const struct {
        double step;
        int decimals;
    } steps[] = {{0.00001, 5}, {0.001, 3}, {0.01, 2}, {0.1, 1}, {1, 0}, {10, 0}, {0.00000001, 8}, {0, 0}};
    for (const auto& c : steps) EXPECT_EQ(exchange::step_decimals(c.step), c.decimals) << c.step;

    const struct {
        double value;
        int decimals;
        const char* text;
    } values[] = {{0.00001, 5, "0.00001"}, {0.00009, 5, "0.00009"}, {0.001, 5, "0.00100"}, {101.25, 2, "101.25"},
                  {61000, 2, "61000.00"},  {-0.0, 2, "0.00"},       {1e-9, 3, "0.000"}};
    for (const auto& c : values) EXPECT_EQ(exchange::decimal_text(c.value, c.decimals), c.text) << c.value;
}

TEST(SpotClient, SignedRequestsCarryKeyWindowTimeAndSignatureInTheQuery)
{
    ScriptedExchange peer;
    peer.reply("/api/v3/order", json_answer(R"({"orderId":1,"fills":[{"price":"60000.00","qty":"0.001"}]})"));
    peer.reply("/api/v3/ticker/price", json_answer(R"({"symbol":"BTCUSDT","price":"60123.45"})"));
    exchange::SpotClient client(settings_for(peer));

    EXPECT_DOUBLE_EQ(client.ticker_price("BTCUSDT"), 60123.45);
    const json order = client.market_order("BTCUSDT", "BUY", "0.00100");
    EXPECT_EQ(order["fills"][0]["price"], "60000.00");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "symbol=BTCUSDT");
    EXPECT_EQ(requests[0].header("x-mbx-apikey"), "key-123");
    const web::HttpRequest& post = requests[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, "");
    const auto params = params_of(post.query);
    ASSERT_EQ(params.size(), 7u);
    EXPECT_EQ(params[0], (std::pair<std::string, std::string>{"symbol", "BTCUSDT"}));
    EXPECT_EQ(params[3], (std::pair<std::string, std::string>{"quantity", "0.00100"}));
    EXPECT_EQ(params[4], (std::pair<std::string, std::string>{"recvWindow", "5000"}));
    EXPECT_EQ(params[5].first, "timestamp");
    EXPECT_NEAR(static_cast<double>(std::stoll(params[5].second)), static_cast<double>(system_ms()), 5000);
    EXPECT_EQ(params[6].first, "signature");
    const std::string signed_part = post.query.substr(0, post.query.find("&signature="));
    EXPECT_EQ(params[6].second, exchange::hmac_sha256_hex("secret-456", signed_part));
    EXPECT_EQ(post.target.find("secret-456"), std::string::npos);
}

TEST(SpotClient, OcoSellUsesTheOrderListWithBothLegs)
{
    ScriptedExchange peer;
    peer.reply("/api/v3/orderList/oco", json_answer(R"({"orderListId":7})"));
    exchange::SpotClient client(settings_for(peer));
    client.oco_sell("BTCUSDT", "0.00100", "61800.00", "59400.00");
    const auto params = params_of(peer.requests().at(0).query);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"symbol", "BTCUSDT"},          {"side", "SELL"},           {"quantity", "0.00100"},
        {"aboveType", "LIMIT_MAKER"},   {"abovePrice", "61800.00"}, {"belowType", "STOP_LOSS_LIMIT"},
        {"belowStopPrice", "59400.00"}, {"belowPrice", "59400.00"}, {"belowTimeInForce", "GTC"}};
    ASSERT_GE(params.size(), expected.size());
    EXPECT_EQ(std::vector(params.begin(), params.begin() + static_cast<long>(expected.size())), expected);
}

TEST(SpotClient, EveryBadAnswerBecomesOneReadableError)
{
    ScriptedExchange peer;
    const std::string too_deep = std::string(65, '[') + std::string(65, ']');
    const std::string too_deep_text = "the exchange's answer is not JSON: " + too_deep;
    const struct {
        const char* path;
        web::HttpResponse answer;
        const char* text;
        long status;
        std::optional<long> code;
    } cases[] = {
        {"/a", json_answer(R"({"code":-1022,"msg":"Signature for this request is not valid."})", 400),
         "Signature for this request is not valid. (code -1022)", 400, -1022},
        {"/b", web::text_response(502, "text/html", "<html>\n<body>Bad Gateway</body>\n</html>\n"),
         "<html> <body>Bad Gateway</body> </html>", 502, std::nullopt},
        {"/c", json_answer("not json at all"), "the exchange's answer is not JSON: not json at all", 200, std::nullopt},
        {"/d", web::text_response(403, "text/plain", "Forbidden"), "HTTP 403: Forbidden", 403, std::nullopt},
        {"/e", json_answer(too_deep), too_deep_text.c_str(), 200, std::nullopt},
    };
    for (const auto& c : cases) peer.reply(c.path, c.answer);
    exchange::SpotClient client(settings_for(peer));
    for (const auto& c : cases) {
        try {
            client.call("GET", c.path, {}, true);
            ADD_FAILURE() << c.path << " did not fail";
        } catch (const ExchangeError& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.path;
            EXPECT_EQ(e.status, c.status) << c.path;
            EXPECT_EQ(e.code, c.code) << c.path;
            EXPECT_EQ(std::string(e.what()).find("secret-456"), std::string::npos);
        }
    }
    EXPECT_THROW(client.ticker_price("BTCUSDT"), ExchangeError);  // 404 with a code

    // A price answer without its field, or with one that is not a number.
    const struct {
        const char* body;
        const char* text;
    } prices[] = {
        {R"({"symbol":"BTCUSDT"})", "the price answer has no price"},
        {R"({"symbol":"BTCUSDT","price":"sixty"})", "the exchange answered a price that is not a number: \"sixty\""},
        {R"(["60000.00"])", "the price answer has no price"},
    };
    for (const auto& c : prices) {
        peer.reply("/api/v3/ticker/price", json_answer(c.body));
        try {
            client.ticker_price("BTCUSDT");
            ADD_FAILURE() << c.body << " was read as a price";
        } catch (const ExchangeError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(SpotClient, NoAnswerAndSlowAnswersFailWithTheReason)
{
    ScriptedExchange peer;
    peer.reply("/slow", json_answer("{}"), std::chrono::milliseconds(1500));
    auto settings = settings_for(peer);
    settings.timeout = std::chrono::milliseconds(300);
    exchange::SpotClient slow(settings);
    try {
        slow.call("GET", "/slow", {}, false);
        ADD_FAILURE() << "a slow answer did not fail";
    } catch (const ExchangeError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("no answer from the exchange: Timeout", 0), 0u) << e.what();
    }
    settings.base_url = "http://127.0.0.1:1";  // nothing listens there
    exchange::SpotClient unreachable(settings);
    EXPECT_THROW(unreachable.ping(), ExchangeError);

    DroppingPeer dropping;
    settings.base_url = dropping.url();
    exchange::SpotClient dropped(settings);
    try {
        dropped.ping();
        ADD_FAILURE() << "a dropped connection did not fail";
    } catch (const ExchangeError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("no answer from the exchange: ", 0), 0u) << e.what();
        EXPECT_EQ(e.status, 0);
    }
}

TEST(SpotClient, RateLimitWaitsAsToldWithoutAskingAgain)
{
    ScriptedExchange peer;
    auto limited = json_answer(R"({"code":-1003,"msg":"Too many requests."})", 429);
    limited.headers.emplace_back("Retry-After", "2");
    peer.reply("/api/v3/ping", limited);
    auto settings = settings_for(peer);
    std::atomic<std::int64_t> now{1'700'000'000'000};
    settings.now_ms = [&now] { return now.load(); };
    exchange::SpotClient client(settings);

    for (int i = 0; i < 5; ++i) EXPECT_THROW(client.ping(), ExchangeError);
    EXPECT_EQ(peer.requests().size(), 1u) << "calls during the wait must not reach the exchange";
    now += 1999;
    try {
        client.ping();
    } catch (const ExchangeError& e) {
        EXPECT_EQ(std::string(e.what()), "rate limit: the exchange asked to wait 1 s more");
    }
    now += 1;
    peer.reply("/api/v3/ping", json_answer("{}"));
    EXPECT_NO_THROW(client.ping());
    EXPECT_EQ(peer.requests().size(), 2u);
}

}  // namespace spot_client_test
}  // namespace velmora::testing
