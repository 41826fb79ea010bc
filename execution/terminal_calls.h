// The terminal library's calls, in the library's own forms, over one terminal
// or over none: without a terminal every call answers nothing, as the library
// does before initialize, and last_error says there is no connection.
#pragma once

#include <memory>

#include "execution/terminal.h"

namespace mt5 {

class TerminalCalls {
public:
    explicit TerminalCalls(std::shared_ptr<Terminal> terminal = nullptr) : terminal_(std::move(terminal)) {}

    // Replaces the terminal the calls go to (null: none).
    void attach(std::shared_ptr<Terminal> terminal) { terminal_ = std::move(terminal); }

    // The four forms of initialize.
    bool initialize() const;
    bool initialize(const std::string& path) const;
    bool initialize(std::int64_t login, const std::string& server, const std::string& password) const;
    bool initialize(const std::string& path, std::int64_t login, const std::string& server,
                    const std::string& password) const;
    bool login(std::int64_t login, const std::string& password, const std::string& server) const;
    void shutdown() const;
    LastError last_error() const;

    std::optional<TerminalInfo> terminal_info() const;
    std::optional<AccountInfo> account_info() const;
    std::optional<std::vector<SymbolInfo>> symbols_get() const;
    std::optional<SymbolInfo> symbol_info(const std::string& symbol) const;
    std::optional<Tick> symbol_info_tick(const std::string& symbol) const;
    std::optional<std::vector<Rate>> copy_rates_from_pos(const std::string& symbol, Timeframe tf, int start_pos,
                                                         int count) const;

    std::optional<std::vector<TradePosition>> positions_get() const;
    std::optional<std::vector<TradePosition>> positions_get(const std::string& symbol) const;
    std::optional<std::vector<TradePosition>> positions_get(Ticket ticket) const;

    std::optional<std::vector<TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) const;
    std::optional<std::vector<TradeDeal>> history_deals_get(Ticket ticket) const;

    std::optional<OrderResult> order_send(const TradeRequest& request) const;

private:
    template <typename F, typename Fallback>
    auto call(F&& f, Fallback fallback) const;

    std::shared_ptr<Terminal> terminal_;
};

}  // namespace mt5
