#include "bot/runner_thread.h"

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/event_feed.h"

namespace velmora {
namespace {

void set_start_fields(Engine& e, const StartParameters& start)
{
    e.selected_symbols.set(start.symbols);
    e.initial_scan_phase = start.initial_scan_seconds.has_value();
    e.scan_progress_percent = 0;
    e.initial_scan_total_seconds = start.initial_scan_seconds.value_or(0);
    e.initial_scan_start_ts = start.initial_scan_seconds ? now_seconds() : 0.0;
    if (start.initial_scan_seconds) e.web_status_text.set("Starting initial scan");
    e.running = true;
}

// The runner's thread: nothing may escape it, or the whole program ends.
void run_guarded(const std::shared_ptr<BotHost>& host, const StartParameters& start, const RunnerStages& stages,
                 const RunnerHooks& hooks)
{
    const auto failed = [&](const std::string& what) {
        log_message(fmt::format("{} {}: {}", ICON_ERROR, hooks.error_label, what));
    };
    try {
        if (!hooks.before || hooks.before()) run_bot(host, start.drawdown_limit, start.trades_per_order, stages);
    } catch (const std::exception& error) {
        failed(error.what());
    } catch (...) {
        failed("unknown error");
    }
    if (hooks.after) hooks.after();
}

}  // namespace

RunnerThread::~RunnerThread() { join(); }

bool RunnerThread::start(std::shared_ptr<BotHost> host, const StartParameters& start, RunnerStages stages,
                         RunnerHooks hooks)
{
    std::lock_guard lock(mutex_);
    if (alive_) return false;
    // A runner that ended by itself is joined here, before its successor starts.
    if (thread_.joinable()) thread_.join();
    Engine& e = engine();
    set_start_fields(e, start);
    alive_ = true;
    thread_ = std::thread([this, &e, host = std::move(host), start, stages = std::move(stages),
                           hooks = std::move(hooks)] {
        // The runner works for the engine it was started under, whichever is installed later.
        const ScopedEngine working_for(e, ScopedEngine::Reach::ThisThread);
        run_guarded(host, start, stages, hooks);
        std::lock_guard done(mutex_);
        alive_ = false;
    });
    return true;
}

bool RunnerThread::alive() const
{
    std::lock_guard lock(mutex_);
    return alive_;
}

void RunnerThread::join()
{
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(thread_);
    }
    if (finished.joinable()) finished.join();
}

}  // namespace velmora
