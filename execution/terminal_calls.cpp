#include "execution/terminal_calls.h"

namespace mt5 {
namespace {

// Without a terminal every call fails as the terminal library does before
// initialize: nothing back, and last_error says there is no connection.
const LastError no_terminal{RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"};

}  // namespace

template <typename F, typename Fallback>
auto TerminalCalls::call(F&& f, Fallback fallback) const
{
    if (!terminal_) return fallback;
    return f(*terminal_);
}

bool TerminalCalls::initialize() const
{
    return call([](Terminal& t) { return t.initialize("", std::nullopt); }, false);
}

bool TerminalCalls::initialize(const std::string& path) const
{
    return call([&](Terminal& t) { return t.initialize(path, std::nullopt); }, false);
}

bool TerminalCalls::initialize(std::int64_t login, const std::string& server, const std::string& password) const
{
    return call([&](Terminal& t) { return t.initialize("", Credentials{login, password, server}); }, false);
}

bool TerminalCalls::initialize(const std::string& path, std::int64_t login, const std::string& server,
                               const std::string& password) const
{
    return call([&](Terminal& t) { return t.initialize(path, Credentials{login, password, server}); }, false);
}

bool TerminalCalls::login(std::int64_t login, const std::string& password, const std::string& server) const
{
    return call([&](Terminal& t) { return t.login(login, password, server); }, false);
}

void TerminalCalls::shutdown() const
{
    if (terminal_) terminal_->shutdown();
}

LastError TerminalCalls::last_error() const
{
    return call([](Terminal& t) { return t.last_error(); }, no_terminal);
}

std::optional<TerminalInfo> TerminalCalls::terminal_info() const
{
    return call([](Terminal& t) { return t.terminal_info(); }, std::optional<TerminalInfo>{});
}

std::optional<AccountInfo> TerminalCalls::account_info() const
{
    return call([](Terminal& t) { return t.account_info(); }, std::optional<AccountInfo>{});
}

std::optional<std::vector<SymbolInfo>> TerminalCalls::symbols_get() const
{
    return call([](Terminal& t) { return t.symbols_get(); }, std::optional<std::vector<SymbolInfo>>{});
}

std::optional<SymbolInfo> TerminalCalls::symbol_info(const std::string& symbol) const
{
    return call([&](Terminal& t) { return t.symbol_info(symbol); }, std::optional<SymbolInfo>{});
}

std::optional<Tick> TerminalCalls::symbol_info_tick(const std::string& symbol) const
{
    return call([&](Terminal& t) { return t.symbol_info_tick(symbol); }, std::optional<Tick>{});
}

std::optional<std::vector<Rate>> TerminalCalls::copy_rates_from_pos(const std::string& symbol, Timeframe tf,
                                                                    int start_pos, int count) const
{
    return call([&](Terminal& t) { return t.copy_rates_from_pos(symbol, tf, start_pos, count); },
                std::optional<std::vector<Rate>>{});
}

std::optional<std::vector<TradePosition>> TerminalCalls::positions_get() const
{
    return call([](Terminal& t) { return t.positions_get(); }, std::optional<std::vector<TradePosition>>{});
}

std::optional<std::vector<TradePosition>> TerminalCalls::positions_get(const std::string& symbol) const
{
    return call([&](Terminal& t) { return t.positions_get(symbol); }, std::optional<std::vector<TradePosition>>{});
}

std::optional<std::vector<TradePosition>> TerminalCalls::positions_get(Ticket ticket) const
{
    return call([&](Terminal& t) { return t.positions_get(ticket); }, std::optional<std::vector<TradePosition>>{});
}

std::optional<std::vector<TradeDeal>> TerminalCalls::history_deals_get(std::int64_t from, std::int64_t to) const
{
    return call([&](Terminal& t) { return t.history_deals_get(from, to); }, std::optional<std::vector<TradeDeal>>{});
}

std::optional<std::vector<TradeDeal>> TerminalCalls::history_deals_get(Ticket ticket) const
{
    return call([&](Terminal& t) { return t.history_deals_get(ticket); }, std::optional<std::vector<TradeDeal>>{});
}

std::optional<OrderResult> TerminalCalls::order_send(const TradeRequest& request) const
{
    return call([&](Terminal& t) { return t.order_send(request); }, std::optional<OrderResult>{});
}

}  // namespace mt5
