// The engine fixture with the web application on top: a fresh engine, a
// temporary program folder and the simulated terminal, with every request
// made through client() over a real loopback socket to the HTTP server on an
// ephemeral port. The runner /start launches stops at a gate at the
// top of each cycle while the test holds it, so a test can look at /state
// between cycles; its per-symbol scan is a stand-in that, once the initial
// scan is over, opens one buy per symbol.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "bot/scan/scan_stage.h"
#include "engine/engine.h"
#include "engine/mt5.h"
#include "tests/engine/engine_fixture.h"
#include "tests/web/api_client.h"
#include "tests/web/fake_machine.h"
#include "trading/order_placement.h"
#include "web/account_login.h"
#include "web/api_app.h"
#include "web/http_server.h"

namespace velmora::testing {

// The close and order sounds are queued for real; SDL's silent driver plays them unheard.
[[maybe_unused]] inline const bool web_tests_silent_audio = (::setenv("SDL_AUDIODRIVER", "dummy", 1), true);

// Holds the runner at the top of each cycle until the test lets it through.
class CycleGate {
public:
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Lets every cycle through from now on.
    void open()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void allow(int cycles = 1)
    {
        std::lock_guard lock(mutex_);
        allowed_ += cycles;
        changed_.notify_all();
    }
    // True once the runner has come to the gate `n` times in all.
    bool wait_arrivals(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= n; });
    }
    // The runner's side.
    void arrive()
    {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_ || passed_ < allowed_; });
        ++passed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int arrived_ = 0;
    int passed_ = 0;
    int allowed_ = 0;
};

class WebTest : public EngineTest {
protected:
    WebTest()
        : app(settings()),
          server_(server_settings(), [this](const web::HttpRequest& request) { return app.handle(request); }),
          client_((app.set_port(server_.port()), server_.port())),
          serving_([this] { server_.run(); })
    {
        // The user has logged into the terminal's account, as a /connect that
        // succeeded leaves it; tests of logging in begin with their own /connect.
        web::remember_login({1001, "Test-Demo", "alpha-pass"});
    }
    ~WebTest() override
    {
        gate.open();
        server_.stop();
        serving_.join();
        app.stop_bot();
    }

    const ApiClient& client() const { return client_; }

    // Stops the runner and waits until its thread has ended.
    void end_runner()
    {
        client().post("/stop");
        gate.open();
        app.stop_bot();
    }

    CycleGate gate;
    // The machine terminal discovery sees (an empty environment, no terminal
    // program) and the starter that records launches instead of making them.
    std::shared_ptr<FakeMachine> machine = std::make_shared<FakeMachine>(folder / "machine");
    std::shared_ptr<RecordingStarter> starter = std::make_shared<RecordingStarter>();

private:
    web::ApiSettings settings()
    {
        web::ApiSettings s;
        s.program_folder = folder;
        s.assets_folder = folder / "assets";
        s.templates_folder = folder / "templates";
        RunnerStages stages = scan_runner_stages();
        stages.arbitrage_probe = [this](const std::vector<std::string>&) { gate.arrive(); };
        stages.scan_symbol = [](const SymbolTurn& turn) {
            if (engine().initial_scan_phase) return false;
            const auto open = mt5::positions_get(turn.symbol);
            if (open && open->empty()) send_order(turn.symbol, Side::Buy, engine().base_lot_size, std::nullopt);
            return true;
        };
        s.runner_stages = std::move(stages);
        s.machine = machine;
        s.starter = starter;
        return s;
    }

    static web::ServerSettings server_settings()
    {
        web::ServerSettings s;
        s.port = 0;
        s.worker_threads = 4;
        return s;
    }

protected:
    web::ApiApp app;

private:
    web::HttpServer server_;
    ApiClient client_;
    std::thread serving_;
};

}  // namespace velmora::testing
