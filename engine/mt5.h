// Free functions over the current engine's terminal, so that engine code
// reads mt5::symbol_info(sym), mt5::order_send(request) and so on.
#pragma once

#include <memory>

#include "execution/terminal.h"

namespace mt5 {

// The terminal every free function below talks to: the one attached to the
// calling thread's engine (velmora::engine()); none is attached at start.
// Attaching replaces the engine's terminal and is false, keeping nothing,
// when there is no engine. Without a terminal every call answers nothing.
bool attach_terminal(std::shared_ptr<Terminal> terminal);
std::shared_ptr<Terminal> attached_terminal();

// The four forms of initialize.
bool initialize();
bool initialize(const std::string& path);
bool initialize(std::int64_t login, const std::string& server, const std::string& password);
bool initialize(const std::string& path, std::int64_t login, const std::string& server, const std::string& password);
bool login(std::int64_t login, const std::string& password, const std::string& server);
void shutdown();
LastError last_error();

std::optional<TerminalInfo> terminal_info();
std::optional<AccountInfo> account_info();
std::optional<std::vector<SymbolInfo>> symbols_get();
std::optional<SymbolInfo> symbol_info(const std::string& symbol);
std::optional<Tick> symbol_info_tick(const std::string& symbol);
std::optional<std::vector<Rate>> copy_rates_from_pos(const std::string& symbol, Timeframe tf, int start_pos, int count);

std::optional<std::vector<TradePosition>> positions_get();
std::optional<std::vector<TradePosition>> positions_get(const std::string& symbol);
std::optional<std::vector<TradePosition>> positions_get(Ticket ticket);

std::optional<std::vector<TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to);
std::optional<std::vector<TradeDeal>> history_deals_get(Ticket ticket);

std::optional<OrderResult> order_send(const TradeRequest& request);

}  // namespace mt5
