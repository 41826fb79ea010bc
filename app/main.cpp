// Velmora_enhanced: the trading bot's command-line program.
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/analyze_command.h"
#include "app/backtest_command.h"
#include "app/console_command.h"
#include "app/exchange_sim_command.h"
#include "app/folder_lock.h"
#include "app/relay_server_command.h"
#include "app/replay_command.h"
#include "app/run_command.h"
#include "app/serve.h"
#include "app/sim_command.h"
#include "app/sweep_command.h"
#include "app/train_command.h"

int main(int argc, char** argv)
{
    CLI::App app{"Velmora trading bot"};
    // With no command the program serves its web API, as the launcher does,
    // on its own port and without opening a browser.
    app.require_subcommand(0, 1);
    velmora::ServeOptions serve_options;
    CLI::App* serve = app.add_subcommand("serve", "Serve the bot's web API and dashboard (the default)");
    serve->add_option("--bind", serve_options.bind_address, "Address to listen on")->capture_default_str();
    serve->add_option("--port", serve_options.port, "Port to listen on (0: any free port)")->capture_default_str();
    CLI::App* run = velmora::add_run_command(app);
    CLI::App* sim = velmora::add_sim_command(app);
    CLI::App* analyze = velmora::add_analyze_command(app);
    CLI::App* relay_server = velmora::add_relay_server_command(app);
    CLI::App* train = velmora::add_train_command(app);
    CLI::App* backtest = velmora::add_backtest_command(app);
    CLI::App* replay = velmora::add_replay_command(app);
    CLI::App* sweep = velmora::add_sweep_command(app);
    CLI::App* exchange_sim = velmora::add_exchange_sim_command(app);
    CLI::App* console = velmora::add_console_command(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "Velmora_enhanced: " << e.what() << '\n';
        return 2;
    }
    try {
        if (run->parsed()) return velmora::run_run_command();
        if (sim->parsed()) return velmora::run_sim_command();
        if (analyze->parsed()) return velmora::run_analyze_command();
        if (relay_server->parsed()) return velmora::run_relay_server_command();
        if (train->parsed()) return velmora::run_train_command();
        if (backtest->parsed()) return velmora::run_backtest_command();
        if (replay->parsed()) return velmora::run_replay_command();
        if (sweep->parsed()) return velmora::run_sweep_command();
        if (exchange_sim->parsed()) return velmora::run_exchange_sim_command();
        if (console->parsed()) return velmora::run_console_command();
        return velmora::serve(serve_options);
    } catch (const velmora::FolderInUse& e) {
        std::cerr << e.what() << '\n';
        return 2;
    } catch (const std::invalid_argument& e) {
        std::cerr << "Velmora_enhanced: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "Velmora_enhanced: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
