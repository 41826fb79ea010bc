// Opening the console's other windows, each a top-level window over the main one.
#include "console/console_window.h"
#include "console/console_windows.h"
#include "console/exchange_panel.h"
#include "console/settings_dialog.h"
#include "engine/engine.h"

namespace velmora::console {
namespace {

template <typename W>
void show_window(W* window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowFlag(Qt::Window);
    window->show();
}

}  // namespace

void ConsoleWindow::open_advanced_settings()
{
    const auto errors = [this](const QString& text) { box(BoxKind::Error, "Error", text); };
    show_window(new SettingsDialog(advanced_settings, symbols_, [this] { save_config(); }, errors, this));
}

void ConsoleWindow::open_copy_trading()
{
    const auto errors = [this](const QString& title, const QString& text) { box(BoxKind::Error, title, text); };
    // The runner and the copy fan-out read the list; it changes only once they are done.
    const auto editable = [this] {
        if (engine().running) return false;
        join_bot_thread();
        engine().tasks.wait_until_idle();
        return true;
    };
    show_window(new CopyTradingWindow(copy_accounts, errors, editable, this));
}

void ConsoleWindow::open_backtest() { show_window(new BacktestWindow(symbols_, this)); }

void ConsoleWindow::open_history() { show_window(new HistoryWindow(this)); }

QWidget* ConsoleWindow::build_exchange_panel()
{
    return new ExchangePanel([this](const QString& text) { box(BoxKind::Error, "Error", text); },
                             [this](const std::string& text) { set_status(text); });
}

}  // namespace velmora::console
