// Velmora_console: the bot in its desktop window, on the simulated terminal of
// the program folder. `Velmora_enhanced console` starts this program, so that
// the command-line program itself never maps the display libraries.
#include <filesystem>
#include <iostream>
#include <optional>

#include <QApplication>
#include <QTimer>

#include "app/folder_lock.h"
#include "app/interrupt.h"
#include "app/paper_exchange.h"
#include "app/paper_terminal.h"
#include "app/program_folder.h"
#include "app/served_app.h"
#include "app/terminal_choice.h"
#include "console/console_window.h"
#include "engine/engine.h"
#include "engine/mt5.h"

namespace {

int run_console(int& argc, char** argv)
{
    using namespace velmora;
    // Ctrl+C and SIGTERM close the window as its close button does: the bot
    // stops, the terminal connection closes and the state is saved.
    stop_on_interrupt();
    const std::filesystem::path folder = program_folder();
    std::filesystem::create_directories(folder);
    FolderLock lock(folder);
    const ServedMarket market = served_market_from_environment();
    PaperTerminal paper = open_paper_terminal(folder, market.seed, market.speed, market.start, std::cout);
    // Started before the engine's exchange state, made at its first use, reads
    // where the test network is.
    std::optional<PaperExchange> paper_exchange;
    if (paper_exchange_requested()) paper_exchange.emplace(folder, market.seed, paper.clock, std::cout);
    Engine state(paper.clock, folder);
    ScopedEngine scope(state);
    mt5::attach_terminal(terminal_from_environment(paper.terminal));  // VELMORA_TERMINAL: the user's own

    QApplication application(argc, argv);
    int status = 0;
    {
        console::ConsoleWindow window;
        window.show();
        QTimer interrupts;
        QObject::connect(&interrupts, &QTimer::timeout, &window, [&window] {
            if (interrupt_requested()) window.close();
        });
        interrupts.start(200);
        status = QApplication::exec();
        window.shut_down();
    }
    state.tasks.wait_until_idle();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run_console(argc, argv);
    } catch (const velmora::FolderInUse& e) {
        std::cerr << e.what() << '\n';
        return 2;
    } catch (const std::invalid_argument& e) {
        std::cerr << "Velmora_console: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "Velmora_console: " << e.what() << '\n';
        return 1;
    }
}
