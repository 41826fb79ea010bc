#include "trading/copy_trading.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/log_file.h"
#include "engine/sounds.h"
#include "engine/mt5.h"
#include "trading/closing_deal.h"

namespace velmora {
namespace {

// Logs the terminal into `account`; false (and the error line) on failure.
bool switch_to(const CopyAccount& account)
{
    mt5::shutdown();
    if (mt5::initialize(account.login, account.server, account.password)) return true;
    log_error(fmt::format("Failed to connect to copy account {}", account.login));
    return false;
}

std::optional<mt5::Ticket> position_of_deal(mt5::Ticket deal)
{
    const auto deals = mt5::history_deals_get(deal);
    if (!deals || deals->empty()) return std::nullopt;
    return deals->front().position_id;
}

// Sends the main request on the logged-in copy account at its own price;
// the copy's position ticket, or nothing. Without a quote on this account
// there is no price of its own, and no copy goes out at the main account's.
std::optional<mt5::Ticket> copy_order(const CopyAccount& account, mt5::TradeRequest request, Side side)
{
    const std::string symbol = request.symbol.value_or("");
    const auto tick = mt5::symbol_info_tick(symbol);
    if (!tick) {
        log_error(fmt::format("Failed to place order on copy account {}: No quote for {}", account.login, symbol));
        return std::nullopt;
    }
    request.price = entry_price(side, *tick);
    const auto result = mt5::order_send(request);
    if (!result || result->retcode != mt5::TRADE_RETCODE_DONE) {
        log_error(fmt::format("Failed to place order on copy account {}: {}", account.login,
                              result ? result->comment : "No response"));
        return std::nullopt;
    }
    const auto position = position_of_deal(result->deal);
    if (!position) log_error(fmt::format("Failed to get position ticket for copy account {}", account.login));
    return position;
}

void close_copy(std::int64_t login, mt5::Ticket ticket, mt5::OrderFilling filling)
{
    const auto found = mt5::positions_get(ticket);
    if (!found || found->empty()) {
        log_error(fmt::format("Position {} not found on copy account {}", ticket, login));
        return;
    }
    const mt5::TradePosition& p = found->front();
    const auto request = closing_deal_request(p, p.volume, mt5::symbol_info_tick(p.symbol), filling, "Closed by user");
    const auto result = mt5::order_send(request);
    if (!result || result->retcode != mt5::TRADE_RETCODE_DONE)
        log_error(fmt::format("Failed to close position {} on copy account {}", ticket, login));
}

}  // namespace

bool initialize_main_account(const BotHost& host)
{
    if (host.main_login == 0) return mt5::initialize();
    return mt5::initialize(host.main_login, host.main_server, host.main_password);
}

void reconnect_main_account(const BotHost& host)
{
    try {
        mt5::shutdown();
        initialize_main_account(host);
    } catch (const std::exception&) {
        // Best effort: the next terminal call finds the connection state and reports it.
    }
}

void copy_order_to_accounts(BotHost& host, const mt5::TradeRequest& main_request, Side direction,
                            const mt5::OrderResult& main_result)
{
    // The main position's ticket; 0 while unknown (tickets start at 1).
    mt5::Ticket main_position = 0;
    std::vector<std::pair<std::int64_t, mt5::Ticket>> copies;
    try {
        main_position = position_of_deal(main_result.deal).value_or(0);
        for (const CopyAccount& account : host.copy_accounts) {
            try {
                if (!switch_to(account)) continue;
                if (const auto ticket = copy_order(account, main_request, direction))
                    copies.emplace_back(account.login, *ticket);
            } catch (const std::exception& e) {
                log_error(fmt::format("Copy trade failed on account {}: {}", account.login, e.what()));
            }
        }
    } catch (const std::exception& e) {
        log_error(fmt::format("Copy trading failed: {}", e.what()));
    }
    reconnect_main_account(host);
    if (main_position != 0) host.copy_tickets_mapping[main_position] = copies;
    play_notification(EXEC_SOUND());
}

void mirror_close_on_copies(BotHost& host, mt5::Ticket main_ticket, mt5::OrderFilling filling)
{
    const auto entry = host.copy_tickets_mapping.find(main_ticket);
    if (entry == host.copy_tickets_mapping.end()) return;
    for (const auto& [login, ticket] : entry->second) {
        try {
            const auto account = std::find_if(host.copy_accounts.begin(), host.copy_accounts.end(),
                                              [login = login](const CopyAccount& a) { return a.login == login; });
            if (account == host.copy_accounts.end()) continue;
            if (!switch_to(*account)) continue;
            close_copy(login, ticket, filling);
        } catch (const std::exception& e) {
            log_error(fmt::format("Copy close failed on account {}: {}", login, e.what()));
        }
    }
}

}  // namespace velmora
