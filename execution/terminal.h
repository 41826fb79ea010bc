// The trading terminal as the engine sees it: one connection, one logged-in
// account at a time, synchronous calls that return a record or nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "execution/terminal_types.h"

namespace mt5 {

struct Credentials {
    std::int64_t login = 0;
    std::string password;
    std::string server;
};

class Terminal {
public:
    virtual ~Terminal() = default;

    // path: the terminal program to attach to (empty: the default one);
    // credentials: the account to log into (none: the last account used).
    virtual bool initialize(const std::string& path, const std::optional<Credentials>& credentials) = 0;
    virtual bool login(std::int64_t login, const std::string& password, const std::string& server) = 0;
    virtual void shutdown() = 0;
    virtual LastError last_error() const = 0;

    virtual std::optional<TerminalInfo> terminal_info() = 0;
    virtual std::optional<AccountInfo> account_info() = 0;
    virtual std::optional<std::vector<SymbolInfo>> symbols_get() = 0;
    virtual std::optional<SymbolInfo> symbol_info(const std::string& symbol) = 0;
    virtual std::optional<Tick> symbol_info_tick(const std::string& symbol) = 0;
    virtual std::optional<std::vector<Rate>> copy_rates_from_pos(const std::string& symbol, Timeframe tf,
                                                                 int start_pos, int count) = 0;

    virtual std::optional<std::vector<TradePosition>> positions_get() = 0;
    virtual std::optional<std::vector<TradePosition>> positions_get(const std::string& symbol) = 0;
    virtual std::optional<std::vector<TradePosition>> positions_get(Ticket ticket) = 0;

    virtual std::optional<std::vector<TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) = 0;
    virtual std::optional<std::vector<TradeDeal>> history_deals_get(Ticket ticket) = 0;

    virtual std::optional<OrderResult> order_send(const TradeRequest& request) = 0;
};

}  // namespace mt5
