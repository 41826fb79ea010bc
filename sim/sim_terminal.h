// The simulated terminal: a broker with hedging accounts, market deals,
// stop-loss and take-profit on ticks, margin and the broker's rejections, on
// top of the simulated market and the shared clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "execution/clock.h"
#include "execution/terminal.h"
#include "sim/account_store.h"
#include "sim/broker.h"
#include "sim/market.h"
#include "sim/sim_settings.h"

namespace velmora::sim {

// What a test can make the terminal do wrong.
enum class Fault {
    Disconnect,    // the trade server connection drops until the next initialize or login
    NoAnswer,      // the next call of any kind gets no answer
    Requote,       // the next deal request is requoted, whatever the symbol's execution mode
    InvalidStops,  // the next request carrying a stop or target is refused for its stops
};

class SimTerminal final : public mt5::Terminal {
public:
    // The broker keeps its accounts in `store`; without one, in memory for the
    // terminal's life. Throws std::runtime_error when the store cannot be
    // read or holds accounts of another market.
    SimTerminal(std::shared_ptr<Clock> clock, std::shared_ptr<Market> market, SimSettings settings,
                std::shared_ptr<AccountStore> store = nullptr);
    ~SimTerminal() override;

    bool initialize(const std::string& path, const std::optional<mt5::Credentials>& credentials) override;
    bool login(std::int64_t login, const std::string& password, const std::string& server) override;
    void shutdown() override;
    mt5::LastError last_error() const override;

    std::optional<mt5::TerminalInfo> terminal_info() override;
    std::optional<mt5::AccountInfo> account_info() override;
    std::optional<std::vector<mt5::SymbolInfo>> symbols_get() override;
    std::optional<mt5::SymbolInfo> symbol_info(const std::string& symbol) override;
    std::optional<mt5::Tick> symbol_info_tick(const std::string& symbol) override;
    std::optional<std::vector<mt5::Rate>> copy_rates_from_pos(const std::string& symbol, mt5::Timeframe tf,
                                                              int start_pos, int count) override;

    std::optional<std::vector<mt5::TradePosition>> positions_get() override;
    std::optional<std::vector<mt5::TradePosition>> positions_get(const std::string& symbol) override;
    std::optional<std::vector<mt5::TradePosition>> positions_get(mt5::Ticket ticket) override;

    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(std::int64_t from, std::int64_t to) override;
    std::optional<std::vector<mt5::TradeDeal>> history_deals_get(mt5::Ticket ticket) override;

    std::optional<mt5::OrderResult> order_send(const mt5::TradeRequest& request) override;

    // Fault injection and broker switches, for tests and demonstrations.
    void inject(Fault fault);
    void set_market_closed(const std::string& symbol, bool closed);
    void set_no_tick(const std::string& symbol, bool missing);
    void set_trade_allowed(bool allowed);  // the terminal's algorithmic-trading switch
    void set_connected(bool connected);    // to the trade server, as a disconnect or a login leaves it
    // How many initialize and login calls have connected the trade server.
    std::uint64_t connections() const;
    // Drops the one-shot faults still waiting for a call (no answer, requote,
    // invalid stops), so that a fault meant for one call meets no other.
    void clear_pending_faults();

    // The logged-in account as of now, for observers such as a replay's
    // equity chart: not a terminal call, so it meets no fault and leaves
    // last_error alone. Nothing when no account is logged in.
    std::optional<mt5::AccountInfo> observe_account();

    // Told of every request that reached the broker, with its result, in the
    // order executed and under the terminal's lock: what a replay reads the
    // stops and targets of its positions from. The observer must not call back.
    using TradeObserver =
        std::function<void(std::int64_t login, const mt5::TradeRequest& request, const mt5::OrderResult& result)>;
    void set_trade_observer(TradeObserver observer);
    // Told of every deal, with the account's balance and equity just after it
    // at the deal's second (see Broker::set_deal_listener), under the
    // terminal's lock: what a replay's equity curve takes its points at deals
    // from. The observer must not call back.
    void set_deal_observer(Broker::DealListener observer);

    const Clock& clock() const { return *clock_; }
    const Market& market() const { return *market_; }

private:
    // Every public call starts here: false when the terminal is not attached or
    // a NoAnswer fault is pending; otherwise brings every account up to the
    // clock (stops, targets and stop-outs hit since the last call).
    bool begin_call();
    bool begin_account_call();  // begin_call, and an account is logged in
    bool check_credentials(std::int64_t login, const std::string& password, const std::string& server);
    bool fail(int code, std::string text);
    void succeed();
    // A request the broker did not carry out is a failed call: last_error
    // names the refusal in the result's own words.
    mt5::OrderResult answered(mt5::OrderResult result);
    std::int64_t now() const;

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Market> market_;
    SimSettings settings_;
    std::shared_ptr<AccountStore> store_;
    Broker broker_;

    mutable std::mutex mutex_;
    mt5::LastError last_error_;
    bool attached_ = false;
    bool connected_ = false;  // to the trade server
    bool trade_allowed_ = true;
    BrokerConditions conditions_;
    std::int64_t active_login_ = 0;  // 0: none
    std::int64_t last_login_ = 0;    // what initialize() without credentials logs into
    std::uint64_t connections_ = 0;
    bool no_answer_pending_ = false;
    TradeObserver trade_observer_;
};

}  // namespace velmora::sim
