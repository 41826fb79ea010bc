// The simulated terminal in chaos mode: every call goes through to the
// simulated terminal, and a fault source may first make that call go wrong
// with a fault that fits it. Every fault but a disconnect holds for the one
// call it was drawn for; a disconnect lasts until the next initialize or
// login, as the terminal's own faults do.
//
// Threads that work at one moment of a virtual clock reach the terminal in an
// order that timing decides. So that the same run meets the same faults, a
// fault is drawn from the call and the caller's own count of like calls at
// that moment, and a disconnect or a reconnection by one thread reaches the
// other threads from the next moment on; at its own moment only the thread
// that met it sees it. A connection made on the simulated terminal itself,
// past the chaos, ends a disconnect for every thread at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "execution/terminal.h"
#include "sim/fault_source.h"
#include "sim/sim_terminal.h"

namespace velmora::sim {

class ChaosTerminal final : public mt5::Terminal {
public:
    ChaosTerminal(std::shared_ptr<SimTerminal> terminal, std::shared_ptr<FaultSource> faults);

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
    // Whose like calls a call's sequence number counts: its own thread's, or
    // every thread's for a call whose answer all threads share.
    enum class Counted { PerCaller, OverAllCallers };

    template <class Call>
    auto faulty(std::string_view operation, std::span<const ChaosFault> fitting, const std::string& symbol, Call call,
                Counted counted = Counted::PerCaller);

    // The count of calls like this one at `moment` before it.
    std::uint64_t next_sequence(std::int64_t moment, std::string_view operation, const std::string& symbol,
                                Counted counted);
    // Whether the trade server is there for the calling thread at `moment`.
    bool link_up(std::int64_t moment);
    void set_link(std::int64_t moment, bool up);

    std::shared_ptr<SimTerminal> terminal_;
    std::shared_ptr<FaultSource> faults_;
    // Held from the injection to the end of the call, so that a fault meets
    // the call it was drawn for and no other thread's; guards what follows.
    std::mutex call_mutex_;

    struct CallerCounts {
        std::int64_t moment = 0;
        std::map<std::pair<std::string, std::string>, std::uint64_t> calls;  // (operation, symbol)
    };
    std::map<std::thread::id, CallerCounts> callers_;

    // The trade server link: as settled before `link_moment_`, and as each
    // thread left it at that moment.
    bool settled_up_ = true;
    std::int64_t link_moment_ = 0;
    std::map<std::thread::id, bool> link_at_moment_;
    // The terminal's count of connections after the last call through here: a
    // connection made past the chaos (a test's own initialize) ends a disconnect.
    std::uint64_t connections_seen_ = 0;
};

}  // namespace velmora::sim
