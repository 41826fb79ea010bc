// The steps a headless command takes around the runner on the simulated
// terminal: logging in before the engine exists, naming the main account,
// reading the drawdown limit, and ending the run so that its last journal pass
// and report see one account at one moment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/runner.h"
#include "bot/runner_thread.h"
#include "engine/bot_host.h"
#include "engine/engine.h"
#include "execution/terminal.h"
#include "sim/sim_settings.h"

namespace velmora {

// Straight on the terminal, before the engine it will be attached to exists:
// a failed login leaves no program files behind. Without `credentials`, the
// settings' default account. Throws std::invalid_argument when refused.
void log_in(mt5::Terminal& terminal, const sim::SimSettings& settings,
            const std::optional<mt5::Credentials>& credentials);

// The account the run logged into, so that the order routines can return to
// it after switching accounts.
void set_main_account(BotHost& host, const sim::SimSettings& settings,
                      const std::optional<mt5::Credentials>& credentials);

// Throws std::invalid_argument naming the first symbol the simulated market lacks.
void require_known_symbols(const std::vector<std::string>& symbols);

// "10" is a number of percent, anything else (such as "10%") is passed as text.
DrawdownLimit drawdown_limit(const std::string& text);

// Ends the run: `stop_time` stops the market (and the faults with it), the
// plain terminal is attached again, the cycle under way runs to its end, the
// runner is joined and the last protective stops land.
void end_headless_run(Engine& state, const BotHost& host, std::shared_ptr<mt5::Terminal> terminal,
                      const std::function<void()>& stop_time, RunnerThread& runner);

}  // namespace velmora
