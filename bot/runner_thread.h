// Starting the bot: every front end (the web start, the run and replay
// commands, the desktop console) reads its own input into StartParameters and
// hands it here with the host and the stages; this sets the engine's start
// fields and runs the runner on the one runner thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bot/runner.h"

namespace velmora {

struct StartParameters {
    std::vector<std::string> symbols;
    DrawdownLimit drawdown_limit = 10.0;
    int trades_per_order = 1;
    // The web start's initial-scan phase, its length in seconds; none: the
    // runner may send orders from its first cycle.
    std::optional<int> initial_scan_seconds;
};

// Work of a front end on the runner's thread around the runner.
struct RunnerHooks {
    // Before the runner (the console's warm-up); false: the runner does not start.
    std::function<bool()> before;
    // After the runner, also when it failed or did not start.
    std::function<void()> after;
    // The event line of an error escaping the runner: "{ICON_ERROR} {error_label}: {e}".
    std::string error_label = "Bot thread error";
};

class RunnerThread {
public:
    RunnerThread() = default;
    ~RunnerThread();  // joins; the caller has cleared `running` first
    RunnerThread(const RunnerThread&) = delete;
    RunnerThread& operator=(const RunnerThread&) = delete;

    // Sets `running`, the selection and the initial-scan fields, and starts the runner with `stages` on a new thread.
    // False, changing nothing, while a runner (also one finishing its last
    // cycle after a stop) is alive.
    bool start(std::shared_ptr<BotHost> host, const StartParameters& start, RunnerStages stages,
               RunnerHooks hooks = {});
    bool alive() const;
    // Waits for the runner to end (clear `running` first).
    void join();

private:
    mutable std::mutex mutex_;
    std::thread thread_;
    bool alive_ = false;
};

}  // namespace velmora
