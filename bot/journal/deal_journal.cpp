#include "bot/journal/deal_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/deal_history.h"
#include "engine/engine.h"
#include "engine/instrument_utils.h"
#include "bot/journal/amount_text.h"
#include "bot/journal/opening_deals.h"
#include "bot/journal/performance.h"
#include "bot/journal/saved_state.h"
#include "engine/local_time.h"
#include "engine/tunables.h"
#include "engine/mt5.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

bool is_balance_operation(const mt5::TradeDeal& deal)
{
    return deal.type == mt5::DEAL_TYPE_BALANCE || deal.type == mt5::DEAL_TYPE_CREDIT;
}

const char* plus_sign(double amount)
{
    return amount >= 0 ? "+" : "";
}

std::string deal_clock_time(const mt5::TradeDeal& deal)
{
    return format_local(from_epoch_seconds(deal.time), "%H:%M:%S");
}

TimePoint from_seconds(double seconds)
{
    return TimePoint{std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds))};
}

// The account's currency, asked for once per pass and only when a line needs it.
class AccountCurrency {
public:
    const std::string& get()
    {
        if (!value_) {
            const auto account = mt5::account_info();
            value_ = account ? account->currency : "USD";
        }
        return *value_;
    }

private:
    std::optional<std::string> value_;
};

// A closing sell ended a buy: buying again at once is held back, and the other way round.
void set_reentry_lock(const mt5::TradeDeal& deal, BotHost& host)
{
    try {
        const std::optional<Side> closing = side_of(deal.type);
        if (!closing) return;
        const Side locked = opposite(*closing);
        const ReentryLock lock{locked, now() + std::chrono::minutes(REENTRY_COOLDOWN_MIN), deal.price,
                               RISK_PIPS_DEFAULT * get_pip_size(deal.symbol)};
        engine().reentry_locks.with([&](auto& locks) { locks[deal.symbol] = lock; });
        log_message(fmt::format("{} {}: Re-entry cooldown set ({} {}m)", ICON_INFO, deal.symbol, side_label(locked),
                                REENTRY_COOLDOWN_MIN),
                    &host);
    } catch (const std::exception&) {
        // A missing lock only lets the next entry through sooner.
    }
}

// What a pass looks up once and shares between its deals.
struct PassContext {
    AccountCurrency currency;
    OpeningDeals openings;
};

void journal_close(const mt5::TradeDeal& deal, BotHost& host, PassContext& pass)
{
    const std::string strategy = closing_strategy(deal, pass.openings);
    log_message(fmt::format("{} {} closed at {} with Profit {}{} {} (Strategy: {})", ICON_INFO, deal.symbol,
                            deal_clock_time(deal), plus_sign(deal.profit), grouped_amount(deal.profit),
                            pass.currency.get(), strategy),
                &host);
    play_notification(deal.profit >= 0 ? CLOSE_PROFITABLE_SOUND() : CLOSE_LOSING_SOUND());
    record_closed_trade(deal.profit);
    if (strategy != UNKNOWN_STRATEGY) update_strategy_performance(strategy, deal.profit);
    set_reentry_lock(deal, host);
}

// Reports one deal; false for a kind of deal the journal leaves alone.
bool journal_deal(const mt5::TradeDeal& deal, BotHost& host, PassContext& pass)
{
    if (is_balance_operation(deal)) {
        // A withdrawal is reported the same way, with its minus sign.
        log_message(fmt::format("{} Account credited: {}{:.2f} {}", ICON_INFO, plus_sign(deal.profit), deal.profit,
                                pass.currency.get()),
                    &host);
    } else if (deal.entry == mt5::DEAL_ENTRY_IN) {
        log_message(fmt::format("{} {} order executed at {}, Ticket: {}", ICON_TRADE, deal.symbol,
                                deal_clock_time(deal), deal.ticket),
                    &host);
        play_notification(EXEC_SOUND());
    } else if (is_closing(deal)) {
        journal_close(deal, host, pass);
    } else {
        return false;
    }
    return true;
}

void journal_pass(BotHost& host)
{
    Engine& e = engine();
    // A little overlap, so that a deal stamped just before the last pass's newest one is not missed.
    const TimePoint from = from_seconds(e.last_deal_time) - std::chrono::seconds(DEAL_WINDOW_OVERLAP_SECONDS);
    const TimePoint to = now() + 24h;
    log_info(fmt::format("Checking deals from {} to {}", format_machine_local(from, "%Y-%m-%d %H:%M:%S"),
                         format_machine_local(to, "%Y-%m-%d %H:%M:%S")));

    // No record at all is a failure of the pass, reported like any other; a
    // terminal that reports itself disconnected only skips it.
    const auto terminal = mt5::terminal_info();
    if (!terminal) throw std::runtime_error("terminal info unavailable");
    if (!terminal->connected) {
        log_error("MT5 terminal not connected for deal checking");
        return;
    }
    // When the window holds nothing, the fetch ends with the whole history;
    // the tickets already journalled keep that from repeating anything.
    const auto deals = fetch_deals_range(from, to);
    PassContext pass{{}, OpeningDeals(deals)};
    for (const auto& deal : deals) {
        if (e.logged_deals.with([&](const auto& logged) { return logged.contains(deal.ticket); })) continue;
        if (journal_deal(deal, host, pass)) e.logged_deals.with([&](auto& logged) { logged.insert(deal.ticket); });
    }
    if (!deals.empty()) {
        const auto newest =
            std::max_element(deals.begin(), deals.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
        e.last_deal_time = std::max(e.last_deal_time.load(), static_cast<double>(newest->time));
    }
    save_state();
}

}  // namespace

void open_journal_window()
{
    Engine& e = engine();
    e.last_deal_time = now_seconds();
    const auto history = mt5::history_deals_get(0, epoch_seconds(now() + 24h));
    if (!history) return;
    std::set<mt5::Ticket> present;
    for (const auto& deal : *history) present.insert(deal.ticket);
    e.logged_deals.with([&](auto& logged) { std::erase_if(logged, [&](mt5::Ticket t) { return !present.contains(t); }); });
}

void check_and_log_deals(BotHost& host)
{
    try {
        // One pass at a time: a deal must be reported, counted and sounded once.
        std::lock_guard pass(engine().deal_journal_lock);
        try {
            journal_pass(host);
        } catch (const std::exception& error) {
            log_error(fmt::format("Deal logging failed: {}", error.what()));
            log_message(fmt::format("{} Deal logging failed: {}", ICON_ERROR, error.what()), &host);
        }
    } catch (const std::exception&) {
        // No engine: there is nowhere to journal to.
    }
}

}  // namespace velmora
