#include "gateway/gateway_terminal.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "execution/json_input.h"
#include "gateway/gateway_records.h"
#include "gateway/tls_line_link.h"

namespace velmora {

using nlohmann::json;
using namespace mt5;

namespace {

// Rates of a whole history fit easily; an answer past this is not the gateway's.
constexpr std::size_t MAX_ANSWER = 64 << 20;

const LastError NO_ANSWER{RES_E_INTERNAL_FAIL_TIMEOUT, "IPC timeout"};

std::string random_prefix()
{
    std::random_device device;
    return fmt::format("{:08x}{:08x}", device(), device());
}

}  // namespace

std::optional<GatewayAddress> parse_gateway_url(const std::string& url)
{
    const std::string_view scheme = GATEWAY_SCHEME;
    if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    const std::string rest = url.substr(scheme.size());
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    const bool bracketed = host.front() == '[' && host.back() == ']' && host.size() > 2;
    if (bracketed) host = host.substr(1, host.size() - 2);
    const char* allowed = bracketed ? "0123456789abcdefABCDEF:." : "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-";
    if (host.find_first_not_of(allowed) != std::string::npos) return std::nullopt;
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int number = std::stoi(port);
    if (number < 1 || number > 65535) return std::nullopt;
    return GatewayAddress{host, static_cast<std::uint16_t>(number)};
}

std::string read_gateway_token(const std::string& path)
{
    std::ifstream file(path);
    std::string token;
    if (!file || !std::getline(file, token)) throw std::runtime_error(path + ": the gateway token cannot be read");
    const auto first = token.find_first_not_of(" \t\r");
    const auto last = token.find_last_not_of(" \t\r");
    if (first == std::string::npos) throw std::runtime_error(path + ": the gateway token file is empty");
    return token.substr(first, last - first + 1);
}

GatewayTerminal::GatewayTerminal(GatewaySettings settings)
    : settings_(std::move(settings)),
      link_(std::make_unique<TlsLineLink>(settings_.address.host, settings_.address.port, settings_.ca_file)),
      order_id_prefix_(random_prefix())
{
}

GatewayTerminal::~GatewayTerminal() = default;

std::optional<json> GatewayTerminal::call(const std::string& op, json args, const std::string& order_id, Resend resend)
{
    json request{{"token", settings_.token}, {"op", op}, {"args", std::move(args)}};
    if (!order_id.empty()) request["order_id"] = order_id;
    const std::string line = request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";

    std::lock_guard lock(call_mutex_);
    for (int attempt = 0;; ++attempt) {
        std::string answer;
        const auto outcome =
            link_->exchange(line, answer, std::chrono::steady_clock::now() + settings_.call_timeout, MAX_ANSWER);
        if (outcome == TlsLineLink::Outcome::NotConnected) {
            set_last_error({RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection: " + link_->failure()});
            return std::nullopt;
        }
        json reply = outcome == TlsLineLink::Outcome::Answered ? parse_json_or_discarded(answer) : json(json::value_t::discarded);
        if (reply.is_discarded() || !reply.is_object()) {
            link_->close();
            set_last_error(NO_ANSWER);
            if (resend == Resend::OnceIfUnanswered && attempt == 0) continue;
            return std::nullopt;
        }
        if (reply.value("ok", false) != true) {
            const std::string error = reply.value("error", "");
            set_last_error(error == "unauthorized"
                               ? LastError{RES_E_AUTH_FAILED, "the terminal gateway refused the token"}
                               : LastError{RES_E_INVALID_PARAMS, "the terminal gateway refused the request: " + error});
            return std::nullopt;
        }
        const json& code = reply["last_error"];
        if (code.is_array() && code.size() == 2 && code[0].is_number_integer() && code[1].is_string())
            set_last_error({code[0].get<int>(), code[1].get<std::string>()});
        return reply.contains("result") ? std::move(reply["result"]) : json();
    }
}

bool GatewayTerminal::initialize(const std::string& path, const std::optional<Credentials>& credentials)
{
    json args = json::object();
    if (!path.empty()) args["path"] = path;
    if (credentials) {
        args["login"] = credentials->login;
        args["password"] = credentials->password;
        args["server"] = credentials->server;
    }
    const auto result = call("initialize", std::move(args));
    return result && result->is_boolean() && result->get<bool>();
}

bool GatewayTerminal::login(std::int64_t login, const std::string& password, const std::string& server)
{
    const auto result = call("login", {{"login", login}, {"password", password}, {"server", server}});
    return result && result->is_boolean() && result->get<bool>();
}

void GatewayTerminal::shutdown() { call("shutdown", json::object()); }

void GatewayTerminal::set_last_error(LastError error)
{
    std::lock_guard lock(error_mutex_);
    last_error_ = std::move(error);
}

LastError GatewayTerminal::last_error() const
{
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

namespace {

// A record, or nothing when the terminal answered none.
template <class Record>
std::optional<Record> one(const std::optional<json>& result)
{
    if (!result || !result->is_object()) return std::nullopt;
    return record_from_json<Record>(*result);
}

template <class Record>
std::optional<std::vector<Record>> many(const std::optional<json>& result)
{
    if (!result || !result->is_array()) return std::nullopt;
    std::vector<Record> records;
    for (const auto& item : *result)
        if (item.is_object()) records.push_back(record_from_json<Record>(item));
    return records;
}

}  // namespace

std::optional<TerminalInfo> GatewayTerminal::terminal_info() { return one<TerminalInfo>(call("terminal_info", json::object())); }

std::optional<AccountInfo> GatewayTerminal::account_info() { return one<AccountInfo>(call("account_info", json::object())); }

std::optional<std::vector<SymbolInfo>> GatewayTerminal::symbols_get()
{
    return many<SymbolInfo>(call("symbols_get", json::object()));
}

std::optional<SymbolInfo> GatewayTerminal::symbol_info(const std::string& symbol)
{
    return one<SymbolInfo>(call("symbol_info", {{"symbol", symbol}}));
}

std::optional<Tick> GatewayTerminal::symbol_info_tick(const std::string& symbol)
{
    return one<Tick>(call("symbol_info_tick", {{"symbol", symbol}}));
}

std::optional<std::vector<Rate>> GatewayTerminal::copy_rates_from_pos(const std::string& symbol, Timeframe tf,
                                                                      int start_pos, int count)
{
    const auto result = call("copy_rates_from_pos",
                             {{"symbol", symbol}, {"timeframe", static_cast<int>(tf)}, {"start_pos", start_pos}, {"count", count}});
    if (!result || !result->is_object()) return std::nullopt;
    return rates_from_json(*result);
}

std::optional<std::vector<TradePosition>> GatewayTerminal::positions_get()
{
    return many<TradePosition>(call("positions_get", json::object()));
}

std::optional<std::vector<TradePosition>> GatewayTerminal::positions_get(const std::string& symbol)
{
    return many<TradePosition>(call("positions_get", {{"symbol", symbol}}));
}

std::optional<std::vector<TradePosition>> GatewayTerminal::positions_get(Ticket ticket)
{
    return many<TradePosition>(call("positions_get", {{"ticket", ticket}}));
}

std::optional<std::vector<TradeDeal>> GatewayTerminal::history_deals_get(std::int64_t from, std::int64_t to)
{
    return many<TradeDeal>(call("history_deals_get", {{"date_from", from}, {"date_to", to}}));
}

std::optional<std::vector<TradeDeal>> GatewayTerminal::history_deals_get(Ticket ticket)
{
    return many<TradeDeal>(call("history_deals_get", {{"ticket", ticket}}));
}

std::optional<OrderResult> GatewayTerminal::order_send(const TradeRequest& request)
{
    const std::string order_id = fmt::format("{}-{}", order_id_prefix_, ++orders_sent_);
    const json fields = json::parse(to_json(request).dump());
    auto result = one<OrderResult>(call("order_send", {{"request", fields}}, order_id, Resend::OnceIfUnanswered));
    if (result) result->request = request;
    return result;
}

}  // namespace velmora
