#include "app/exchange_sim_command.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <optional>
#include <system_error>

#include "app/folder_lock.h"
#include "app/interrupt.h"
#include "app/paper_exchange.h"
#include "app/program_folder.h"
#include "sim/exchange_settings.h"

namespace velmora {
namespace {

struct ExchangeSimOptions {
    std::uint16_t port = 8090;
    std::uint64_t seed = 1;
    double speed = 1;
};

ExchangeSimOptions exchange_sim_options;

}  // namespace

CLI::App* add_exchange_sim_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "exchange-sim", "Serve the loopback exchange on 127.0.0.1: the exchange's spot API on a simulated market");
    command->add_option("--port", exchange_sim_options.port, "Port to listen on (0: any free port)")
        ->capture_default_str();
    command->add_option("--seed", exchange_sim_options.seed, "Seed of the simulated market")->capture_default_str();
    command->add_option("--speed", exchange_sim_options.speed, "How many times faster than real time the market moves")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    return command;
}

int run_exchange_sim_command()
{
    stop_on_interrupt();  // before the exchange's files are opened
    const auto folder = program_folder();
    std::filesystem::create_directories(folder);
    const FolderLock lock(folder);
    const auto clock = std::make_shared<ScaledClock>(loopback_exchange_start(folder), exchange_sim_options.speed);
    const auto exchange = open_loopback_exchange(folder, exchange_sim_options.seed, clock, std::cout);

    web::ServerSettings settings;
    settings.port = exchange_sim_options.port;
    settings.stop_on_signals = true;
    std::optional<web::HttpServer> server;
    try {
        server.emplace(settings, loopback_exchange_handler(exchange));
    } catch (const std::system_error& e) {
        std::cerr << "Cannot serve on 127.0.0.1:" << exchange_sim_options.port << ": " << e.what() << '\n';
        return 1;
    }
    std::cout << "Loopback exchange on http://127.0.0.1:" << server->port() << "/api/v3/ (accounts in "
              << (folder / sim::EXCHANGE_SETTINGS_FILE).string() << ")" << std::endl;
    serve_until_interrupted(*server);
    std::cout << "Exchange stopped" << std::endl;
    return 0;
}

}  // namespace velmora
