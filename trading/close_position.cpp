#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "engine/deal_history.h"
#include "engine/engine.h"
#include "engine/instrument_utils.h"
#include "engine/log_file.h"
#include "engine/sounds.h"
#include "engine/mt5.h"
#include "trading/closing_deal.h"
#include "trading/copy_trading.h"
#include "trading/position_actions.h"

namespace velmora {
namespace {

// The terminal books the exit deal a moment after the close is confirmed:
// one look, then up to this many more, this far apart (2 s in all).
constexpr int DEAL_LOOKUP_RETRIES = 20;
constexpr double DEAL_LOOKUP_PAUSE_SEC = 0.1;

bool is_exit(const mt5::TradeDeal& deal)
{
    return deal.entry == mt5::DEAL_ENTRY_OUT || deal.entry == mt5::DEAL_ENTRY_OUT_BY;
}

std::optional<mt5::TradeDeal> wait_for_deal(mt5::Ticket deal_ticket)
{
    for (int retry = 0;; ++retry) {
        const auto deals = mt5::history_deals_get(deal_ticket);
        if (deals && !deals->empty()) return deals->front();
        if (retry == DEAL_LOOKUP_RETRIES) return std::nullopt;
        sleep_seconds(DEAL_LOOKUP_PAUSE_SEC);
    }
}

// The position's exit deal among the last day's deals, for when the lookup by
// deal ticket came back empty.
std::optional<mt5::TradeDeal> exit_deal_of_last_day(mt5::Ticket position)
{
    const TimePoint end = now();
    for (const mt5::TradeDeal& deal : fetch_deals_range(end - std::chrono::hours(24), end))
        if (is_exit(deal) && deal.position_id == position) return deal;
    return std::nullopt;
}

// The sound is a courtesy: a failed lookup never changes the answer of the close.
void play_close_sound(mt5::Ticket position, mt5::Ticket deal_ticket)
{
    try {
        auto deal = wait_for_deal(deal_ticket);
        if (!deal || !is_exit(*deal)) deal = exit_deal_of_last_day(position);
        if (deal) play_notification(deal->profit >= 0 ? CLOSE_PROFITABLE_SOUND() : CLOSE_LOSING_SOUND());
    } catch (const std::exception&) {
        // The sound is a courtesy; the close has already answered.
    }
}

// Leaves the terminal on the main account: the host's, or without a host the
// account of the last successful connection.
void reconnect_after_close(const std::shared_ptr<BotHost>& host)
{
    if (host) {
        reconnect_main_account(*host);
        return;
    }
    try {
        Engine& e = engine();
        const std::int64_t login = e.web_main_login.get();
        mt5::shutdown();
        if (login != 0)
            mt5::initialize(login, e.web_main_server.get(), e.web_main_password.get());
        else
            mt5::initialize();
    } catch (const std::exception&) {
        // The reconnection is best effort; the next terminal call reports a lost connection.
    }
}

}  // namespace

bool close_position_by_ticket(mt5::Ticket ticket)
{
    try {
        log_info(fmt::format("Attempting to close position {}", ticket));
        std::lock_guard lock(engine().mt5_lock);
        const std::shared_ptr<BotHost> host = engine().app.get();

        if (host) {
            const auto info = mt5::terminal_info();
            if (!info || !info->connected) initialize_main_account(*host);
        }

        const auto found = mt5::positions_get(ticket);
        if (!found || found->empty()) {
            log_error(fmt::format("Position {} not found", ticket));
            return false;
        }
        const mt5::TradePosition& position = found->front();
        const auto tick = mt5::symbol_info_tick(position.symbol);
        if (!tick) {
            log_error(fmt::format("No tick data for {}", position.symbol));
            return false;
        }

        const mt5::OrderFilling filling = get_filling_type(position.symbol);
        const auto result =
            mt5::order_send(closing_deal_request(position, position.volume, tick, filling, "Closed by user"));
        if (!result || result->retcode != mt5::TRADE_RETCODE_DONE) {
            log_error(fmt::format("Failed to close position {}: {}", ticket, result ? result->comment : "No response"));
            return false;
        }

        play_close_sound(ticket, result->deal);
        if (host) mirror_close_on_copies(*host, ticket, filling);
        // Also without copies: every close ends freshly connected on the main account.
        reconnect_after_close(host);
        if (host) host->copy_tickets_mapping.erase(ticket);
        return true;
    } catch (const std::exception& e) {
        log_error(fmt::format("Error closing position {}: {}", ticket, e.what()));
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace velmora
