// Velmora_enhanced: the trading bot's command-line program.
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/analyze_command.h"
#include "app/folder_lock.h"
#include "app/run_command.h"
#include "app/sim_command.h"

int main(int argc, char** argv)
{
    CLI::App app{"Velmora trading bot"};
    app.require_subcommand(1);
    CLI::App* run = velmora::add_run_command(app);
    CLI::App* sim = velmora::add_sim_command(app);
    CLI::App* analyze = velmora::add_analyze_command(app);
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
