#include "app/served_app.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "app/simulated_machine.h"
#include "app/start_time.h"
#include "app/terminal_choice.h"
#include "engine/mt5.h"
#include "exchange/exchange_state.h"
#include "web/page_routes.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path& created(const fs::path& folder)
{
    fs::create_directories(folder);
    return folder;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

ServedMarket served_market_from_environment()
{
    ServedMarket market;
    market.start = std::chrono::system_clock::now();
    if (const auto seed = environment("VELMORA_SEED"); !seed.empty()) {
        std::size_t used = 0;
        try {
            market.seed = std::stoull(seed, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != seed.size() || seed[0] == '-')
            throw std::invalid_argument("VELMORA_SEED must be a whole number, not \"" + seed + "\"");
    }
    if (const auto speed = environment("VELMORA_SPEED"); !speed.empty()) {
        std::size_t used = 0;
        try {
            market.speed = std::stod(speed, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != speed.size() || !(market.speed > 0) || !std::isfinite(market.speed))
            throw std::invalid_argument("VELMORA_SPEED must be a positive number, not \"" + speed + "\"");
    }
    if (const auto start = environment("VELMORA_START"); !start.empty())
        try {
            market.start = from_epoch_seconds(parse_start_time(start));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string("VELMORA_START: ") + e.what());
        }
    market.paper_exchange = paper_exchange_requested();
    return market;
}

ServedApp::ServedApp(const fs::path& folder, const ServedMarket& market, std::ostream& notes)
    : folder_(folder),
      lock_(created(folder)),
      paper_(open_paper_terminal(folder, market.seed, market.speed, market.start, notes)),
      engine_(paper_.clock, folder),
      scope_(engine_)
{
    // VELMORA_TERMINAL may name the user's terminal behind its gateway instead.
    mt5::attach_terminal(terminal_from_environment(paper_.terminal));
    if (market.paper_exchange) {
        try {
            paper_exchange_.emplace(folder, market.seed, paper_.clock, notes);
        } catch (const std::exception& e) {
            notes << "Paper exchange not started: " << e.what() << '\n';
        }
    }
    web::ApiSettings settings;
    settings.program_folder = folder;
    settings.assets_folder = web::find_assets_folder(folder);
    settings.templates_folder = web::find_shipped_folder(folder, "templates");
    settings.guard = web::guard_settings_from_environment();
    settings.machine = simulated_machine(paper_.settings.terminal_path);
    for (const auto& a : paper_.settings.accounts)
        settings.demo_accounts.push_back({a.login, a.server, a.password, a.login == paper_.settings.default_login});
    api_ = std::make_unique<web::ApiApp>(settings);
    relay_ = std::make_shared<web::RelayHub>(web::relay_settings_from_environment());
}

ServedApp::~ServedApp() { shutdown(); }

void ServedApp::shutdown()
{
    if (api_) api_->stop_bot();
    exchange::ExchangeState& exchange_side = exchange::exchange_state();
    exchange_side.binance_loop.stop();
    exchange_side.binance_loop.join();
    engine_.tasks.wait_until_idle();
}

}  // namespace velmora
