#include "bot/runner.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "bot/journal/deal_journal.h"
#include "engine/engine.h"
#include "engine/instrument_utils.h"
#include "engine/local_time.h"
#include "engine/tunables.h"
#include "engine/mt5.h"
#include "trading/copy_trading.h"

namespace velmora {
namespace {

// A number in the loose form settings files use: surrounding blanks allowed,
// the whole text consumed, and a finite value.
std::optional<double> read_number(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\n\r");
    const std::string trimmed = text.substr(first, last - first + 1);
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(trimmed, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != trimmed.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string describe(const DrawdownLimit& limit)
{
    return std::visit([](const auto& v) { return fmt::format("{}", v); }, limit);
}

std::string join(const std::vector<std::string>& names)
{
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string today_text() { return format_local(now(), "%Y-%m-%d"); }

bool attach_terminal()
{
    for (int attempt = 1; attempt <= MT5_INIT_MAX_RETRIES; ++attempt) {
        if (mt5::initialize()) {
            log_message(fmt::format("{} MT5 initialized successfully", ICON_SUCCESS));
            return true;
        }
        log_warning(fmt::format("MT5 initialization failed, attempt {}/{}", attempt, MT5_INIT_MAX_RETRIES));
        log_message(fmt::format("{} MT5 init failed, attempt {}/{}", ICON_ERROR, attempt, MT5_INIT_MAX_RETRIES));
        // A stop (or a signal) during the attempts ends them: the bot has nothing to wait for.
        if (!engine().running) return false;
        sleep_seconds(MT5_INIT_RETRY_PAUSE);
        if (!engine().running) return false;
    }
    log_message(fmt::format("{} MT5 init failed after {} attempts", ICON_ERROR, MT5_INIT_MAX_RETRIES));
    return false;
}

// Brings the terminal back after a fault took it away: a dropped trade-server
// connection comes back only with a new initialize, and so does a terminal
// left detached by a reconnection that failed (shutdown, then an initialize
// that went unanswered). Order placement reconnects a dropped connection on
// its own, but without an order the journal would skip every pass, and a
// detached terminal would stop the bot at its next account read. A detached
// terminal is attached again only while the bot runs: a logout clears
// `running` before it shuts the terminal down.
void restore_connection(BotHost& host)
{
    std::lock_guard lock(engine().mt5_lock);
    const auto terminal = mt5::terminal_info();
    if (terminal && terminal->connected) return;
    if (!terminal && !engine().running) return;
    log_warning(terminal ? "MT5 terminal lost its trade server connection - reconnecting"
                         : "MT5 terminal not answering - attaching again");
    // An initialize can itself go unanswered; one miss must not leave the
    // terminal detached for the account read that follows.
    for (int attempt = 1; attempt <= MT5_INIT_MAX_RETRIES; ++attempt)
        if (initialize_main_account(host)) return;
    log_error("Failed to reconnect MT5");
}

// A terminal that fails to answer once has not lost the account: the record
// is asked for a few times, with the connection restored in between (a close
// or an order of this cycle may have left the terminal detached), before the
// bot gives up on it.
std::optional<mt5::AccountInfo> fetch_account_info(BotHost& host)
{
    for (int attempt = 1; attempt <= ACCOUNT_INFO_ATTEMPTS; ++attempt) {
        if (auto info = mt5::account_info()) return info;
        log_warning(fmt::format("Account info unavailable, attempt {}/{}", attempt, ACCOUNT_INFO_ATTEMPTS));
        if (attempt == ACCOUNT_INFO_ATTEMPTS) break;
        sleep_seconds(ACCOUNT_INFO_RETRY_PAUSE);
        restore_connection(host);
    }
    return std::nullopt;
}

void ensure_day(const std::string& day, bool replace)
{
    std::lock_guard lock(engine().daily_trade_lock);
    auto& counts = engine().daily_trade_count;
    if (replace)
        counts[day] = {};
    else
        counts.try_emplace(day);
}

void advance_initial_scan(std::size_t symbol_count)
{
    Engine& e = engine();
    if (!e.initial_scan_phase) return;
    const double start = e.initial_scan_start_ts;
    const double elapsed = start > 0 ? now_seconds() - start : 0.0;
    int total = e.initial_scan_total_seconds;
    if (total == 0) total = 2 * static_cast<int>(std::max<std::size_t>(1, symbol_count));
    const double percent = elapsed / total * 100;
    e.scan_progress_percent = std::clamp(static_cast<int>(percent), 0, 100);
    if (elapsed >= total) {
        e.initial_scan_phase = false;
        e.scan_progress_percent = 100;
    }
}

void close_every_position(const RunnerStages& stages)
{
    const auto positions = mt5::positions_get();
    if (!positions || !stages.close_position_by_ticket) return;
    for (const auto& p : *positions) stages.close_position_by_ticket(p.ticket);
}

// The lot the host holds becomes the base lot; an unreadable one is
// reported under `what` and `fallback` is used instead.
void use_host_lot(BotHost& host, const char* what, double fallback)
{
    const auto lot = parse_lot(host.lot_entry());
    if (const auto* error = std::get_if<std::string>(&lot)) {
        log_message(fmt::format("{} {}: {}. Using default {}", ICON_ERROR, what, *error, fallback));
        engine().base_lot_size = fallback;
    } else {
        engine().base_lot_size = std::get<double>(lot);
    }
}

// What a run keeps from one cycle to the next.
struct Cycle {
    BotHost& host;
    const DrawdownLimit& drawdown_limit;
    int trades_per_order;
    const RunnerStages& stages;
    double initial_balance;
    std::string today;
};

// One tick read per symbol and cycle: a symbol whose market closed rests,
// turn after turn, until a quote newer than the one it closed on arrives.
bool rests(const std::string& symbol)
{
    MarketRest& rest = engine().market_rest;
    const auto tick = mt5::symbol_info_tick(symbol);
    if (!tick) return rest.resting(symbol);
    const auto change = rest.observe(symbol, tick->time, epoch_seconds(now()));
    report_market_change(symbol, change);
    return rest.resting(symbol);
}

// The symbols of one cycle, in order; the journal pass runs before each.
void scan_symbols(Cycle& c, const std::vector<std::string>& symbols)
{
    Engine& e = engine();
    for (const auto& symbol : symbols) {
        if (rests(symbol)) continue;
        e.current_scanning_symbol.set(symbol);
        c.host.set_status(fmt::format("Scanning {}...", symbol));
        log_message(fmt::format("{} Scanning symbol: {}", ICON_INFO, symbol));
        try {
            if (c.stages.journal_pass) c.stages.journal_pass(c.host);
        } catch (const std::exception&) {
            // A failed journal pass is tried again before the next symbol; the scan goes on.
        }
        const bool reached_burst =
            c.stages.scan_symbol && c.stages.scan_symbol({symbol, c.host, c.trades_per_order, c.today});
        if (reached_burst) {
            c.host.set_status("Idle");
            if (!e.initial_scan_phase) e.web_status_text.set("Running");
        }
    }
}

// One cycle: journal, account, position management, missing stops, the stop
// conditions, the day, the lot, then the symbols. False when the bot must stop.
bool run_cycle(Cycle& c, const std::vector<std::string>& symbols)
{
    log_message(fmt::format("{} Starting new scan cycle", ICON_INFO));
    restore_connection(c.host);
    if (c.stages.journal_pass) c.stages.journal_pass(c.host);
    c.host.update_account_info();
    if (c.host.auto_manage().value_or(false) && c.stages.manage_open_positions) c.stages.manage_open_positions();
    if (c.stages.attach_missing_stops) c.stages.attach_missing_stops();

    const auto info = fetch_account_info(c.host);
    if (!info) {
        log_message(fmt::format("{} Failed to fetch account info - stopping bot", ICON_ERROR));
        return false;
    }
    if (!check_drawdown(info->equity, c.initial_balance, c.drawdown_limit)) {
        log_message(
            fmt::format("{} Maximum drawdown ({}) exceeded - stopping bot", ICON_ERROR, describe(c.drawdown_limit)));
        close_every_position(c.stages);
        return false;
    }
    if (const std::string day = today_text(); day != c.today) {
        c.today = day;
        ensure_day(c.today, true);
        log_message(fmt::format("{} New trading day: {}", ICON_INFO, c.today));
    }
    use_host_lot(c.host, "Invalid lot size", CYCLE_FALLBACK_LOT);
    try {
        advance_initial_scan(symbols.size());
    } catch (const std::exception&) {
        // The progress figure is only shown; a failure must not cost the cycle its scan.
    }
    scan_symbols(c, symbols);
    return true;
}

// One more journal pass as the runner ends, so that what closed since the last
// pass (the drawdown stop's own closes among them) is journalled and saved in
// this run; the next run starts its journal window afresh.
void journal_last_closes(BotHost& host, const RunnerStages& stages)
{
    if (!stages.journal_pass) return;
    try {
        restore_connection(host);
        stages.journal_pass(host);
    } catch (const std::exception&) {
        // The runner is ending; a failed pass has already been reported by the journal.
    }
}

}  // namespace

bool check_drawdown(double current_equity, double initial_balance, const DrawdownLimit& drawdown_limit)
{
    double fraction = 0.1;
    if (const double* number = std::get_if<double>(&drawdown_limit)) {
        fraction = *number / 100;
    } else {
        std::string text = std::get<std::string>(drawdown_limit);
        const auto first = text.find_first_not_of('%');
        const auto last = text.find_last_not_of('%');
        text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
        if (const auto value = read_number(text)) fraction = *value / 100;
    }
    return current_equity >= initial_balance * (1 - fraction);
}

std::variant<double, std::string> parse_lot(const LotValue& lot)
{
    double value = 0;
    if (const double* number = std::get_if<double>(&lot)) {
        value = *number;
    } else {
        const std::string& text = std::get<std::string>(lot);
        const auto parsed = read_number(text);
        if (!parsed) return fmt::format("could not convert string to float: '{}'", text);
        value = *parsed;
    }
    if (!(value > 0)) return std::string("Lot size must be positive");
    return value;
}

void run_bot(std::shared_ptr<BotHost> host, const DrawdownLimit& drawdown_limit, int trades_per_order,
             const RunnerStages& stages)
{
    Engine& e = engine();
    e.app.set(host);
    if (stages.load_state) stages.load_state();

    if (!attach_terminal()) {
        e.running = false;
        return;
    }
    std::string today = today_text();
    ensure_day(today, false);
    const auto account = mt5::account_info();
    const double initial_balance = account ? account->balance : 10000.0;
    // A burst's orders, their protective stops and targets and the position
    // manager each address an order's own position by its ticket; a netting
    // account merges them into one position per symbol, so a burst would keep
    // only its last target and an order against the position would reduce or
    // reverse it rather than open one of its own.
    if (account && account->margin_mode != mt5::ACCOUNT_MARGIN_MODE_RETAIL_HEDGING) {
        log_error(fmt::format("Hedging account required: account {} nets its positions", account->login));
        log_message(fmt::format("{} Hedging account required: account {} nets its positions", ICON_ERROR,
                                account->login));
        e.running = false;
        return;
    }

    log_message(fmt::format("{} Bot started for symbols: {}", ICON_INFO, join(e.selected_symbols.get())));
    log_message(fmt::format("{} Current session: {}", ICON_INFO, get_current_session()));
    open_journal_window();
    use_host_lot(*host, "Invalid initial lot size", LOT);

    Cycle cycle{*host, drawdown_limit, trades_per_order, stages, initial_balance, today};
    while (e.running) {
        const auto symbols = e.selected_symbols.get();
        e.memo_capacity = std::max(MEMO_MIN_CAPACITY, MEMO_KEYS_PER_SYMBOL * symbols.size());
        if (stages.arbitrage_probe) stages.arbitrage_probe(symbols);
        try {
            if (!run_cycle(cycle, symbols)) {
                e.running = false;
                break;
            }
        } catch (const std::exception& error) {
            log_error(fmt::format("Bot loop error: {}", error.what()));
            log_message(fmt::format("{} Bot loop error: {}", ICON_ERROR, error.what()));
            sleep_seconds(CYCLE_ERROR_PAUSE);
        }
        sleep_seconds(SCAN_INTERVAL);
    }
    journal_last_closes(*host, stages);
    log_message(fmt::format("{} Bot stopped", ICON_WARNING));
}

}  // namespace velmora
