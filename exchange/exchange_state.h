// The exchange side's process-wide state: the connected client, the chosen
// network, the per-symbol trading rules and the exchange's own event list.
// The program has one; tests make a fresh one per test, like the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/guarded.h"
#include "exchange/spot_client.h"

namespace velmora::exchange {

// Filter type ("LOT_SIZE", "PRICE_FILTER", "NOTIONAL", …) → that filter's object.
using SymbolFilters = std::map<std::string, nlohmann::json>;

// A holding of the book: quantity and average entry price.
struct Holding {
    double qty = 0;
    double avg = 0;
};

// One entry of the local trade record.
struct TradeEntry {
    std::string time;  // local time, ISO 8601 to the second
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    double qty = 0;
    double price = 0;
    double pnl = 0;
};

// Exits placed after a buy: percentages of the fill price (0: none).
struct ExitSettings {
    double tp_pct = 0;
    double sl_pct = 0;
    bool use_oco = false;
};

inline constexpr std::size_t TRADE_HISTORY_ENTRIES = 500;

// The event list keeps this many lines, the newest; the dashboard shows the last 200.
inline constexpr std::size_t EXCHANGE_LOG_LINES = 1000;

class ExchangeState {
public:
    // The endpoints from BINANCE_SPOT_BASE_URL and BINANCE_TESTNET_BASE_URL.
    ExchangeState();
    ExchangeState(const ExchangeState&) = delete;
    ExchangeState& operator=(const ExchangeState&) = delete;

    // Where a connect goes; tests point both at a loopback exchange.
    std::string live_url;
    std::string testnet_url;
    bool live_url_configured = false;  // shown as "default" when not
    std::string ca_file;               // empty: the system's authorities

    Guarded<std::shared_ptr<SpotClient>> binance_client;
    std::atomic<bool> binance_use_testnet{true};
    std::atomic<bool> binance_use_futures{false};  // no futures client exists: stays false
    std::atomic<bool> binance_enabled{false};
    Guarded<std::map<std::string, SymbolFilters>> binance_filters_cache;  // never emptied

    Guarded<std::map<std::string, Holding>> binance_positions;
    Guarded<std::vector<TradeEntry>> binance_trade_history;  // oldest first, at most TRADE_HISTORY_ENTRIES
    Guarded<std::map<std::string, ExitSettings>> binance_settings;  // upper-case symbol → exits
    Guarded<std::vector<std::string>> binance_symbols{std::vector<std::string>{"BTCUSDT", "ETHUSDT"}};

    void log(std::string line);
    std::vector<std::string> logs(std::size_t last = EXCHANGE_LOG_LINES) const;

private:
    Guarded<std::vector<std::string>> binance_logs_;
};

// The current exchange state. Throws std::logic_error when none is installed.
ExchangeState& exchange_state();

// Installs `state` as the current one for the life of this object.
class ScopedExchangeState {
public:
    explicit ScopedExchangeState(ExchangeState& state);
    ~ScopedExchangeState();
    ScopedExchangeState(const ScopedExchangeState&) = delete;
    ScopedExchangeState& operator=(const ScopedExchangeState&) = delete;

private:
    ExchangeState* previous_;
};

}  // namespace velmora::exchange
