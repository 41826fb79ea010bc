#include "exchange/loop_control.h"

#include <cctype>
#include <exception>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/engine.h"
#include "engine/event_feed.h"
#include "engine/local_time.h"
#include "engine/number_text.h"
#include "engine/text_case.h"
#include "exchange/auto_trading_loop.h"

namespace velmora::exchange {
namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// One turn of the loop's thread, working for the engine `e` whose exchange
// state is `state`. An error that escapes the sweep (the symbols' own are
// caught there) ends the loop, and the flag says so.
void loop_turn(Engine& e, ExchangeState& state, const StrategyTable& table)
{
    const ScopedEngine working_for(e, ScopedEngine::Reach::ThisThread);
    try {
        binance_loop_turn(table);
    } catch (const std::exception& e) {
        state.binance_web_running = false;
        state.log(fmt::format("{} Exchange loop stopped by an unexpected error: {}", ICON_ERROR, e.what()));
    } catch (...) {
        state.binance_web_running = false;
        state.log(fmt::format("{} Exchange loop stopped by an unexpected error", ICON_ERROR));
    }
}

}  // namespace

std::vector<std::string> split_symbol_text(std::string_view text)
{
    std::vector<std::string> out;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = trimmed(text.substr(0, comma));
        if (!item.empty()) out.push_back(upper_text(std::string(item)));
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

void binance_start(const std::vector<std::string>& symbols, double qty)
{
    Engine& e = engine();
    ExchangeState& state = exchange_state();
    if (!symbols.empty()) state.binance_symbols.set(symbols);
    const std::vector<std::string> swept = state.binance_symbols.get();
    state.binance_web_qty = qty == 0 ? DEFAULT_WEB_QTY : qty;
    state.binance_scan_progress = 0;
    state.binance_scan_detail.set({});
    state.binance_cooldowns.with([&](auto& cooldowns) {
        for (const std::string& s : swept) cooldowns.erase(s);
    });
    const std::string listed = fmt::format("{}", fmt::join(swept, ","));
    state.log(fmt::format("{} Cooldown reset for symbols: {}", ICON_INFO, listed));
    state.log(fmt::format("{} Bot started for symbols: {}", ICON_INFO, listed));
    state.log(fmt::format("{} Current session: {}", ICON_INFO, get_current_session()));
    state.log(
        fmt::format("{} START scan symbols={} qty={}", ICON_INFO, listed, amount_text(state.binance_web_qty)));
    // The loop holds its table: the engine's parts may go before the one that joins it.
    state.binance_loop.start([&e, &state, table = shared_pullback_strategies()] { loop_turn(e, state, *table); },
                             e.clock);
}

void binance_stop()
{
    ExchangeState& state = exchange_state();
    state.binance_loop.stop();
    state.log("STOP scan");
}

BinanceScanStatus binance_scan_status()
{
    ExchangeState& state = exchange_state();
    return {state.binance_web_running, state.binance_scan_progress, state.binance_scan_detail.get()};
}

}  // namespace velmora::exchange
