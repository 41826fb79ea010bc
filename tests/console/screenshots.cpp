// Takes the README's pictures of the console from a real run: the login pane,
// the main window once the bot, started on the seeded market, has filled
// orders by itself, and the advanced-settings dialog.
// Usage: console_screenshots OUTPUT_FOLDER (run it under Xvfb or QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "tests/console/seeded_console.h"

namespace {

using namespace velmora;
using namespace std::chrono_literals;

void settle()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void save(QWidget* widget, const std::filesystem::path& file)
{
    settle();
    if (!widget->grab().save(QString::fromStdString(file.string())))
        throw std::runtime_error("cannot write " + file.string());
    std::cout << "Wrote " << file.string() << '\n';
}

// Until the runner has filled orders and each of its positions has its stop.
bool traded(const testing::SeededConsole& c)
{
    if (!c.log_pane().contains(" executed, Ticket: ")) return false;
    const auto positions = c.terminal->positions_get();
    if (!positions || positions->size() < 2) return false;
    for (const auto& p : *positions)
        if (p.sl == 0) return false;
    return true;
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
    try {
        testing::SeededConsole c(60, "shots");
        c.window->show();
        c.fill_login();
        save(c.window.get(), out / "console-login.png");
        if (!c.log_in() || !c.tick({"GBPUSD", "XAUUSD", "BTCUSD"}))
            throw std::runtime_error("the console did not log in");
        c.find<QComboBox>("chartChoice")->setCurrentText("XAUUSD");
        if (!c.click("startButton"))
            throw std::runtime_error("the console did not start");
        if (!testing::SeededConsole::wait_until([&] { return traded(c); }, 240s))
            throw std::runtime_error("the bot filled no orders in time");
        // A few more seconds of the running bot, for the chart and the table to catch up.
        testing::SeededConsole::wait_until([] { return false; }, 3s);
        save(c.window.get(), out / "console-main.png");
        std::cout << "Window width after Start: " << c.window->width() << " px\n";

        c.window->open_advanced_settings();
        settle();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() != "advancedSettingsDialog") continue;
            // The per-symbol tab after "FX Generic" went to its group.
            top->findChild<QTabWidget*>("settingsTabs")->setCurrentIndex(4);
            top->findChild<QComboBox*>("presetChoice")->setCurrentText("FX Generic");
            top->findChild<QCheckBox*>("applyToGroupBox")->setChecked(true);
            top->findChild<QPushButton*>("applyPresetButton")->click();
            save(top, out / "console-advanced-settings.png");
            top->close();
        }
        c.window->shut_down();
    } catch (const std::exception& error) {
        std::cerr << "console_screenshots: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
