#include "sim/exchange_ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sim/price_crossing.h"

namespace velmora::sim {
namespace {

ExchangeFailure filter_failure(const char* filter)
{
    return {400, -1013, fmt::format("Filter failure: {}", filter)};
}

ExchangeFailure insufficient_balance()
{
    return {400, -2010, "Account has insufficient balance for requested action."};
}

}  // namespace

double exchange_amount(double value)
{
    return std::round(value * 1e8) / 1e8;
}

bool on_step(double value, double step)
{
    if (!(step > 0)) return true;
    const double n = value / step;
    return std::abs(n - std::round(n)) <= 1e-9 * std::max(1.0, std::abs(n));
}

ExchangeLedger::ExchangeLedger(std::shared_ptr<const Market> market, std::vector<ExchangeSymbol> symbols,
                               const std::vector<ExchangeAccount>& accounts, std::shared_ptr<Clock> market_clock,
                               std::shared_ptr<ExchangeStore> store)
    : market_(std::move(market)),
      symbols_(std::move(symbols)),
      market_clock_(std::move(market_clock)),
      store_(store ? std::move(store) : std::shared_ptr<ExchangeStore>(ExchangeStore::in_memory()))
{
    for (const auto& s : symbols_)
        if (!market_->instrument(s.name())) throw std::invalid_argument("the exchange's market has no " + s.name());
    book_ = store_->load();
    for (const auto& account : accounts) {
        if (book_.balances.count(account.api_key)) continue;
        // Every asset the exchange trades is listed, held or not, as the exchange lists them.
        Balances balances;
        for (const auto& s : symbols_) {
            balances[s.base];
            balances[s.quote];
        }
        for (const auto& [asset, amount] : account.balances) balances[asset].free = exchange_amount(amount);
        book_.balances[account.api_key] = balances;
        ExchangeChange change{account.api_key, balances, {}, {}, {}, book_.counters};
        store_->save(change);
    }
}

const ExchangeSymbol* ExchangeLedger::symbol(const std::string& name) const
{
    for (const auto& s : symbols_)
        if (s.name() == name) return &s;
    return nullptr;
}

std::optional<Quote> ExchangeLedger::quote(const std::string& symbol) const
{
    return market_->quote(symbol, epoch_seconds(now()));
}

std::optional<ExchangeFailure> ExchangeLedger::check_lot(const ExchangeSymbol& s, double qty) const
{
    if (qty < s.min_qty || qty > s.max_qty || !on_step(qty - s.min_qty, s.step_size)) return filter_failure("LOT_SIZE");
    return std::nullopt;
}

std::optional<ExchangeFailure> ExchangeLedger::check_price(const ExchangeSymbol& s, double price) const
{
    if (price < s.min_price || price > s.max_price || !on_step(price - s.min_price, s.tick_size))
        return filter_failure("PRICE_FILTER");
    return std::nullopt;
}

std::optional<ExchangeFailure> ExchangeLedger::check_notional(const ExchangeSymbol& s, double qty, double price) const
{
    if (s.min_notional > 0 && qty * price < s.min_notional - 1e-9) return filter_failure("NOTIONAL");
    return std::nullopt;
}

void ExchangeLedger::commit(const ExchangeChange& change)
{
    store_->save(change);
}

Outcome<SpotTrade> ExchangeLedger::market_order(const MarketOrderRequest& request)
{
    const ExchangeSymbol* s = symbol(request.symbol);
    if (!s) return ExchangeFailure{400, -1121, "Invalid symbol."};
    std::lock_guard lock(mutex_);
    const std::int64_t now_ms = epoch_milliseconds(now());
    sweep_locked(now_ms / 1000);
    const auto q = market_->quote(s->name(), now_ms / 1000);
    if (!q) return ExchangeFailure{400, -2010, "Market is closed."};
    const double price = request.buy ? q->ask : q->bid;
    double qty = 0;
    if (request.quantity) {
        qty = *request.quantity;
    } else {
        // The quote amount buys (or is raised by selling) as much as the step allows.
        const double wanted = *request.quote_quantity / price;
        qty = std::floor(wanted / s->step_size + 1e-9) * s->step_size;
    }
    qty = exchange_amount(qty);
    if (auto fault = check_lot(*s, qty)) return *fault;
    if (auto fault = check_notional(*s, qty, price)) return *fault;

    Balances balances = book_.balances.at(request.api_key);
    const double cost = exchange_amount(qty * price);
    AssetBalance& base = balances[s->base];
    AssetBalance& quote = balances[s->quote];
    if (request.buy ? quote.free < cost : base.free < qty) return insufficient_balance();
    if (request.buy) {
        quote.free = exchange_amount(quote.free - cost);
        base.free = exchange_amount(base.free + qty);
    } else {
        base.free = exchange_amount(base.free - qty);
        quote.free = exchange_amount(quote.free + cost);
    }
    ExchangeCounters counters = book_.counters;
    SpotTrade trade{counters.next_trade_id++,
                    request.api_key,
                    s->name(),
                    counters.next_order_id++,
                    -1,
                    price,
                    qty,
                    cost,
                    request.buy,
                    false,
                    now_ms};
    commit(ExchangeChange{request.api_key, balances, {trade}, {}, {}, counters});
    book_.balances[request.api_key] = balances;
    book_.counters = counters;
    book_.trades.push_back(trade);
    return trade;
}

Outcome<OcoList> ExchangeLedger::oco_sell(const OcoSellRequest& request)
{
    const ExchangeSymbol* s = symbol(request.symbol);
    if (!s) return ExchangeFailure{400, -1121, "Invalid symbol."};
    if (auto fault = check_lot(*s, request.quantity)) return *fault;
    for (const double price : {request.above_price, request.below_stop, request.below_price})
        if (auto fault = check_price(*s, price)) return *fault;
    for (const double price : {request.above_price, request.below_price})
        if (auto fault = check_notional(*s, request.quantity, price)) return *fault;
    std::lock_guard lock(mutex_);
    const std::int64_t now_ms = epoch_milliseconds(now());
    sweep_locked(now_ms / 1000);
    const auto q = market_->quote(s->name(), now_ms / 1000);
    if (!q) return ExchangeFailure{400, -2010, "Market is closed."};
    // A limit-maker sell at or below the bid would take at once, and a stop at
    // or above it would trigger at once: the exchange refuses both.
    if (!(request.above_price > q->bid && request.below_stop < q->bid))
        return ExchangeFailure{400, -2010, "The relationship of the prices for the orders is not correct."};

    Balances balances = book_.balances.at(request.api_key);
    AssetBalance& base = balances[s->base];
    const double qty = exchange_amount(request.quantity);
    if (base.free < qty) return insufficient_balance();
    base.free = exchange_amount(base.free - qty);
    base.locked = exchange_amount(base.locked + qty);
    ExchangeCounters counters = book_.counters;
    OcoList list{counters.next_list_id++,
                 request.api_key,
                 s->name(),
                 qty,
                 request.above_price,
                 request.below_stop,
                 request.below_price,
                 0,
                 0,
                 now_ms,
                 now_ms / 1000};
    list.below_order_id = counters.next_order_id++;
    list.above_order_id = counters.next_order_id++;
    commit(ExchangeChange{request.api_key, balances, {}, {list}, {}, counters});
    book_.balances[request.api_key] = balances;
    book_.counters = counters;
    book_.open_lists.push_back(list);
    return list;
}

Outcome<OcoList> ExchangeLedger::cancel_list(const std::string& api_key, const std::string& symbol,
                                             std::int64_t list_id)
{
    const ExchangeSymbol* s = this->symbol(symbol);
    if (!s) return ExchangeFailure{400, -1121, "Invalid symbol."};
    std::lock_guard lock(mutex_);
    sweep_locked(epoch_seconds(now()));
    // A list that filled (or never was) is unknown to the exchange, as is another account's.
    const auto it = std::find_if(book_.open_lists.begin(), book_.open_lists.end(), [&](const OcoList& l) {
        return l.list_id == list_id && l.api_key == api_key && l.symbol == symbol;
    });
    if (it == book_.open_lists.end()) return ExchangeFailure{400, -2011, "Unknown order sent."};
    const OcoList list = *it;
    Balances balances = book_.balances.at(api_key);
    AssetBalance& base = balances[s->base];
    base.locked = exchange_amount(base.locked - list.qty);
    base.free = exchange_amount(base.free + list.qty);
    commit(ExchangeChange{api_key, balances, {}, {}, {list.list_id}, book_.counters});
    book_.balances[api_key] = balances;
    book_.open_lists.erase(it);
    return list;
}

void ExchangeLedger::sweep_locked(std::int64_t now_s)
{
    std::vector<OcoList> still_open;
    bool moved = false;
    std::size_t next = 0;
    try {
        for (; next < book_.open_lists.size(); ++next) {
            OcoList& list = book_.open_lists[next];
            if (list.swept_until < now_s && !fill_if_crossed(list, now_s)) {
                list.swept_until = now_s;
                moved = true;
            }
            if (list.swept_until >= now_s) still_open.push_back(list);
        }
    } catch (...) {
        // A fill that could not be stored leaves its list open, with those
        // after it; the lists filled before it are gone from the book as from
        // the store.
        still_open.insert(still_open.end(), book_.open_lists.begin() + static_cast<std::ptrdiff_t>(next),
                          book_.open_lists.end());
        book_.open_lists = std::move(still_open);
        throw;
    }
    book_.open_lists = std::move(still_open);
    if (moved) store_->save_sweep(book_.open_lists);
}

bool ExchangeLedger::fill_if_crossed(const OcoList& list, std::int64_t now_s)
{
    const auto hit =
        first_crossing(*market_, list.symbol, list.swept_until + 1, now_s, list.above_price, list.below_stop);
    if (!hit) return false;
    // The price passes through the level on its way between quotes, so the
    // leg meets a bid at its own price: the limit-maker at its limit, the
    // stop's limit (which the client sets at the stop) as it triggers.
    const ExchangeSymbol& s = *symbol(list.symbol);
    const double price = hit->above ? list.above_price : list.below_price;
    Balances balances = book_.balances.at(list.api_key);
    AssetBalance& base = balances[s.base];
    base.locked = exchange_amount(base.locked - list.qty);
    const double proceeds = exchange_amount(list.qty * price);
    balances[s.quote].free = exchange_amount(balances[s.quote].free + proceeds);
    ExchangeCounters counters = book_.counters;
    SpotTrade trade{counters.next_trade_id++,
                    list.api_key,
                    list.symbol,
                    hit->above ? list.above_order_id : list.below_order_id,
                    list.list_id,
                    price,
                    list.qty,
                    proceeds,
                    false,
                    hit->above,
                    hit->second * 1000};
    commit(ExchangeChange{list.api_key, balances, {trade}, {}, {list.list_id}, counters});
    book_.balances[list.api_key] = balances;
    book_.counters = counters;
    book_.trades.push_back(trade);
    return true;
}

Balances ExchangeLedger::balances(const std::string& api_key)
{
    std::lock_guard lock(mutex_);
    sweep_locked(epoch_seconds(now()));
    const auto it = book_.balances.find(api_key);
    return it == book_.balances.end() ? Balances{} : it->second;
}

std::vector<SpotTrade> ExchangeLedger::trades(const std::string& api_key, const std::string& symbol, std::size_t limit,
                                              std::optional<std::int64_t> from_id)
{
    std::lock_guard lock(mutex_);
    sweep_locked(epoch_seconds(now()));
    std::vector<SpotTrade> out;
    for (const SpotTrade& t : book_.trades)
        if (t.api_key == api_key && t.symbol == symbol && (!from_id || t.id >= *from_id)) out.push_back(t);
    if (out.size() > limit) {
        if (from_id)
            out.resize(limit);
        else
            out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(limit));
    }
    return out;
}

std::vector<OcoList> ExchangeLedger::open_lists(const std::string& api_key)
{
    std::lock_guard lock(mutex_);
    sweep_locked(epoch_seconds(now()));
    std::vector<OcoList> out;
    for (const OcoList& l : book_.open_lists)
        if (l.api_key == api_key) out.push_back(l);
    return out;
}

}  // namespace velmora::sim
