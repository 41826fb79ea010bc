#include "app/relay_server_command.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/interrupt.h"
#include "web/http_server.h"
#include "web/json_reply.h"
#include "web/relay_hub.h"

namespace velmora {
namespace {

struct RelayServerOptions {
    std::string bind_address = "0.0.0.0";
    std::uint16_t port = 8443;
    std::filesystem::path tls_certificate;
    std::filesystem::path tls_private_key;
    std::filesystem::path agent_tokens;
    std::filesystem::path client_tokens;
    double forward_wait_seconds = 25;
};

RelayServerOptions relay_options;

std::map<std::string, std::string> required_tokens(const std::filesystem::path& file)
{
    auto tokens = web::read_token_file(file);
    if (tokens.empty()) throw std::runtime_error(fmt::format("{}: holds no token", file.string()));
    return tokens;
}

}  // namespace

CLI::App* add_relay_server_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand(
        "relay-server", "Serve the relay hub over TLS under /bot, for bot agents and remote dashboards");
    command->add_option("--bind", relay_options.bind_address, "Address to listen on")->capture_default_str();
    command->add_option("--port", relay_options.port, "Port to listen on (0: any free port)")->capture_default_str();
    command->add_option("--tls-cert", relay_options.tls_certificate, "PEM certificate chain of the server")->required();
    command->add_option("--tls-key", relay_options.tls_private_key, "PEM private key of the certificate")->required();
    command->add_option("--agent-tokens", relay_options.agent_tokens, "JSON file of agent id → token")->required();
    command
        ->add_option("--client-tokens", relay_options.client_tokens,
                     "JSON file of client name → token; forwarded requests need one as a bearer token")
        ->required();
    command
        ->add_option("--forward-wait", relay_options.forward_wait_seconds,
                     "Seconds a forwarded request waits for the agent's reply")
        ->check(CLI::Range(0.1, 300.0))
        ->capture_default_str();
    return command;
}

int run_relay_server_command()
{
    stop_on_interrupt();
    web::RelaySettings relay;
    relay.prefix = "/bot";
    relay.agent_tokens = required_tokens(relay_options.agent_tokens);
    relay.client_tokens = required_tokens(relay_options.client_tokens);
    relay.forward_wait =
        std::chrono::milliseconds(static_cast<std::int64_t>(relay_options.forward_wait_seconds * 1000));
    const auto hub = std::make_shared<web::RelayHub>(relay);

    web::ServerSettings settings;
    settings.bind_address = relay_options.bind_address;
    settings.port = relay_options.port;
    settings.tls_certificate = relay_options.tls_certificate;
    settings.tls_private_key = relay_options.tls_private_key;
    settings.stop_on_signals = true;
    // Everything outside the hub's routes is unknown here.
    const web::RequestHandler not_found = [](const web::HttpRequest&) {
        return web::json_reply(nlohmann::ordered_json{{"error", "not_found"}}, 404);
    };
    std::optional<web::HttpServer> server;
    try {
        server.emplace(settings, not_found, web::LoopRoutes{hub, nullptr});
    } catch (const std::system_error& e) {
        std::cerr << "Cannot serve on " << relay_options.bind_address << ":" << relay_options.port << ": " << e.what()
                  << '\n';
        return 1;
    }
    std::cout << "Relay server on https://" << relay_options.bind_address << ":" << server->port() << "/bot/relay/ ("
              << relay.agent_tokens.size() << " agent(s), " << relay.client_tokens.size() << " client(s))" << std::endl;
    if (!relay.agent_tokens.count("default"))
        std::cout << "Note: no token for the agent \"default\"; forwarded requests go to it and will fail"
                  << std::endl;
    serve_until_interrupted(*server);
    std::cout << "Server stopped" << std::endl;
    return 0;
}

}  // namespace velmora
