#include "execution/mt5.h"

namespace mt5 {
namespace {

// Without a terminal every call fails as the terminal library does before
// initialize: nothing back, and last_error says there is no connection.
const LastError no_terminal{RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection"};

template <typename F, typename Fallback>
auto call(F&& f, Fallback fallback)
{
    auto terminal = attached_terminal();
    if (!terminal) return fallback;
    return f(*terminal);
}

}  // namespace

bool attach_terminal(std::shared_ptr<Terminal> terminal)
{
    TerminalSlot* slot = current_terminal_slot();
    if (!slot) return false;
    slot->attach(std::move(terminal));
    return true;
}

std::shared_ptr<Terminal> attached_terminal()
{
    TerminalSlot* slot = current_terminal_slot();
    return slot ? slot->get() : nullptr;
}

bool initialize()
{
    return call([](Terminal& t) { return t.initialize("", std::nullopt); }, false);
}

bool initialize(const std::string& path)
{
    return call([&](Terminal& t) { return t.initialize(path, std::nullopt); }, false);
}

bool initialize(std::int64_t login, const std::string& server, const std::string& password)
{
    return call([&](Terminal& t) { return t.initialize("", Credentials{login, password, server}); }, false);
}

bool initialize(const std::string& path, std::int64_t login, const std::string& server, const std::string& password)
{
    return call([&](Terminal& t) { return t.initialize(path, Credentials{login, password, server}); }, false);
}

bool login(std::int64_t login, const std::string& password, const std::string& server)
{
    return call([&](Terminal& t) { return t.login(login, password, server); }, false);
}

void shutdown()
{
    if (auto terminal = attached_terminal()) terminal->shutdown();
}

LastError last_error()
{
    return call([](Terminal& t) { return t.last_error(); }, no_terminal);
}

std::optional<TerminalInfo> terminal_info()
{
    return call([](Terminal& t) { return t.terminal_info(); }, std::optional<TerminalInfo>{});
}

std::optional<AccountInfo> account_info()
{
    return call([](Terminal& t) { return t.account_info(); }, std::optional<AccountInfo>{});
}

std::optional<std::vector<SymbolInfo>> symbols_get()
{
    return call([](Terminal& t) { return t.symbols_get(); }, std::optional<std::vector<SymbolInfo>>{});
}

std::optional<SymbolInfo> symbol_info(const std::string& symbol)
{
    return call([&](Terminal& t) { return t.symbol_info(symbol); }, std::optional<SymbolInfo>{});
}

std::optional<Tick> symbol_info_tick(const std::string& symbol)
{
    return call([&](Terminal& t) { return t.symbol_info_tick(symbol); }, std::optional<Tick>{});
}

std::optional<std::vector<Rate>> copy_rates_from_pos(const std::string& symbol, Timeframe tf, int start_pos,
                                                     int count)
{
    return call([&](Terminal& t) { return t.copy_rates_from_pos(symbol, tf, start_pos, count); },
                std::optional<std::vector<Rate>>{});
}

std::optional<std::vector<TradePosition>> positions_get()
{
    return call([](Terminal& t) { return t.positions_get(); }, std::optional<std::vector<TradePosition>>{});
}

std::optional<std::vector<TradePosition>> positions_get(const std::string& symbol)
{
    return call([&](Terminal& t) { return t.positions_get(symbol); }, std::optional<std::vector<TradePosition>>{});
}

std::optional<std::vector<TradePosition>> positions_get(Ticket ticket)
{
    return call([&](Terminal& t) { return t.positions_get(ticket); }, std::optional<std::vector<TradePosition>>{});
}

std::optional<std::vector<TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to)
{
    return call([&](Terminal& t) { return t.history_deals_get(from, to); }, std::optional<std::vector<TradeDeal>>{});
}

std::optional<std::vector<TradeDeal>> history_deals_get(Ticket ticket)
{
    return call([&](Terminal& t) { return t.history_deals_get(ticket); }, std::optional<std::vector<TradeDeal>>{});
}

std::optional<OrderResult> order_send(const TradeRequest& request)
{
    return call([&](Terminal& t) { return t.order_send(request); }, std::optional<OrderResult>{});
}

}  // namespace mt5
