/*
 * Forwards terminal calls to a simulated terminal, with a chance that each one goes wrong. A call
 * passes faulty the list of faults that suit it and a lambda doing the real work; faulty draws
 * from the list, sets the fault up, runs the lambda and lifts the faults tied to a symbol. Most
 * lists are fixed, while the one for a trade request is built from its contents. Only shutdown and
 * last_error bypass this, so all the other calls run one at a time under a single mutex.
 */
#include "sim/chaos_terminal.h"

#include <vector>

namespace velmora::sim {

using namespace mt5;

namespace {

using enum ChaosFault;

// Which faults fit which call: every call that talks to the terminal can go
// unanswered, and every call after attaching can find the trade server gone;
// quotes can be missing; a trade request can meet any of the broker's refusals
// that apply to it.
constexpr ChaosFault kAttachFaults[] = {NoAnswer};
constexpr ChaosFault kReadFaults[] = {Disconnect, NoAnswer};
constexpr ChaosFault kQuoteFaults[] = {Disconnect, NoAnswer, NoTick};

// A requote or invalid-stops fault that its request never reaches (refused
// earlier for another reason) waits for the next request it fits, as the
// terminal's own one-shot faults do.
std::vector<ChaosFault> order_faults(const TradeRequest& request)
{
    std::vector<ChaosFault> fitting{Disconnect, NoAnswer};
    // Market-closed and no-tick are set on a symbol, so without one there is nothing to set them
    // on.
    if (!request.symbol) return fitting;
    fitting.insert(fitting.end(), {MarketClosed, NoTick});
    // The broker looks at its requote flag only for deals; a stop change would leave it waiting.
    if (request.action == TRADE_ACTION_DEAL) fitting.push_back(Requote);
    // The same test the broker makes before it uses up its invalid-stops flag, where a level of 0
    // counts as none.
    if (request.sl.value_or(0) != 0 || request.tp.value_or(0) != 0) fitting.push_back(InvalidStops);
    return fitting;
}

}  // namespace

// Both pointers must be set, since faulty uses them without a test.
ChaosTerminal::ChaosTerminal(std::shared_ptr<SimTerminal> terminal, std::shared_ptr<FaultSource> faults)
    : terminal_(std::move(terminal)), faults_(std::move(faults))
{
}

// The symbol matters only for MarketClosed and NoTick, so callers that pass an empty one must not
// offer those two. The call runs before this returns, which is why the lambdas can capture their
// arguments by reference.
template <class Call>
auto ChaosTerminal::faulty(std::span<const ChaosFault> fitting, const std::string& symbol, Call call)
{
    // The mutex is not recursive, so neither the fault source nor the call may come back into this
    // object through a method that uses faulty.
    std::lock_guard lock(call_mutex_);
    const auto fault = faults_->draw(fitting);
    if (fault == Disconnect) terminal_->inject(Fault::Disconnect);
    if (fault == NoAnswer) terminal_->inject(Fault::NoAnswer);
    if (fault == Requote) terminal_->inject(Fault::Requote);
    if (fault == InvalidStops) terminal_->inject(Fault::InvalidStops);
    if (fault == MarketClosed) terminal_->set_market_closed(symbol, true);
    if (fault == NoTick) terminal_->set_no_tick(symbol, true);
    // The result is held back until the symbol's faults are lifted, so the next call finds the
    // symbol trading and quoted again.
    auto result = call();
    if (fault == MarketClosed) terminal_->set_market_closed(symbol, false);
    if (fault == NoTick) terminal_->set_no_tick(symbol, false);
    return result;
}

bool ChaosTerminal::initialize(const std::string& path, const std::optional<Credentials>& credentials)
{
    return faulty(kAttachFaults, {}, [&] { return terminal_->initialize(path, credentials); });
}

bool ChaosTerminal::login(std::int64_t login, const std::string& password, const std::string& server)
{
    return faulty(kAttachFaults, {}, [&] { return terminal_->login(login, password, server); });
}

// Letting go of the terminal and asking what went wrong always work.
void ChaosTerminal::shutdown() { terminal_->shutdown(); }

// Takes no lock and draws no fault, so asking for the error cannot itself cause a new one. Like
// shutdown, it can run while another thread's call is in progress.
LastError ChaosTerminal::last_error() const { return terminal_->last_error(); }

std::optional<TerminalInfo> ChaosTerminal::terminal_info()
{
    return faulty(kReadFaults, {}, [&] { return terminal_->terminal_info(); });
}

std::optional<AccountInfo> ChaosTerminal::account_info()
{
    return faulty(kReadFaults, {}, [&] { return terminal_->account_info(); });
}

std::optional<std::vector<SymbolInfo>> ChaosTerminal::symbols_get()
{
    return faulty(kReadFaults, {}, [&] { return terminal_->symbols_get(); });
}

std::optional<SymbolInfo> ChaosTerminal::symbol_info(const std::string& symbol)
{
    return faulty(kReadFaults, symbol, [&] { return terminal_->symbol_info(symbol); });
}

std::optional<Tick> ChaosTerminal::symbol_info_tick(const std::string& symbol)
{
    // The only read that can also lose its quote, and the symbol is passed on so that just this
    // one goes without.
    return faulty(kQuoteFaults, symbol, [&] { return terminal_->symbol_info_tick(symbol); });
}

std::optional<std::vector<Rate>> ChaosTerminal::copy_rates_from_pos(const std::string& symbol, Timeframe tf,
                                                                    int start_pos, int count)
{
    return faulty(kReadFaults, symbol, [&] { return terminal_->copy_rates_from_pos(symbol, tf, start_pos, count); });
}

std::optional<std::vector<TradePosition>> ChaosTerminal::positions_get()
{
    return faulty(kReadFaults, {}, [&] { return terminal_->positions_get(); });
}

std::optional<std::vector<TradePosition>> ChaosTerminal::positions_get(const std::string& symbol)
{
    return faulty(kReadFaults, symbol, [&] { return terminal_->positions_get(symbol); });
}

std::optional<std::vector<TradePosition>> ChaosTerminal::positions_get(Ticket ticket)
{
    return faulty(kReadFaults, {}, [&] { return terminal_->positions_get(ticket); });
}

std::optional<std::vector<TradeDeal>> ChaosTerminal::history_deals_get(std::int64_t from, std::int64_t to)
{
    return faulty(kReadFaults, {}, [&] { return terminal_->history_deals_get(from, to); });
}

std::optional<std::vector<TradeDeal>> ChaosTerminal::history_deals_get(Ticket ticket)
{
    return faulty(kReadFaults, {}, [&] { return terminal_->history_deals_get(ticket); });
}

std::optional<OrderResult> ChaosTerminal::order_send(const TradeRequest& request)
{
    // The list is a temporary that lives until the whole expression ends, so the span over it
    // stays valid throughout the call. A request without a symbol passes an empty one, for which
    // order_faults offers no fault tied to a symbol.
    return faulty(order_faults(request), request.symbol.value_or(""), [&] { return terminal_->order_send(request); });
}

}  // namespace velmora::sim
