// The terminal side's main loop: attach to the terminal, then scan the
// selected symbols every half second until `running` is cleared, the account
// record is lost or the drawdown limit is reached.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/bot_host.h"
#include "execution/terminal_types.h"

namespace velmora {

// A drawdown limit as the front ends pass it: a number of percent (10) or text ("10%").
using DrawdownLimit = std::variant<double, std::string>;

inline constexpr int MT5_INIT_MAX_RETRIES = 3;
inline constexpr double MT5_INIT_RETRY_PAUSE = 5.0;  // seconds
inline constexpr double LOT = 0.1;                   // lot when the start-up lot cannot be read
inline constexpr double CYCLE_FALLBACK_LOT = 0.01;   // lot when a cycle's re-read fails
inline constexpr double CYCLE_ERROR_PAUSE = 1.0;     // seconds
inline constexpr int ACCOUNT_INFO_ATTEMPTS = 5;      // reads of the account record before the bot stops
inline constexpr double ACCOUNT_INFO_RETRY_PAUSE = 0.5;  // seconds between them

// True while trading may go on: equity at or above initial balance × (1 − limit).
// An unreadable limit counts as 10 %.
bool check_drawdown(double current_equity, double initial_balance, const DrawdownLimit& drawdown_limit);

// What one symbol's turn hands the per-symbol stage.
struct SymbolTurn {
    const std::string& symbol;
    BotHost& host;
    int trades_per_order;
    const std::string& today;  // the runner's trading day
};

// The stages the runner calls at fixed points of its cycle. An empty stage is
// skipped; scan_runner_stages() (bot/scan/scan_stage.h) holds the ones the program has.
struct RunnerStages {
    std::function<void()> load_state;
    // Before the cycle's error handler, so it must not throw.
    std::function<void(const std::vector<std::string>& symbols)> arbitrage_probe;
    std::function<void(BotHost& host)> journal_pass;
    std::function<void()> manage_open_positions;
    // Every cycle, whether or not positions are managed: a stop for each
    // position of ours that has none.
    std::function<void()> attach_missing_stops;
    // Analysis, admission and the order burst of one symbol; true when the
    // symbol's burst got past its limits and sent its orders.
    std::function<bool(const SymbolTurn& turn)> scan_symbol;
    std::function<bool(mt5::Ticket ticket)> close_position_by_ticket;
};

// Runs on the caller's thread until it stops; never shuts the terminal down.
// The front ends start it through RunnerThread (bot/runner_thread.h).
void run_bot(std::shared_ptr<BotHost> host, const DrawdownLimit& drawdown_limit, int trades_per_order,
             const RunnerStages& stages);

// The lot the host holds: a positive decimal number, or an error text.
std::variant<double, std::string> parse_lot(const LotValue& lot);

}  // namespace velmora
