// Takes the README's pictures of the console: the login pane, the main window
// trading on the simulated terminal and the advanced-settings dialog.
// Usage: console_screenshots OUTPUT_FOLDER (run it under Xvfb).
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QLineEdit>
#include <QPushButton>

#include "console/console_window.h"
#include "engine/engine.h"
#include "exchange/exchange_state.h"
#include "execution/mt5.h"
#include "sim/sim_terminal.h"
#include "tests/engine/engine_fixture.h"
#include "trading/order_placement.h"

namespace {

using namespace velmora;

void settle()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void save(QWidget* widget, const std::filesystem::path& file)
{
    settle();
    if (!widget->grab().save(QString::fromStdString(file.string()))) throw std::runtime_error("cannot write " + file.string());
    std::cout << "Wrote " << file.string() << '\n';
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: console_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    QApplication application(argc, argv);
    const std::filesystem::path out = argv[1];
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-shots-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    try {
        auto clock = std::make_shared<ManualClock>(from_epoch_seconds(velmora::testing::ENGINE_T0));
        auto market = std::make_shared<sim::Market>(sim::default_instruments(), 11);
        auto terminal = std::make_shared<sim::SimTerminal>(clock, market, velmora::testing::engine_test_accounts());
        Engine state(clock, folder);
        ScopedEngine scope(state);
        mt5::attach_terminal(terminal);
        exchange::ExchangeState exchange_side;
        exchange::ScopedExchangeState exchange_scope(exchange_side);
        {
            console::ConsoleWindow window;
            window.set_box_sink([](console::BoxKind, const QString&, const QString&) {});
            window.resize(1400, 860);
            window.show();
            window.findChild<QLineEdit*>("loginEdit")->setText("1001");
            window.findChild<QLineEdit*>("serverEdit")->setText("Test-Demo");
            window.findChild<QLineEdit*>("passwordEdit")->setText("alpha-pass");
            save(&window, out / "console-login.png");

            window.connect_account();
            for (const char* s : {"EURUSD", "GBPUSD", "XAUUSD"})
                window.findChild<QCheckBox*>(QString("symbol_") + s)->setChecked(true);
            send_order("EURUSD", Side::Buy, 0.1, std::nullopt, "Manual BUY");
            send_order("GBPUSD", Side::Sell, 0.1, std::nullopt, "Manual SELL");
            send_order("XAUUSD", Side::Buy, 0.05, std::nullopt, "Manual BUY");
            clock->advance(std::chrono::minutes(40));
            window.set_status("Scanning XAUUSD...");
            window.periodic_update();
            window.refresh_account();
            save(&window, out / "console-main.png");

            window.open_advanced_settings();
            settle();
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != "advancedSettingsDialog") continue;
                // The per-symbol tab after "FX Generic" went to its group.
                top->findChild<QTabWidget*>("settingsTabs")->setCurrentIndex(4);
                top->findChild<QComboBox*>("presetChoice")->setCurrentText("FX Generic");
                top->findChild<QCheckBox*>("applyToGroupBox")->setChecked(true);
                top->findChild<QPushButton*>("applyPresetButton")->click();
                save(top, out / "console-advanced-settings.png");
            }
            window.shut_down();
        }
        state.tasks.wait_until_idle();
    } catch (const std::exception& error) {
        std::cerr << "console_screenshots: " << error.what() << '\n';
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
