// The engine context: flags, counters, cooldown maps, locks, the host, the
// attached terminal, the event feed, the log file, the sound worker, the
// analyses' memos and caches, and the parts the layers above define (the
// exchange side's state).
// The program has one Engine; tests make a fresh one per test.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/bot_host.h"
#include "engine/candles.h"
#include "engine/checked_mutex.h"
#include "engine/context_parts.h"
#include "engine/event_feed.h"
#include "engine/guarded.h"
#include "engine/local_time.h"
#include "engine/log_file.h"
#include "engine/market_rest.h"
#include "engine/memo_shelf.h"
#include "engine/missing_models.h"
#include "engine/records.h"
#include "engine/sounds.h"
#include "engine/task_executor.h"
#include "execution/clock.h"
#include "execution/terminal.h"

namespace velmora {

struct ReentryLock {
    Side direction;
    TimePoint until;
    double exit_price = 0;
    double risk = 0;
};

// What the open-position manager remembers about one position between passes.
struct TrailState {
    std::optional<double> initial_volume;  // the volume when the manager first saw the position
    std::set<std::size_t> partials_done;   // partial take-profit levels taken or skipped
    bool breakeven_done = false;
    std::optional<double> last_sl;  // the last stop the manager placed
    bool forced_exit_done = false;
};

struct PerformanceMetrics {
    int total_trades = 0;
    double win_rate = 0;
    double avg_profit = 0;
    double total_profit = 0;
};

struct StrategyStats {
    int trades = 0;
    double total_profit = 0;
};

// Day text ("%Y-%m-%d" in LOCAL_TZ) → symbol → orders sent that day.
using DailyTradeCount = std::map<std::string, std::map<std::string, int>>;

class Engine {
public:
    // Opens the log file in `base_dir` and starts the sound worker.
    Engine(std::shared_ptr<Clock> clock, std::filesystem::path base_dir);
    ~Engine();
    Engine(const Engine&) = delete;

    // Runs `task` on the task pool with this engine as the current one.
    void run_in_background(std::function<void()> task);
    Engine& operator=(const Engine&) = delete;

    const std::shared_ptr<Clock> clock;
    const std::filesystem::path base_dir;  // the program folder
    const LocalZone local_zone;            // LOCAL_TZ's offsets, for local_time.h

    std::atomic<bool> running{false};
    Guarded<std::vector<std::string>> selected_symbols;
    Guarded<std::shared_ptr<BotHost>> app;
    std::atomic<double> base_lot_size{0.01};

    std::mutex daily_trade_lock;
    DailyTradeCount daily_trade_count;  // only under daily_trade_lock

    Guarded<std::map<std::string, TimePoint>> symbol_order_block_until;
    Guarded<std::map<std::string, ReentryLock>> reentry_locks;
    // Held for a whole pass of the open-position manager, so passes never overlap.
    std::mutex manage_positions_lock;
    std::map<mt5::Ticket, TrailState> _trail_state;  // only under manage_positions_lock; never pruned

    MarketRest market_rest;  // symbols whose market is closed
    MissingModels missing_models{base_dir / "models"};  // symbols found without a model file

    std::atomic<bool> initial_scan_phase{false};
    std::atomic<int> scan_progress_percent{0};
    std::atomic<double> initial_scan_start_ts{0};  // seconds since the epoch; 0 = unset
    std::atomic<int> initial_scan_total_seconds{0};
    Guarded<std::string> current_scanning_symbol;
    Guarded<std::string> web_status_text{std::string("Idle")};

    EventFeed recent_logs;
    Guarded<PerformanceMetrics> performance_metrics;
    Guarded<std::map<std::string, StrategyStats>> strategy_performance;
    Guarded<std::set<mt5::Ticket>> logged_deals;
    Guarded<std::set<mt5::Ticket>> far_stop_warned;  // positions told that their stop lies far away
    std::atomic<double> last_deal_time{0};  // seconds since the epoch
    std::mutex deal_journal_lock;           // held around a whole journal pass
    // Held around a save of the state file: saves from different threads would
    // share the temporary file.
    std::mutex state_save_lock;
    // False for a run whose state is thrown away at its end (a replay): the
    // journal then skips saving it to disk after every pass.
    std::atomic<bool> keeps_state{true};

    Guarded<std::vector<std::string>> AVAILABLE_SYMBOLS;
    // The web side's settings document; web hosts share this very object.
    const std::shared_ptr<SettingsDocument> web_advanced_settings;
    Guarded<std::int64_t> web_main_login;
    Guarded<std::string> web_main_server;
    Guarded<std::string> web_main_password;
    Guarded<std::vector<CopyAccount>> web_copy_accounts;
    Guarded<std::map<mt5::Ticket, std::vector<std::pair<std::int64_t, mt5::Ticket>>>> web_copy_tickets_map;

    // Lock order: order_lock first; inside it daily_trade_lock or mt5_lock, never both.
    std::mutex order_lock;
    // Held around every terminal sequence that trades, modifies a position or
    // switches the logged-in account; never taken twice by one thread.
    CheckedMutex mt5_lock;
    // The terminal the mt5:: free functions (engine/mt5.h) talk to on this
    // engine's threads; mt5::attach_terminal fills it.
    Guarded<std::shared_ptr<mt5::Terminal>> terminal;

    LogFile log;
    CandleCache candle_cache;
    // The analyses' memos (signals/analysis_memo.h), the instrument classes and
    // the models loaded for ML Signal.
    MemoShelf memos;
    std::atomic<std::size_t> memo_capacity{MEMO_MIN_CAPACITY};  // answers per memo, for the symbols in use
    std::atomic<double> sound_last_play_ts{0};  // seconds since the epoch of the last accepted sound
    SoundWorker sound_worker{base_dir, log, clock};
    // Joined before anything its tasks use goes away.
    TaskExecutor tasks;
    // Last, so the first to go: a part's own thread (the exchange loop) may use
    // any other member until the part's destructor has joined it.
    ContextParts parts;
};

// The current engine. Throws std::logic_error when none is installed.
Engine& engine();
// Whether an engine is installed: tools that only analyse files run without one.
bool engine_installed();
// The current engine, or null when none is installed.
Engine* installed_engine();

// Installs `e` as the current engine for the life of this object, restoring
// the previous one afterwards: for the whole process, or for the calling
// thread alone (a worker that works for its engine whichever is installed; on
// that thread it comes before the process's).
class ScopedEngine {
public:
    enum class Reach { Process, ThisThread };

    explicit ScopedEngine(Engine& e, Reach reach = Reach::Process);
    ~ScopedEngine();
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;

private:
    Reach reach_;
    Engine* previous_;
};

// The engine's clock.
TimePoint now();
double now_seconds();  // seconds since the epoch, with fractions
void sleep_for(Duration d);
void sleep_seconds(double seconds);

}  // namespace velmora
