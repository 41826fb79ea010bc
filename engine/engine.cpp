#include "engine/engine.h"

#include <stdexcept>
#include <thread>

#include "engine/settings_document.h"
#include "execution/file_replace.h"

namespace velmora {
namespace {

std::atomic<Engine*> current_engine{nullptr};
// Set on pool threads while they run an engine's task, so that a task keeps
// its engine even while that engine is being torn down.
thread_local Engine* task_engine = nullptr;

std::filesystem::path prepared(std::filesystem::path dir)
{
    std::filesystem::create_directories(dir / "models");
    // What a killed process was writing when it died is of no use to anyone.
    remove_stale_temporaries(dir);
    remove_stale_temporaries(dir / "models");
    return dir;
}

}  // namespace

Engine::Engine(std::shared_ptr<Clock> clock, std::filesystem::path base_dir)
    : clock(std::move(clock)),
      base_dir(prepared(std::move(base_dir))),
      web_advanced_settings(std::make_shared<SettingsDocument>()),
      log(this->base_dir / LOG_FILE_NAME)
{
}

Engine::~Engine() = default;

void Engine::run_in_background(std::function<void()> task)
{
    // The task counts as clock work from now until it ends, so that a clock
    // that waits for all work never moves while the task waits in the queue.
    tasks.post([this, task = std::move(task), work = std::make_shared<ClockWork>(*clock)] {
        task_engine = this;
        // On a virtual clock the task starts once the work that posted it
        // waits, at the same moment: what the two do to the account then comes
        // in one order, not in whichever order the threads happen to run.
        clock->wait_for_others();
        try {
            task();
        } catch (...) {
            task_engine = nullptr;
            throw;
        }
        task_engine = nullptr;
    });
}

Engine* installed_engine() { return task_engine ? task_engine : current_engine.load(); }

Engine& engine()
{
    Engine* e = installed_engine();
    if (!e) throw std::logic_error("no engine installed");
    return *e;
}

bool engine_installed() { return installed_engine() != nullptr; }

ScopedEngine::ScopedEngine(Engine& e) : previous_(current_engine.exchange(&e)) {}

ScopedEngine::~ScopedEngine() { current_engine.store(previous_); }

TimePoint now() { return engine().clock->now(); }

double now_seconds()
{
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

void sleep_for(Duration d) { engine().clock->sleep_for(d); }

void sleep_seconds(double seconds)
{
    sleep_for(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace velmora
