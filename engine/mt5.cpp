#include "engine/mt5.h"

#include "engine/engine.h"
#include "execution/terminal_calls.h"

namespace mt5 {
namespace {

TerminalCalls calls()
{
    return TerminalCalls(attached_terminal());
}

}  // namespace

bool attach_terminal(std::shared_ptr<Terminal> terminal)
{
    velmora::Engine* e = velmora::installed_engine();
    if (!e) return false;
    e->terminal.set(std::move(terminal));
    return true;
}

std::shared_ptr<Terminal> attached_terminal()
{
    velmora::Engine* e = velmora::installed_engine();
    return e ? e->terminal.get() : nullptr;
}

bool initialize()
{
    return calls().initialize();
}

bool initialize(const std::string& path)
{
    return calls().initialize(path);
}

bool initialize(std::int64_t login, const std::string& server, const std::string& password)
{
    return calls().initialize(login, server, password);
}

bool initialize(const std::string& path, std::int64_t login, const std::string& server, const std::string& password)
{
    return calls().initialize(path, login, server, password);
}

bool login(std::int64_t login, const std::string& password, const std::string& server)
{
    return calls().login(login, password, server);
}

void shutdown()
{
    calls().shutdown();
}

LastError last_error()
{
    return calls().last_error();
}

std::optional<TerminalInfo> terminal_info()
{
    return calls().terminal_info();
}

std::optional<AccountInfo> account_info()
{
    return calls().account_info();
}

std::optional<std::vector<SymbolInfo>> symbols_get()
{
    return calls().symbols_get();
}

std::optional<SymbolInfo> symbol_info(const std::string& symbol)
{
    return calls().symbol_info(symbol);
}

std::optional<Tick> symbol_info_tick(const std::string& symbol)
{
    return calls().symbol_info_tick(symbol);
}

std::optional<std::vector<Rate>> copy_rates_from_pos(const std::string& symbol, Timeframe tf, int start_pos, int count)
{
    return calls().copy_rates_from_pos(symbol, tf, start_pos, count);
}

std::optional<std::vector<TradePosition>> positions_get()
{
    return calls().positions_get();
}

std::optional<std::vector<TradePosition>> positions_get(const std::string& symbol)
{
    return calls().positions_get(symbol);
}

std::optional<std::vector<TradePosition>> positions_get(Ticket ticket)
{
    return calls().positions_get(ticket);
}

std::optional<std::vector<TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to)
{
    return calls().history_deals_get(from, to);
}

std::optional<std::vector<TradeDeal>> history_deals_get(Ticket ticket)
{
    return calls().history_deals_get(ticket);
}

std::optional<OrderResult> order_send(const TradeRequest& request)
{
    return calls().order_send(request);
}

}  // namespace mt5
