// The console as the program builds it, on the market a user meets: the
// simulated terminal of a fresh program folder (its demo accounts), market
// seed 5 from Tuesday 2026-12-15 10:02 UTC on a clock running `speed` times
// faster than real time. Driven through its widgets only; nothing is traded or
// shown on its behalf.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/console_window.h"
#include "engine/engine.h"
#include "execution/clock.h"
#include "engine/mt5.h"
#include "sim/sim_settings.h"
#include "sim/sim_terminal.h"

namespace velmora::testing {

inline constexpr std::int64_t SEEDED_START = 1797328920;  // 2026-12-15 10:02:00 UTC
inline constexpr int SEEDED_MARKET = 5;  // the bot trades within minutes of the start

class SeededConsole {
public:
    explicit SeededConsole(double speed, const std::string& name)
        : folder((std::filesystem::temp_directory_path() /
                  ("velmora-console-" + name + "-" + std::to_string(::getpid())))),
          settings((std::filesystem::remove_all(folder), std::filesystem::create_directories(folder),
                    sim::load_or_create_sim_settings(folder / sim::SIM_SETTINGS_FILE))),
          clock(std::make_shared<ScaledClock>(from_epoch_seconds(SEEDED_START), speed)),
          market(std::make_shared<sim::Market>(sim::instruments_for(settings), SEEDED_MARKET)),
          terminal(std::make_shared<sim::SimTerminal>(clock, market, settings)),
          state(std::make_unique<Engine>(clock, folder)),
          scope(*state)
    {
        mt5::attach_terminal(terminal);
        window = std::make_unique<console::ConsoleWindow>();
        window->set_box_sink(
            [this](console::BoxKind, const QString&, const QString& text) { boxes.push_back(text.toStdString()); });
    }
    ~SeededConsole()
    {
        engine().running = false;
        window.reset();
        state->tasks.wait_until_idle();
        std::filesystem::remove_all(folder);
    }

    template <typename W = QWidget>
    W* find(const char* name) const
    {
        return window->findChild<W*>(name);
    }
    bool click(const char* name)
    {
        auto* button = find<QPushButton>(name);
        if (!button) return false;
        button->click();
        return true;
    }
    // The default demo account, with the password the folder's settings drew.
    void fill_login()
    {
        for (const auto& a : settings.accounts) {
            if (a.login != settings.default_login) continue;
            find<QLineEdit>("loginEdit")->setText(QString::number(a.login));
            find<QLineEdit>("serverEdit")->setText(QString::fromStdString(a.server));
            find<QLineEdit>("passwordEdit")->setText(QString::fromStdString(a.password));
        }
    }
    bool log_in()
    {
        fill_login();
        return click("connectButton") && window->is_logged_in();
    }
    bool tick(const std::vector<std::string>& symbols)
    {
        for (const auto& s : symbols) {
            auto* box = find<QCheckBox>(("symbol_" + s).c_str());
            if (!box) return false;
            box->setChecked(true);
        }
        return true;
    }
    QString log_pane() const
    {
        auto* pane = find<QTextEdit>("logPane");
        return pane ? pane->toPlainText() : QString();
    }
    // Runs the window's events until `done` holds or `limit` of real time has
    // passed; whether it holds.
    static bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::filesystem::path folder;
    sim::SimSettings settings;
    std::shared_ptr<ScaledClock> clock;
    std::shared_ptr<sim::Market> market;
    std::shared_ptr<sim::SimTerminal> terminal;
    std::unique_ptr<Engine> state;
    ScopedEngine scope;
    std::unique_ptr<console::ConsoleWindow> window;
    std::vector<std::string> boxes;
};

}  // namespace velmora::testing
