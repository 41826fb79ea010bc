// The bot behind its web API: the program folder and its lock, the paper
// terminal, the engine with that terminal attached, the paper exchange when
// asked for (the engine holds the exchange side's state), and the web application.
// Built whole or not at all: the constructor throws when any part fails (a
// paper exchange that cannot start is only said in the notes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include "app/folder_lock.h"
#include "app/paper_exchange.h"
#include "app/paper_terminal.h"
#include "engine/engine.h"
#include "web/api_app.h"
#include "web/http_server.h"
#include "web/relay_hub.h"

namespace velmora {

// The market a served bot trades on, with the meaning `run` gives its options:
// VELMORA_SEED (default 1), VELMORA_SPEED (times real time, default 1) and
// VELMORA_START ("YYYY-MM-DD HH:MM:SS" UTC, default now); and whether the
// exchange side trades on a paper exchange (VELMORA_PAPER_EXCHANGE=1).
struct ServedMarket {
    std::uint64_t seed = 1;
    double speed = 1;
    TimePoint start;
    bool paper_exchange = false;
};
// Throws std::invalid_argument naming the variable whose value does not read.
ServedMarket served_market_from_environment();

class ServedApp {
public:
    // Lines about stored accounts overruling the market go to `notes`.
    ServedApp(const std::filesystem::path& folder, const ServedMarket& market, std::ostream& notes);
    ~ServedApp();

    web::ApiApp& api() { return *api_; }
    // The paper terminal's clock, which the engine runs on.
    std::shared_ptr<Clock> clock() const { return paper_.clock; }
    // The relay hub's routes, answered on the server's loop.
    web::LoopRoutes loop_routes() const { return {relay_, &api_->guard()}; }
    // Stops the runner and the exchange's loop and waits for them and for the
    // tasks they left, before the engine goes.
    void shutdown();

private:
    std::filesystem::path folder_;
    FolderLock lock_;
    PaperTerminal paper_;
    Engine engine_;
    ScopedEngine scope_;
    // Started before the engine's exchange state is first asked for, which
    // reads where the test network is; shutdown() joins the exchange loop
    // before it goes.
    std::optional<PaperExchange> paper_exchange_;
    std::unique_ptr<web::ApiApp> api_;
    std::shared_ptr<web::RelayHub> relay_;
};

}  // namespace velmora
