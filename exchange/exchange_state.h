// The exchange side's state: the connected client, the chosen network, the
// per-symbol trading rules, the book, the auto-trading loop's settings and
// results, and the exchange's own event list. A part of the engine context,
// made at its first use: a fresh engine has a fresh one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/guarded.h"
#include "exchange/loop_thread.h"
#include "exchange/own_trades.h"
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

// Support and resistance counts of one timeframe and the direction found there.
struct LevelCounts {
    std::size_t supports = 0;
    std::size_t resistances = 0;
    std::optional<std::string> signal;  // "buy", "sell" or none
};

// The auto-trading loop's last result for one symbol.
struct ScanDetail {
    bool missing_data = false;  // bars could not be fetched: every count 0, no direction
    LevelCounts m5;
    LevelCounts m15;  // its signal is always none
    bool aligned = false;  // a direction was found
    std::optional<std::int64_t> cooldown_until;  // epoch seconds, while a cooldown holds orders back
};

// As the dashboard reads it: {"m5": {"supports", "resistances", "signal"},
// "m15": {…}, "aligned"[, "cooldown": true, "cooldown_until"]}, or with
// missing data {"m1", "m5", "m15" each {0, 0, null}, "aligned": false}.
nlohmann::json scan_detail_json(const ScanDetail& detail);

inline constexpr std::size_t TRADE_HISTORY_ENTRIES = 500;

// The event list keeps this many lines, the newest; the dashboard shows the last 200.
inline constexpr std::size_t EXCHANGE_LOG_LINES = 1000;
// The auto-trading loop cuts it to this many after each line of its own.
inline constexpr std::size_t LOOP_LOG_LINES = 500;

inline constexpr double DEFAULT_WEB_QTY = 0.001;

class ExchangeState {
public:
    // The endpoints from BINANCE_SPOT_BASE_URL and BINANCE_TESTNET_BASE_URL.
    ExchangeState();
    // Stops the auto-trading loop and waits for its sweep to end.
    ~ExchangeState();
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

    // The auto-trading loop: its flag, the quantity per order, the share of
    // the sweep done (0–100), the last result per symbol, and per symbol the
    // epoch seconds before which it sends no order.
    std::atomic<bool> binance_web_running{false};
    std::atomic<double> binance_web_qty{DEFAULT_WEB_QTY};
    std::atomic<int> binance_scan_progress{0};
    Guarded<std::map<std::string, ScanDetail>> binance_scan_detail;
    Guarded<std::map<std::string, double>> binance_cooldowns;
    // The loop's one thread; the destructor joins it before any member goes.
    LoopThread binance_loop{binance_web_running};

    // The account's own trades per symbol, kept a few seconds for the realised profit.
    OwnTradeLists own_trade_lists;

    // Adds a line, keeping the newest `keep`.
    void log(std::string line, std::size_t keep = EXCHANGE_LOG_LINES);
    std::vector<std::string> logs(std::size_t last = EXCHANGE_LOG_LINES) const;

private:
    Guarded<std::vector<std::string>> binance_logs_;
};

// The current engine's exchange state (see engine()). Throws std::logic_error
// when no engine is installed.
ExchangeState& exchange_state();

}  // namespace velmora::exchange
