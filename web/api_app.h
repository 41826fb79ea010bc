// The web application: the route table in its order, the request guard, the
// static assets and the one runner thread. It works on the current engine,
// whose terminal the handlers call.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "bot/runner_thread.h"
#include "web/demo_account.h"
#include "web/http_message.h"
#include "web/program_starter.h"
#include "web/request_guard.h"
#include "web/router.h"
#include "web/terminal_machine.h"

namespace velmora::web {

struct WebContext;

struct ApiSettings {
    std::filesystem::path program_folder;
    std::filesystem::path assets_folder;     // where /assets serves from
    std::filesystem::path templates_folder;  // where the pages' templates are
    GuardSettings guard;
    // The runner's stages for /start; nothing: the program's own (the full scan).
    std::optional<RunnerStages> runner_stages;
    // Where terminal discovery looks and how the terminal is started;
    // nothing: this machine's.
    std::shared_ptr<const TerminalMachine> machine;
    std::shared_ptr<ProgramStarter> starter;
    // The simulated terminal's accounts, offered by the login panel.
    std::vector<DemoAccount> demo_accounts;
};

class ApiApp {
public:
    // Gives the current engine's web settings document the web defaults when
    // it is still empty.
    explicit ApiApp(ApiSettings settings);
    ~ApiApp();  // stops and joins the runner
    ApiApp(const ApiApp&) = delete;
    ApiApp& operator=(const ApiApp&) = delete;

    // The guard's verdict, else the matching route or 404/405, run on the
    // calling thread (the server calls it on a worker thread).
    HttpResponse handle(const HttpRequest& request) const;
    // Whether the request goes to a route that may block for seconds.
    bool slow(const HttpRequest& request) const { return router_.slow(request); }

    const RequestGuard& guard() const { return guard_; }
    void set_port(std::uint16_t port) { guard_.set_port(port); }

    // Clears `running` and waits for the runner thread to end.
    void stop_bot();

private:
    void add_routes();

    ApiSettings settings_;
    RequestGuard guard_;
    std::unique_ptr<RunnerThread> bot_;
    std::unique_ptr<WebContext> context_;
    Router router_;
};

// The assets folder of a program folder: its own "assets" when it has one,
// else the one shipped beside the program.
std::filesystem::path find_assets_folder(const std::filesystem::path& program_folder);

}  // namespace velmora::web
