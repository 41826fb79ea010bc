#include "app/headless_session.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/mt5.h"
#include "sim/instruments.h"
#include "trading/copy_trading.h"

namespace velmora {

void log_in(mt5::Terminal& terminal, const sim::SimSettings& settings,
            const std::optional<mt5::Credentials>& credentials)
{
    if (terminal.initialize("", credentials)) return;
    const auto error = terminal.last_error();
    const std::int64_t login = credentials ? credentials->login : settings.default_login;
    throw std::invalid_argument(fmt::format("login {} failed: ({}, {})", login, error.code, error.text));
}

void set_main_account(BotHost& host, const sim::SimSettings& settings,
                      const std::optional<mt5::Credentials>& credentials)
{
    const std::int64_t login = credentials ? credentials->login : settings.default_login;
    for (const auto& account : settings.accounts) {
        if (account.login != login) continue;
        host.main_login = account.login;
        host.main_server = account.server;
        host.main_password = credentials ? credentials->password : account.password;
    }
}

void require_known_symbols(const std::vector<std::string>& symbols)
{
    const auto& instruments = sim::default_instruments();
    for (const auto& symbol : symbols)
        if (std::none_of(instruments.begin(), instruments.end(), [&](const auto& spec) { return spec.name == symbol; }))
            throw std::invalid_argument("unknown symbol " + symbol);
}

DrawdownLimit drawdown_limit(const std::string& text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
        // Not a number: the text goes on as a limit written in text.
    }
    return text;
}

void end_headless_run(Engine& state, const BotHost& host, std::shared_ptr<mt5::Terminal> terminal,
                      const std::function<void()>& stop_time, RunnerThread& runner)
{
    stop_time();
    mt5::attach_terminal(std::move(terminal));
    {
        // A fault may have left the terminal detached (a reconnection whose
        // initialize went unanswered); the last journal pass and the report
        // need it attached.
        std::lock_guard lock(state.mt5_lock);
        if (!mt5::terminal_info()) initialize_main_account(host);
    }
    state.running = false;  // the cycle under way runs to its end
    runner.join();
    state.tasks.wait_until_idle();  // the last protective stops land before the report
}

}  // namespace velmora
