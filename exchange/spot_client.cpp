#include "exchange/spot_client.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/http_fetch.h"
#include "execution/json_input.h"
#include "exchange/answer_numbers.h"
#include "exchange/request_signature.h"

namespace velmora::exchange {
namespace {

using json = nlohmann::json;

constexpr std::int64_t DEFAULT_RATE_WAIT_S = 60;  // a 429 or 418 without Retry-After
constexpr std::size_t LONGEST_ERROR_TEXT = 300;

std::int64_t system_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The body as one short line, for an answer that is not the exchange's JSON.
std::string body_text(const std::string& body)
{
    std::string text;
    for (const char c : body.substr(0, LONGEST_ERROR_TEXT))
        text += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text.empty() ? "no text" : text;
}

// The exchange's error for a 4xx answer: its `msg` and `code` when it gave them.
ExchangeError client_error(const FetchReply& reply)
{
    const json body = parse_json_or_discarded(reply.body);
    if (body.is_object() && body.contains("msg") && body["msg"].is_string()) {
        std::optional<long> code;
        if (body.contains("code") && body["code"].is_number_integer()) code = body["code"].get<long>();
        const std::string text =
            code ? fmt::format("{} (code {})", body["msg"].get<std::string>(), *code) : body["msg"].get<std::string>();
        return ExchangeError(text, reply.status, code);
    }
    return ExchangeError(fmt::format("HTTP {}: {}", reply.status, body_text(reply.body)), reply.status);
}

std::int64_t retry_after_seconds(const FetchReply& reply)
{
    const auto header = reply.headers.find("retry-after");
    if (header == reply.headers.end()) return DEFAULT_RATE_WAIT_S;
    char* end = nullptr;
    const long long seconds = std::strtoll(header->second.c_str(), &end, 10);
    return end != header->second.c_str() && seconds >= 0 ? seconds : DEFAULT_RATE_WAIT_S;
}

}  // namespace

std::string spot_base_url(bool testnet)
{
    const std::string configured = environment(testnet ? "BINANCE_TESTNET_BASE_URL" : "BINANCE_SPOT_BASE_URL");
    if (!configured.empty()) return configured;
    return testnet ? TESTNET_SPOT_URL : LIVE_SPOT_URL;
}

std::string query_string(const QueryParams& params)
{
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += name + '=' + percent_encode(value);
    }
    return out;
}

SpotClient::SpotClient(SpotSettings settings) : settings_(std::move(settings))
{
    if (!settings_.now_ms) settings_.now_ms = system_now_ms;
    while (!settings_.base_url.empty() && settings_.base_url.back() == '/') settings_.base_url.pop_back();
    http_ = std::make_unique<HttpFetcher>(settings_.timeout, settings_.ca_file, nullptr, settings_.connect_timeout);
    if (!settings_.secret.empty()) signer_ = std::make_unique<RequestSigner>(settings_.secret);
}

SpotClient::~SpotClient() = default;

std::int64_t SpotClient::now_ms() const
{
    return settings_.now_ms();
}

json SpotClient::call(const std::string& method, const std::string& path, QueryParams params, bool signed_call)
{
    std::lock_guard lock(mutex_);
    const std::int64_t now = now_ms();
    if (blocked_until_ms_ && now < *blocked_until_ms_)
        throw ExchangeError(
            fmt::format("rate limit: the exchange asked to wait {} s more", (*blocked_until_ms_ - now + 999) / 1000),
            429);
    if (signed_call && !signer_) throw ExchangeError("a signed request needs the API secret");
    if (signed_call) {
        params.emplace_back("recvWindow", std::to_string(settings_.recv_window_ms));
        params.emplace_back("timestamp", std::to_string(now + offset_ms_));
    }
    std::string query = query_string(params);
    if (signed_call) query += (query.empty() ? "" : "&") + std::string("signature=") + signer_->sign(query);
    const std::string url = settings_.base_url + path + (query.empty() ? "" : "?" + query);
    std::vector<std::string> headers;
    if (!settings_.api_key.empty()) headers.push_back("X-MBX-APIKEY: " + settings_.api_key);

    std::string why_not;
    const auto reply = http_->request(method, url, std::nullopt, headers, &why_not);
    if (!reply) throw ExchangeError("no answer from the exchange: " + why_not);
    if (reply->status == 429 || reply->status == 418) {
        const std::int64_t wait_s = retry_after_seconds(*reply);
        blocked_until_ms_ = now + wait_s * 1000;
        throw ExchangeError(fmt::format("rate limit (HTTP {}): the exchange asked to wait {} s", reply->status, wait_s),
                            reply->status);
    }
    if (reply->status >= 400 && reply->status < 500) throw client_error(*reply);
    if (reply->status >= 500) throw ExchangeError(body_text(reply->body), reply->status);
    json body = parse_json_or_discarded(reply->body);
    if (body.is_discarded())
        throw ExchangeError("the exchange's answer is not JSON: " + body_text(reply->body), reply->status);
    return body;
}

void SpotClient::sync_time()
{
    const std::int64_t before = now_ms();
    const json answer = call("GET", "/api/v3/time", {}, false);
    const std::int64_t after = now_ms();
    if (!answer.is_object() || !answer.contains("serverTime") || !answer["serverTime"].is_number())
        throw ExchangeError("the exchange's time answer has no serverTime");
    // The exchange read its clock about half-way through the exchange.
    const std::int64_t server = answer["serverTime"].get<std::int64_t>();
    std::lock_guard lock(mutex_);
    offset_ms_ = server - (before + after) / 2;
}

void SpotClient::ping()
{
    call("GET", "/api/v3/ping", {}, false);
}

json SpotClient::exchange_info()
{
    return call("GET", "/api/v3/exchangeInfo", {}, false);
}

double SpotClient::ticker_price(const std::string& symbol)
{
    const json answer = call("GET", "/api/v3/ticker/price", {{"symbol", symbol}}, false);
    if (!answer.is_object() || !answer.contains("price")) throw ExchangeError("the price answer has no price");
    const auto price = decimal_of(answer["price"]);
    if (!price) throw ExchangeError("the exchange answered a price that is not a number: " + answer["price"].dump());
    return *price;
}

json SpotClient::klines(const std::string& symbol, const std::string& interval, int limit)
{
    return call("GET", "/api/v3/klines", {{"symbol", symbol}, {"interval", interval}, {"limit", std::to_string(limit)}},
                false);
}

json SpotClient::market_order(const std::string& symbol, const std::string& side, const std::string& quantity)
{
    return call("POST", "/api/v3/order",
                {{"symbol", symbol}, {"side", side}, {"type", "MARKET"}, {"quantity", quantity}}, true);
}

json SpotClient::oco_sell(const std::string& symbol, const std::string& quantity, const std::string& target,
                          const std::string& stop)
{
    return call("POST", "/api/v3/orderList/oco",
                {{"symbol", symbol},
                 {"side", "SELL"},
                 {"quantity", quantity},
                 {"aboveType", "LIMIT_MAKER"},
                 {"abovePrice", target},
                 {"belowType", "STOP_LOSS_LIMIT"},
                 {"belowStopPrice", stop},
                 {"belowPrice", stop},
                 {"belowTimeInForce", "GTC"}},
                true);
}

json SpotClient::open_order_lists()
{
    return call("GET", "/api/v3/openOrderList", {}, true);
}

json SpotClient::cancel_order_list(const std::string& symbol, std::int64_t order_list_id)
{
    return call("DELETE", "/api/v3/orderList", {{"symbol", symbol}, {"orderListId", std::to_string(order_list_id)}},
                true);
}

json SpotClient::account()
{
    return call("GET", "/api/v3/account", {}, true);
}

json SpotClient::my_trades(const std::string& symbol)
{
    return call("GET", "/api/v3/myTrades", {{"symbol", symbol}}, true);
}

}  // namespace velmora::exchange
