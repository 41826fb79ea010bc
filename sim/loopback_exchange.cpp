#include "sim/loopback_exchange.h"

#include <fmt/format.h>

#include <cctype>
#include <set>
#include <string_view>
#include <variant>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "execution/hmac_sha256.h"
#include "sim/exchange_routes.h"

namespace velmora::sim {

namespace exchange_routes {

ExchangeReply json_reply(const nlohmann::ordered_json& body, int status)
{
    ExchangeReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

ExchangeReply failure_reply(const ExchangeFailure& failure)
{
    return json_reply({{"code", failure.code}, {"msg", failure.msg}}, failure.status);
}

ExchangeReply missing(const std::string& name)
{
    return failure_reply(
        {400, -1102, fmt::format("Mandatory parameter '{}' was not sent, was empty/null, or malformed.", name)});
}

ExchangeReply illegal(const std::string& name, const std::string& legal)
{
    return failure_reply(
        {400, -1100, fmt::format("Illegal characters found in parameter '{}'; legal range is '{}'.", name, legal)});
}

std::string amount_text(double value)
{
    return fixed_text(value, 8);
}

}  // namespace exchange_routes

using namespace exchange_routes;

namespace {

constexpr long long DEFAULT_RECV_WINDOW_MS = 5000;
constexpr long long LONGEST_RECV_WINDOW_MS = 60000;
constexpr long long MOST_AHEAD_MS = 1000;

// What the exchange answers for a path or method it does not serve.
ExchangeReply not_found()
{
    return failure_reply({404, -1020, "This operation is not supported."});
}

std::string lower_case(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool form_body(const ExchangeRequest& request)
{
    std::string type = request.content_type.substr(0, request.content_type.find(';'));
    std::erase(type, ' ');
    return lower_case(type) == "application/x-www-form-urlencoded";
}

// The parameters of the query string and of a form body, in the order sent;
// a name given twice, anywhere, is refused as the exchange refuses it.
std::variant<QueryParameters, ExchangeReply> request_parameters(const ExchangeRequest& request)
{
    auto params = parse_query(request.query);
    if (!params) return illegal("query", "percent-encoded text");
    if (form_body(request)) {
        const auto in_body = parse_query(request.body);
        if (!in_body) return illegal("body", "percent-encoded text");
        params->insert(params->end(), in_body->begin(), in_body->end());
    }
    std::set<std::string_view> names;
    for (const auto& [name, value] : *params)
        if (!names.insert(name).second)
            return failure_reply({400, -1101, "Duplicate values for a parameter detected."});
    return *params;
}

// The query as it was signed: every parameter but the signature, in the order sent.
std::string signed_text(std::string_view query)
{
    std::string out;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.starts_with("signature=")) continue;
        if (!out.empty()) out += '&';
        out += pair;
    }
    return out;
}

}  // namespace

std::shared_ptr<Market> make_exchange_market(const std::vector<ExchangeSymbol>& symbols, std::uint64_t seed)
{
    return std::make_shared<Market>(exchange_instruments(symbols), seed);
}

struct LoopbackExchange::Signed {
    std::string api_key;
    QueryParameters params;
};

LoopbackExchange::LoopbackExchange(LoopbackSettings settings)
    : accounts_(std::move(settings.accounts)),
      request_clock_(settings.request_clock ? settings.request_clock : settings.market_clock)
{
    if (!settings.market || !settings.market_clock)
        throw std::invalid_argument("the exchange needs a market and a clock");
    ledger_ = std::make_unique<ExchangeLedger>(std::move(settings.market), std::move(settings.symbols), accounts_,
                                               std::move(settings.market_clock), std::move(settings.store));
}

LoopbackExchange::~LoopbackExchange() = default;

ExchangeReply LoopbackExchange::reply(const ExchangeRequest& request)
{
    try {
        return answer(request);
    } catch (const std::exception&) {
        return failure_reply({500, -1000, "An unknown error occured while processing the request."});
    }
}

// The checks of a signed request, in the exchange's order: the key, the
// signature over everything else sent, then the time it was signed at.
std::optional<ExchangeReply> LoopbackExchange::refuse_unsigned(const ExchangeRequest& request,
                                                               const QueryParameters& params, Signed& out) const
{
    if (!request.api_key || request.api_key->empty()) return failure_reply({401, -2014, "API-key format invalid."});
    const ExchangeAccount* account = nullptr;
    for (const auto& a : accounts_)
        if (a.api_key == *request.api_key) account = &a;
    if (!account) return failure_reply({401, -2015, "Invalid API-key, IP, or permissions for action."});
    const auto signature = parameter(params, "signature");
    if (!signature || signature->empty()) return missing("signature");
    const auto timestamp_text = parameter(params, "timestamp");
    const auto timestamp = timestamp_text ? integer_parameter(*timestamp_text) : std::nullopt;
    if (!timestamp) return missing("timestamp");
    long long window = DEFAULT_RECV_WINDOW_MS;
    if (const auto text = parameter(params, "recvWindow")) {
        const auto value = integer_parameter(*text);
        if (!value || *value <= 0 || *value > LONGEST_RECV_WINDOW_MS)
            return failure_reply({400, -1131, "recvWindow must be less than 60000"});
        window = *value;
    }
    // Signed over the query string then the body, each without the signature.
    const std::string body = form_body(request) ? request.body : std::string();
    const std::string expected = hmac_sha256_hex(account->secret, signed_text(request.query) + signed_text(body));
    if (!constant_time_equal(expected, lower_case(*signature)))
        return failure_reply({400, -1022, "Signature for this request is not valid."});
    const std::int64_t server_ms = epoch_milliseconds(request_clock_->now());
    if (*timestamp >= server_ms + MOST_AHEAD_MS)
        return failure_reply({400, -1021, "Timestamp for this request was 1000ms ahead of the server's time."});
    if (server_ms - *timestamp > window)
        return failure_reply({400, -1021, "Timestamp for this request is outside of the recvWindow."});
    out.api_key = *request.api_key;
    out.params = params;
    return std::nullopt;
}

ExchangeReply LoopbackExchange::answer(const ExchangeRequest& request)
{
    const std::int64_t server_ms = epoch_milliseconds(request_clock_->now());
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    const std::string& path = request.path;

    using PublicRoute = ExchangeReply (*)(const ExchangeLedger&, const QueryParameters&);
    PublicRoute public_route = nullptr;
    if (get && path == "/api/v3/ticker/price") public_route = ticker_price;
    if (get && path == "/api/v3/ticker/24hr") public_route = ticker_24hr;
    if (get && path == "/api/v3/ticker/bookTicker") public_route = book_ticker;
    if (get && path == "/api/v3/depth") public_route = depth;
    if (get && path == "/api/v3/klines") public_route = klines;
    const bool info = get && path == "/api/v3/exchangeInfo";
    const bool order = post && path == "/api/v3/order";
    const bool oco = post && path == "/api/v3/orderList/oco";
    const bool cancel_list = request.method == "DELETE" && path == "/api/v3/orderList";
    const bool account_info = get && path == "/api/v3/account";
    const bool trades = get && path == "/api/v3/myTrades";
    const bool lists = get && path == "/api/v3/openOrderList";
    const bool ping = get && path == "/api/v3/ping";
    const bool time = get && path == "/api/v3/time";
    if (!(public_route || info || ping || time || order || oco || cancel_list || account_info || trades || lists))
        return not_found();

    auto read = request_parameters(request);
    if (auto* refused = std::get_if<ExchangeReply>(&read)) return *refused;
    const QueryParameters& params = std::get<QueryParameters>(read);
    if (ping) return json_reply(nlohmann::ordered_json::object());
    if (time) return json_reply({{"serverTime", server_ms}});
    if (info) return exchange_info(*ledger_, params, server_ms);
    if (public_route) return public_route(*ledger_, params);

    Signed call;
    if (auto refused = refuse_unsigned(request, params, call)) return *refused;
    if (order) return new_order(*ledger_, call.api_key, call.params);
    if (oco) return new_oco_list(*ledger_, call.api_key, call.params);
    if (cancel_list) return cancel_oco_list(*ledger_, call.api_key, call.params);
    if (account_info) return account(*ledger_, call.api_key, server_ms);
    if (trades) return my_trades(*ledger_, call.api_key, call.params);
    return open_order_lists(*ledger_, call.api_key);
}

}  // namespace velmora::sim
