#include "app/serve.h"

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "app/browser_opener.h"
#include "app/interrupt.h"
#include "app/program_folder.h"
#include "app/served_app.h"
#include "app/startup_error.h"
#include "web/http_server.h"
#include "web/relay_agent.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr auto BROWSER_DELAY = 1500ms;

// The application, or nothing when it cannot be built (the reason is recorded).
// What it has to say goes to `notes`, printed below the server's address.
std::unique_ptr<ServedApp> build_application(std::ostream& notes)
{
    try {
        return std::make_unique<ServedApp>(program_folder(), served_market_from_environment(), notes);
    } catch (const std::exception& e) {
        notes << record_startup_error("Creating the web application failed", e.what()) << '\n';
        notes << "WARNING: api_app not defined. Creating dummy app.\n";
        return nullptr;
    }
}

}  // namespace

int serve(const ServeOptions& options)
{
    stop_on_interrupt();  // before the application's set-up, which can take a while
    std::ostringstream notes;
    std::unique_ptr<ServedApp> app = build_application(notes);
    web::RequestHandler handler = app ? web::RequestHandler([api = &app->api()](const web::HttpRequest& request) {
        return api->handle(request);
    })
                                      : web::RequestHandler(dummy_app_reply);
    web::ServerSettings settings;
    settings.bind_address = options.bind_address;
    settings.port = options.port;
    settings.stop_on_signals = true;
    if (app) settings.slow_request = [api = &app->api()](const web::HttpRequest& request) { return api->slow(request); };
    std::optional<web::HttpServer> server;
    try {
        server.emplace(settings, handler, app ? app->loop_routes() : web::LoopRoutes{});
    } catch (const std::system_error& e) {
        std::cerr << "Cannot serve on " << options.bind_address << ":" << options.port << ": " << e.what() << '\n';
        return 1;
    }
    if (app) app->api().set_port(server->port());
    const std::string url = "http://" + options.bind_address + ":" + std::to_string(server->port()) + "/";
    std::cout << "Serving on " << url << std::endl;
    std::cout << notes.str() << std::flush;
    if (app)
        engine().recent_logs.set_listener([](const std::string& line) { std::cout << line << std::endl; });
    std::optional<web::RelayAgent> agent;
    if (options.relay) {
        try {
            agent.emplace(web::relay_agent_settings_from_environment(server->port()));
            std::cout << "Relay agent started" << std::endl;
        } catch (const std::invalid_argument& e) {
            std::cout << "Relay agent not started: " << e.what() << std::endl;
        }
    }

    {
        std::optional<BrowserOpener> opener;
        if (options.open_browser) opener.emplace("http://127.0.0.1:" + std::to_string(server->port()) + "/", BROWSER_DELAY);
        serve_until_interrupted(*server);
    }
    agent.reset();  // its local requests would find no server now
    if (app) {
        app->shutdown();
        engine().recent_logs.set_listener(nullptr);
    }
    std::cout << "Server stopped" << std::endl;
    return 0;
}

}  // namespace velmora
