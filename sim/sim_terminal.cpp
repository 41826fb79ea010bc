#include "sim/sim_terminal.h"

#include <algorithm>
#include <cctype>

#include "sim/sqlite_account_store.h"

namespace velmora::sim {

using namespace mt5;

namespace {

bool same_path(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

SimTerminal::SimTerminal(std::shared_ptr<Clock> clock, std::shared_ptr<Market> market, SimSettings settings,
                         std::shared_ptr<AccountStore> store)
    : clock_(std::move(clock)),
      market_(std::move(market)),
      settings_(std::move(settings)),
      store_(store ? std::move(store) : SqliteAccountStore::in_memory()),
      broker_(*market_, settings_.accounts, epoch_seconds(clock_->now()), *store_),
      last_login_(settings_.default_login)
{
}

SimTerminal::~SimTerminal() = default;

std::int64_t SimTerminal::now() const { return epoch_seconds(clock_->now()); }

bool SimTerminal::fail(int code, std::string text)
{
    last_error_ = {code, std::move(text)};
    return false;
}

void SimTerminal::succeed() { last_error_ = {}; }

bool SimTerminal::begin_call()
{
    if (no_answer_pending_) {
        no_answer_pending_ = false;
        return fail(RES_E_INTERNAL_FAIL_TIMEOUT, "IPC timeout");
    }
    if (!attached_) return fail(RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection");
    broker_.sweep(now());
    succeed();
    return true;
}

bool SimTerminal::begin_account_call()
{
    if (!begin_call()) return false;
    if (active_login_ == 0) return fail(RES_E_AUTH_FAILED, "Terminal: Authorization failed");
    return true;
}

bool SimTerminal::check_credentials(std::int64_t login, const std::string& password, const std::string& server)
{
    for (const auto& account : settings_.accounts)
        if (account.login == login && account.password == password && account.server == server) return true;
    return fail(RES_E_AUTH_FAILED, "Terminal: Authorization failed");
}

bool SimTerminal::initialize(const std::string& path, const std::optional<Credentials>& credentials)
{
    std::lock_guard lock(mutex_);
    if (no_answer_pending_) {
        no_answer_pending_ = false;
        return fail(RES_E_INTERNAL_FAIL_TIMEOUT, "IPC timeout");
    }
    if (!path.empty() && !same_path(path, settings_.terminal_path))
        return fail(RES_E_INTERNAL_FAIL_INIT, "IPC initialize failed, MetaTrader 5 x64 not found");
    if (credentials && !check_credentials(credentials->login, credentials->password, credentials->server)) {
        attached_ = false;
        active_login_ = 0;
        return false;
    }
    attached_ = true;
    connected_ = true;
    ++connections_;
    active_login_ = credentials ? credentials->login : last_login_;
    last_login_ = active_login_;
    broker_.sweep(now());
    succeed();
    return true;
}

bool SimTerminal::login(std::int64_t login, const std::string& password, const std::string& server)
{
    std::lock_guard lock(mutex_);
    if (!begin_call()) return false;
    // A refused login leaves the account that was active in place.
    if (!check_credentials(login, password, server)) return false;
    active_login_ = login;
    last_login_ = login;
    connected_ = true;
    ++connections_;
    return true;
}

void SimTerminal::shutdown()
{
    std::lock_guard lock(mutex_);
    attached_ = false;
    connected_ = false;
    active_login_ = 0;
    succeed();
}

LastError SimTerminal::last_error() const
{
    std::lock_guard lock(mutex_);
    return last_error_;
}

std::optional<TerminalInfo> SimTerminal::terminal_info()
{
    std::lock_guard lock(mutex_);
    if (!begin_call()) return std::nullopt;
    TerminalInfo info;
    info.connected = connected_;
    info.trade_allowed = trade_allowed_;
    info.name = "Velmora Simulated Terminal";
    info.company = "Velmora Simulated Markets";
    info.path = settings_.terminal_path;
    info.build = 1;
    return info;
}

std::optional<AccountInfo> SimTerminal::account_info()
{
    std::lock_guard lock(mutex_);
    if (!begin_account_call()) return std::nullopt;
    return broker_.account_info(active_login_, now());
}

std::optional<std::vector<SymbolInfo>> SimTerminal::symbols_get()
{
    std::lock_guard lock(mutex_);
    if (!begin_call()) return std::nullopt;
    const std::string currency = active_login_ ? broker_.account_currency(active_login_) : "USD";
    std::vector<SymbolInfo> list;
    for (const auto& spec : market_->instruments()) list.push_back(broker_.symbol_info(spec, currency, now()));
    return list;
}

std::optional<SymbolInfo> SimTerminal::symbol_info(const std::string& symbol)
{
    std::lock_guard lock(mutex_);
    if (!begin_call()) return std::nullopt;
    const InstrumentSpec* spec = market_->instrument(symbol);
    if (!spec) return fail(RES_E_NOT_FOUND, "Terminal: Not found"), std::nullopt;
    const std::string currency = active_login_ ? broker_.account_currency(active_login_) : "USD";
    return broker_.symbol_info(*spec, currency, now());
}

std::optional<Tick> SimTerminal::symbol_info_tick(const std::string& symbol)
{
    std::lock_guard lock(mutex_);
    if (!begin_call()) return std::nullopt;
    const InstrumentSpec* spec = market_->instrument(symbol);
    if (!spec) return fail(RES_E_NOT_FOUND, "Terminal: Not found"), std::nullopt;
    // Symbols outside the market watch, symbols cut off by a test and times
    // without market data have no quote.
    const auto q = market_->quote(symbol, now());
    if (!spec->visible || conditions_.no_tick.count(symbol) || !q)
        return fail(RES_E_NOT_FOUND, "Terminal: No prices"), std::nullopt;
    Tick tick;
    tick.time = q->time;
    tick.time_msc = q->time * 1000;  // the quote's own second, so replayed history agrees with itself
    tick.bid = q->bid;
    tick.ask = q->ask;
    return tick;
}

std::optional<std::vector<Rate>> SimTerminal::copy_rates_from_pos(const std::string& symbol, Timeframe tf,
                                                                  int start_pos, int count)
{
    std::lock_guard lock(mutex_);
    if (!begin_call()) return std::nullopt;
    if (start_pos < 0 || count <= 0 || timeframe_seconds(tf) == 0)
        return fail(RES_E_INVALID_PARAMS, "Invalid params"), std::nullopt;
    if (!market_->instrument(symbol)) return fail(RES_E_NOT_FOUND, "Terminal: Not found"), std::nullopt;
    return market_->rates(symbol, tf, now(), start_pos, count);
}

std::optional<std::vector<TradePosition>> SimTerminal::positions_get()
{
    std::lock_guard lock(mutex_);
    if (!begin_account_call()) return std::nullopt;
    return broker_.positions(active_login_, now());
}

std::optional<std::vector<TradePosition>> SimTerminal::positions_get(const std::string& symbol)
{
    std::lock_guard lock(mutex_);
    if (!begin_account_call()) return std::nullopt;
    auto list = broker_.positions(active_login_, now());
    std::erase_if(list, [&](const TradePosition& p) { return p.symbol != symbol; });
    return list;
}

std::optional<std::vector<TradePosition>> SimTerminal::positions_get(Ticket ticket)
{
    std::lock_guard lock(mutex_);
    if (!begin_account_call()) return std::nullopt;
    auto list = broker_.positions(active_login_, now());
    std::erase_if(list, [&](const TradePosition& p) { return p.ticket != ticket; });
    return list;
}

std::optional<std::vector<TradeDeal>> SimTerminal::history_deals_get(std::int64_t from, std::int64_t to)
{
    std::lock_guard lock(mutex_);
    if (!begin_account_call()) return std::nullopt;
    std::vector<TradeDeal> list;
    for (const auto& deal : broker_.deals(active_login_))
        if (deal.time >= from && deal.time <= to) list.push_back(deal);
    return list;
}

std::optional<std::vector<TradeDeal>> SimTerminal::history_deals_get(Ticket ticket)
{
    std::lock_guard lock(mutex_);
    if (!begin_account_call()) return std::nullopt;
    std::vector<TradeDeal> list;
    for (const auto& deal : broker_.deals(active_login_))
        if (deal.ticket == ticket) list.push_back(deal);
    return list;
}

std::optional<OrderResult> SimTerminal::order_send(const TradeRequest& request)
{
    std::lock_guard lock(mutex_);
    if (!begin_account_call()) return std::nullopt;
    OrderResult refused;
    refused.request = request;
    if (!connected_) {
        refused.retcode = TRADE_RETCODE_CONNECTION;
        refused.comment = "No connection";
        return answered(std::move(refused));
    }
    if (!trade_allowed_) {
        refused.retcode = TRADE_RETCODE_CLIENT_DISABLES_AT;
        refused.comment = "AutoTrading disabled by client";
        return answered(std::move(refused));
    }
    mt5::OrderResult result = broker_.execute(active_login_, request, now(), conditions_);
    if (trade_observer_) trade_observer_(active_login_, request, result);
    return answered(std::move(result));
}

OrderResult SimTerminal::answered(OrderResult result)
{
    if (result.retcode == TRADE_RETCODE_DONE) return result;
    fail(result.retcode == TRADE_RETCODE_CLIENT_DISABLES_AT ? RES_E_AUTO_TRADING_DISABLED : RES_E_FAIL,
         result.comment);
    return result;
}

void SimTerminal::set_trade_observer(TradeObserver observer)
{
    std::lock_guard lock(mutex_);
    trade_observer_ = std::move(observer);
}

void SimTerminal::set_deal_observer(Broker::DealListener observer)
{
    std::lock_guard lock(mutex_);
    broker_.set_deal_listener(std::move(observer));
}

void SimTerminal::inject(Fault fault)
{
    std::lock_guard lock(mutex_);
    switch (fault) {
    case Fault::Disconnect: connected_ = false; break;
    case Fault::NoAnswer: no_answer_pending_ = true; break;
    case Fault::Requote: conditions_.requote_next = true; break;
    case Fault::InvalidStops: conditions_.invalid_stops_next = true; break;
    }
}

void SimTerminal::set_market_closed(const std::string& symbol, bool closed)
{
    std::lock_guard lock(mutex_);
    if (closed)
        conditions_.market_closed.insert(symbol);
    else
        conditions_.market_closed.erase(symbol);
}

void SimTerminal::set_no_tick(const std::string& symbol, bool missing)
{
    std::lock_guard lock(mutex_);
    if (missing)
        conditions_.no_tick.insert(symbol);
    else
        conditions_.no_tick.erase(symbol);
}

void SimTerminal::set_trade_allowed(bool allowed)
{
    std::lock_guard lock(mutex_);
    trade_allowed_ = allowed;
}

void SimTerminal::set_connected(bool connected)
{
    std::lock_guard lock(mutex_);
    connected_ = connected;
}

std::uint64_t SimTerminal::connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void SimTerminal::clear_pending_faults()
{
    std::lock_guard lock(mutex_);
    no_answer_pending_ = false;
    conditions_.requote_next = false;
    conditions_.invalid_stops_next = false;
}

std::optional<AccountInfo> SimTerminal::observe_account()
{
    std::lock_guard lock(mutex_);
    if (!attached_ || active_login_ == 0) return std::nullopt;
    broker_.sweep(now());
    return broker_.account_info(active_login_, now());
}

}  // namespace velmora::sim
