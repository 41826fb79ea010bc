// The broker's accounts in its store: taken from it at start, and every
// operation that changes an account recorded before it is acknowledged.
#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "sim/broker.h"

namespace velmora::sim {

using namespace mt5;

Broker::Broker(const Market& market, const std::vector<AccountSettings>& accounts, std::int64_t now,
               AccountStore& store)
    : market_(market), store_(store)
{
    // Stored positions priced on another market would be worth something else.
    if (const auto seed = store_.market_seed(); !seed)
        store_.set_market_seed(market_.seed());
    else if (*seed != market_.seed())
        throw std::runtime_error(
            fmt::format("the stored accounts trade on the market of seed {}, not {}", *seed, market_.seed()));

    StoredBook book = store_.load();
    next_order_ = book.counters.next_order;
    next_deal_ = book.counters.next_deal;
    for (const auto& settings : accounts) {
        auto stored = std::find_if(book.accounts.begin(), book.accounts.end(),
                                   [&](const StoredAccount& s) { return s.record.login == settings.login; });
        if (stored == book.accounts.end())
            open_account(settings, now);
        else
            restore_account(settings, std::move(*stored));
    }
    // Stored accounts the settings no longer name stay in the store, untouched.
}

void Broker::open_account(const AccountSettings& settings, std::int64_t now)
{
    Account a;
    a.settings = settings;
    a.balance = settings.balance;
    a.swept_until = now;
    if (settings.balance > 0) {
        TradeDeal deposit;
        deposit.ticket = next_deal_++;
        deposit.time = now;
        deposit.time_msc = now * 1000;
        deposit.type = DEAL_TYPE_BALANCE;
        deposit.entry = DEAL_ENTRY_IN;
        deposit.reason = DEAL_REASON_CLIENT;  // paid in by the account's owner
        deposit.profit = settings.balance;
        deposit.comment = "Deposit";
        a.deals.push_back(deposit);
    }
    store(a, 0);
    accounts_.emplace(settings.login, std::move(a));
}

void Broker::restore_account(const AccountSettings& settings, StoredAccount stored)
{
    Account a;
    a.settings = settings;
    // The stored amounts are in the currency the account was opened in.
    a.settings.currency = stored.record.currency;
    a.balance = stored.record.balance;
    a.positions = std::move(stored.record.positions);
    a.deals = std::move(stored.deals);
    a.swept_until = stored.record.swept_until;
    accounts_.emplace(settings.login, std::move(a));
}

Broker::Checkpoint Broker::checkpoint(const Account& a) const
{
    return {a.balance, a.positions, a.deals.size(), a.swept_until, {next_order_, next_deal_}};
}

void Broker::store(const Account& a, std::size_t deals_before)
{
    const AccountRecord record{a.settings.login, a.settings.currency, a.balance, a.swept_until, a.positions};
    store_.save(record, std::span(a.deals).subspan(deals_before), {next_order_, next_deal_});
}

std::optional<std::string> Broker::store_or_undo(Account& a, const Checkpoint& before)
{
    std::vector<BookedDeal> booked;
    booked.swap(booked_);
    try {
        store(a, before.deal_count);
    } catch (const std::exception& error) {
        a.balance = before.balance;
        a.positions = before.positions;
        a.deals.resize(before.deal_count);
        a.swept_until = before.swept_until;
        next_order_ = before.counters.next_order;
        next_deal_ = before.counters.next_deal;
        return error.what();
    }
    for (const auto& d : booked) deal_listener_(d.login, d.time, d.balance, d.equity);
    return std::nullopt;
}

OrderResult Broker::execute(std::int64_t login, const TradeRequest& request, std::int64_t now,
                            BrokerConditions& conditions)
{
    Account& a = account(login);
    const Checkpoint before = checkpoint(a);
    OrderResult result = apply(a, request, now, conditions);
    if (result.retcode != TRADE_RETCODE_DONE) return result;
    if (const auto error = store_or_undo(a, before)) {
        OrderResult refused;
        refused.retcode = TRADE_RETCODE_ERROR;
        refused.comment = "Account could not be saved: " + *error;
        refused.request = request;
        refused.bid = result.bid;
        refused.ask = result.ask;
        return refused;
    }
    return result;
}

}  // namespace velmora::sim
