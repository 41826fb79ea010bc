// The user's own terminal, reached through the terminal gateway that runs
// beside it (gateway/velmora_mt5_gateway.py): each call is one request over a
// TLS connection kept open between calls, carrying the gateway's token.
//
// A call that gets no whole answer within its time-out is "no answer", as the
// terminal reports one (an IPC time-out), and the connection is made again by
// the next call. An order that may have gone out unanswered is sent again,
// once, with the same order id over a new connection: a gateway that saw it
// answers the first result instead of sending it twice.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "execution/terminal.h"

namespace velmora {

class TlsLineLink;

struct GatewayAddress {
    std::string host;
    std::uint16_t port = 0;
};

inline constexpr const char* GATEWAY_SCHEME = "gateway://";

// "gateway://HOST:PORT" (HOST a name, an IPv4 address or an IPv6 one in
// brackets); nothing for anything else.
std::optional<GatewayAddress> parse_gateway_url(const std::string& url);

struct GatewaySettings {
    GatewayAddress address;
    std::string token;
    std::string ca_file;
    std::chrono::milliseconds call_timeout{10000};
};

// The token from the first line of `path`, blanks trimmed; throws
// std::runtime_error naming the file when it cannot be read or is empty.
std::string read_gateway_token(const std::string& path);

class GatewayTerminal final : public mt5::Terminal {
public:
    // Throws std::runtime_error when the CA file holds no certificate.
    explicit GatewayTerminal(GatewaySettings settings);
    ~GatewayTerminal() override;

    bool initialize(const std::string& path, const std::optional<mt5::Credentials>& credentials) override;
    bool login(std::int64_t login, const std::string& password, const std::string& server) override;
    void shutdown() override;
    mt5::LastError last_error() const override;

    std::optional<mt5::TerminalInfo> terminal_info() override;
    std::optional<mt5::AccountInfo> account_info() override;
    std::optional<std::vector<mt5::SymbolInfo>> symbols_get() override;
    std::optional<mt5::SymbolInfo> symbol_info(const std::string& symbol) override;
    std::optional<mt5::Tick> symbol_info_tick(const std::string& symbol) override;
    std::optional<std::vector<mt5::Rate>> copy_rates_from_pos(const std::string& symbol, mt5::Timeframe tf,
                                                              int start_pos, int count) override;

    std::optional<std::vector<mt5::TradePosition>> positions_get() override;
    std::optional<std::vector<mt5::TradePosition>> positions_get(const std::string& symbol) override;
    std::optional<std::vector<mt5::TradePosition>> positions_get(mt5::Ticket ticket) override;

    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) override;
    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(mt5::Ticket ticket) override;

    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& request) override;

private:
    enum class Resend { No, OnceIfUnanswered };

    // The call's result, or nothing with last_error set when the gateway did
    // not answer or refused; a null result is passed on as it came.
    std::optional<nlohmann::json> call(const std::string& op, nlohmann::json args, const std::string& order_id = {},
                                       Resend resend = Resend::No);
    void set_last_error(mt5::LastError error);

    GatewaySettings settings_;
    std::unique_ptr<TlsLineLink> link_;
    std::mutex call_mutex_;  // one request at a time on the one connection
    // Apart, so that asking for the last error never waits for a call under way.
    mutable std::mutex error_mutex_;
    mt5::LastError last_error_;
    std::atomic<std::uint64_t> orders_sent_{0};
    std::string order_id_prefix_;  // tells this process's order ids from another's
};

}  // namespace velmora
