#include "engine/engine.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/settings_document.h"
#include "execution/file_replace.h"

namespace velmora {
namespace {

std::atomic<Engine*> current_engine{nullptr};
// Set on a thread that works for one engine (a pool thread running that
// engine's task, the exchange loop), so that it keeps its engine even while
// another is installed or its own is being torn down.
thread_local Engine* thread_engine = nullptr;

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
        const ScopedEngine working_for(*this, ScopedEngine::Reach::ThisThread);
        // On a virtual clock the task starts once the work that posted it
        // waits, at the same moment: what the two do to the account then comes
        // in one order, not in whichever order the threads happen to run.
        clock->wait_for_others();
        task();
    });
}

Engine* installed_engine() { return thread_engine ? thread_engine : current_engine.load(); }

Engine& engine()
{
    Engine* e = installed_engine();
    if (!e) throw std::logic_error("no engine installed");
    return *e;
}

bool engine_installed() { return installed_engine() != nullptr; }

ScopedEngine::ScopedEngine(Engine& e, Reach reach)
    : reach_(reach),
      previous_(reach == Reach::Process ? current_engine.exchange(&e) : std::exchange(thread_engine, &e))
{
}

ScopedEngine::~ScopedEngine()
{
    if (reach_ == Reach::Process)
        current_engine.store(previous_);
    else
        thread_engine = previous_;
}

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
