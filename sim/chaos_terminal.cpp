#include "sim/chaos_terminal.h"

#include <type_traits>
#include <vector>

#include <fmt/format.h>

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

std::uint64_t ChaosTerminal::next_sequence(std::int64_t moment, std::string_view operation, const std::string& symbol,
                                           Counted counted)
{
    CallerCounts& caller = callers_[counted == Counted::PerCaller ? std::this_thread::get_id() : std::thread::id()];
    if (caller.moment != moment) {
        caller.moment = moment;
        caller.calls.clear();
    }
    return caller.calls[{std::string(operation), symbol}]++;
}

bool ChaosTerminal::link_up(std::int64_t moment)
{
    if (moment > link_moment_) {
        // What the threads left at the last moment now holds for all; a
        // disconnect there outweighs another thread's reconnection.
        bool down = false;
        bool up = false;
        for (const auto& [thread, link] : link_at_moment_) (link ? up : down) = true;
        if (down || up) settled_up_ = !down;
        link_at_moment_.clear();
        link_moment_ = moment;
    }
    const auto own = link_at_moment_.find(std::this_thread::get_id());
    return own != link_at_moment_.end() ? own->second : settled_up_;
}

void ChaosTerminal::set_link(std::int64_t moment, bool up)
{
    link_up(moment);
    link_at_moment_[std::this_thread::get_id()] = up;
}

template <class Call>
auto ChaosTerminal::faulty(std::string_view operation, std::span<const ChaosFault> fitting, const std::string& symbol,
                           Call call, Counted counted)
{
    std::lock_guard lock(call_mutex_);
    const std::int64_t moment = terminal_->clock().now().time_since_epoch().count();
    if (terminal_->connections() != connections_seen_) {
        settled_up_ = true;
        link_at_moment_.clear();
    }
    const auto fault = faults_->draw({moment, operation, symbol, next_sequence(moment, operation, symbol, counted)}, fitting);
    if (fault == Disconnect) set_link(moment, false);
    const bool down = !link_up(moment);
    if (down) terminal_->set_connected(false);
    if (fault == NoAnswer) terminal_->inject(Fault::NoAnswer);
    if (fault == Requote) terminal_->inject(Fault::Requote);
    if (fault == InvalidStops) terminal_->inject(Fault::InvalidStops);
    if (fault == MarketClosed) terminal_->set_market_closed(symbol, true);
    if (fault == NoTick) terminal_->set_no_tick(symbol, true);
    auto result = call();
    // A fault its call never reached (refused earlier for another reason) is
    // dropped: left waiting, it would meet whichever thread called next.
    terminal_->clear_pending_faults();
    if (fault == MarketClosed) terminal_->set_market_closed(symbol, false);
    if (fault == NoTick) terminal_->set_no_tick(symbol, false);
    // Calls of the other threads find the server as their own view has it.
    if (down) terminal_->set_connected(true);
    connections_seen_ = terminal_->connections();
    if constexpr (std::is_same_v<decltype(result), bool>) {
        if (result) set_link(moment, true);  // a successful initialize or login reconnects
    }
    return result;
}

bool ChaosTerminal::initialize(const std::string& path, const std::optional<Credentials>& credentials)
{
    return faulty("initialize", kAttachFaults, {}, [&] { return terminal_->initialize(path, credentials); });
}

bool ChaosTerminal::login(std::int64_t login, const std::string& password, const std::string& server)
{
    return faulty("login", kAttachFaults, {}, [&] { return terminal_->login(login, password, server); });
}

// Letting go of the terminal and asking what went wrong always work.
void ChaosTerminal::shutdown() { terminal_->shutdown(); }

// Takes no lock and draws no fault, so asking for the error cannot itself cause a new one. Like
// shutdown, it can run while another thread's call is in progress.
LastError ChaosTerminal::last_error() const { return terminal_->last_error(); }

std::optional<TerminalInfo> ChaosTerminal::terminal_info()
{
    return faulty("terminal_info", kReadFaults, {}, [&] { return terminal_->terminal_info(); });
}

std::optional<AccountInfo> ChaosTerminal::account_info()
{
    return faulty("account_info", kReadFaults, {}, [&] { return terminal_->account_info(); });
}

std::optional<std::vector<SymbolInfo>> ChaosTerminal::symbols_get()
{
    return faulty("symbols_get", kReadFaults, {}, [&] { return terminal_->symbols_get(); });
}

std::optional<SymbolInfo> ChaosTerminal::symbol_info(const std::string& symbol)
{
    return faulty("symbol_info", kReadFaults, symbol, [&] { return terminal_->symbol_info(symbol); });
}

std::optional<Tick> ChaosTerminal::symbol_info_tick(const std::string& symbol)
{
    return faulty("symbol_info_tick", kQuoteFaults, symbol, [&] { return terminal_->symbol_info_tick(symbol); });
}

std::optional<std::vector<Rate>> ChaosTerminal::copy_rates_from_pos(const std::string& symbol, Timeframe tf,
                                                                    int start_pos, int count)
{
    // Bars are kept by the candle cache for every thread, and which thread
    // fetches them is a matter of timing: the request is told apart by what
    // it asks for, counted over all callers.
    const std::string request = fmt::format("copy_rates_from_pos {} {} {}", static_cast<int>(tf), start_pos, count);
    return faulty(request, kReadFaults, symbol,
                  [&] { return terminal_->copy_rates_from_pos(symbol, tf, start_pos, count); }, Counted::OverAllCallers);
}

std::optional<std::vector<TradePosition>> ChaosTerminal::positions_get()
{
    return faulty("positions_get", kReadFaults, {}, [&] { return terminal_->positions_get(); });
}

std::optional<std::vector<TradePosition>> ChaosTerminal::positions_get(const std::string& symbol)
{
    return faulty("positions_get(symbol)", kReadFaults, symbol, [&] { return terminal_->positions_get(symbol); });
}

std::optional<std::vector<TradePosition>> ChaosTerminal::positions_get(Ticket ticket)
{
    return faulty("positions_get(ticket)", kReadFaults, {}, [&] { return terminal_->positions_get(ticket); });
}

std::optional<std::vector<TradeDeal>> ChaosTerminal::history_deals_get(std::int64_t from, std::int64_t to)
{
    return faulty("history_deals_get", kReadFaults, {}, [&] { return terminal_->history_deals_get(from, to); });
}

std::optional<std::vector<TradeDeal>> ChaosTerminal::history_deals_get(Ticket ticket)
{
    return faulty("history_deals_get(ticket)", kReadFaults, {}, [&] { return terminal_->history_deals_get(ticket); });
}

std::optional<OrderResult> ChaosTerminal::order_send(const TradeRequest& request)
{
    return faulty("order_send", order_faults(request), request.symbol.value_or(""),
                  [&] { return terminal_->order_send(request); });
}

}  // namespace velmora::sim
