// Records and constants of the trading terminal, with the terminal's own
// numeric values so that codes in logs read as the terminal prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace mt5 {

using Ticket = std::uint64_t;

enum Timeframe : int {
    TIMEFRAME_M1 = 1,
    TIMEFRAME_M5 = 5,
    TIMEFRAME_M15 = 15,
    TIMEFRAME_H1 = 16385,
    TIMEFRAME_H4 = 16388,
    TIMEFRAME_D1 = 16408,
    TIMEFRAME_W1 = 32769,
};

// The seven timeframes the engine works on, shortest first.
inline constexpr Timeframe ALL_TIMEFRAMES[] = {TIMEFRAME_M1, TIMEFRAME_M5, TIMEFRAME_M15, TIMEFRAME_H1,
                                               TIMEFRAME_H4, TIMEFRAME_D1, TIMEFRAME_W1};

// Length of one bar in seconds; 0 for a value that is not a timeframe.
std::int64_t timeframe_seconds(Timeframe tf);
// "M1" … "W1"; empty for a value that is not a timeframe.
std::string timeframe_name(Timeframe tf);
std::optional<Timeframe> timeframe_from_name(const std::string& name);

enum OrderType : int { ORDER_TYPE_BUY = 0, ORDER_TYPE_SELL = 1 };
enum PositionType : int { POSITION_TYPE_BUY = 0, POSITION_TYPE_SELL = 1 };
enum TradeAction : int { TRADE_ACTION_DEAL = 1, TRADE_ACTION_SLTP = 6 };
enum OrderTime : int { ORDER_TIME_GTC = 0 };
enum OrderFilling : int { ORDER_FILLING_FOK = 0, ORDER_FILLING_IOC = 1, ORDER_FILLING_RETURN = 2 };

// Bits of a symbol's filling_mode.
inline constexpr int SYMBOL_FILLING_FOK = 1;
inline constexpr int SYMBOL_FILLING_IOC = 2;
inline constexpr int SYMBOL_FILLING_RETURN = 4;

enum SymbolTradeMode : int {
    SYMBOL_TRADE_MODE_DISABLED = 0,
    SYMBOL_TRADE_MODE_LONGONLY = 1,
    SYMBOL_TRADE_MODE_SHORTONLY = 2,
    SYMBOL_TRADE_MODE_CLOSEONLY = 3,
    SYMBOL_TRADE_MODE_FULL = 4,
};

// How a symbol's market deals are executed. Instant execution fills at the
// price the request names or requotes; market execution fills at the price the
// broker has when the request arrives, whatever the request names.
enum SymbolTradeExecution : int {
    SYMBOL_TRADE_EXECUTION_REQUEST = 0,
    SYMBOL_TRADE_EXECUTION_INSTANT = 1,
    SYMBOL_TRADE_EXECUTION_MARKET = 2,
    SYMBOL_TRADE_EXECUTION_EXCHANGE = 3,
};

// How an account keeps positions: netting holds one position per symbol that
// orders add to, reduce, close or reverse; hedging keeps each order's own.
enum AccountMarginMode : int {
    ACCOUNT_MARGIN_MODE_RETAIL_NETTING = 0,
    ACCOUNT_MARGIN_MODE_EXCHANGE = 1,
    ACCOUNT_MARGIN_MODE_RETAIL_HEDGING = 2,
};
enum AccountTradeMode : int { ACCOUNT_TRADE_MODE_DEMO = 0, ACCOUNT_TRADE_MODE_CONTEST = 1, ACCOUNT_TRADE_MODE_REAL = 2 };
enum DealEntry : int { DEAL_ENTRY_IN = 0, DEAL_ENTRY_OUT = 1, DEAL_ENTRY_INOUT = 2, DEAL_ENTRY_OUT_BY = 3 };
enum DealType : int { DEAL_TYPE_BUY = 0, DEAL_TYPE_SELL = 1, DEAL_TYPE_BALANCE = 2, DEAL_TYPE_CREDIT = 3 };

// What made a deal happen: an order from the desktop, a phone, the web or a
// program, or the trade server itself (stop-loss, take-profit, stop-out, ...).
enum DealReason : int {
    DEAL_REASON_CLIENT = 0,
    DEAL_REASON_MOBILE = 1,
    DEAL_REASON_WEB = 2,
    DEAL_REASON_EXPERT = 3,
    DEAL_REASON_SL = 4,
    DEAL_REASON_TP = 5,
    DEAL_REASON_SO = 6,
    DEAL_REASON_ROLLOVER = 7,
    DEAL_REASON_VMARGIN = 8,
    DEAL_REASON_SPLIT = 9,
};

// Where the order that opened a position came from.
enum PositionReason : int {
    POSITION_REASON_CLIENT = 0,
    POSITION_REASON_MOBILE = 1,
    POSITION_REASON_WEB = 2,
    POSITION_REASON_EXPERT = 3,
};

enum TradeRetcode : int {
    TRADE_RETCODE_REQUOTE = 10004,
    TRADE_RETCODE_REJECT = 10006,
    TRADE_RETCODE_DONE = 10009,
    TRADE_RETCODE_ERROR = 10011,
    TRADE_RETCODE_TIMEOUT = 10012,
    TRADE_RETCODE_INVALID = 10013,
    TRADE_RETCODE_INVALID_VOLUME = 10014,
    TRADE_RETCODE_INVALID_PRICE = 10015,
    TRADE_RETCODE_INVALID_STOPS = 10016,
    TRADE_RETCODE_TRADE_DISABLED = 10017,
    TRADE_RETCODE_MARKET_CLOSED = 10018,
    TRADE_RETCODE_NO_MONEY = 10019,
    TRADE_RETCODE_PRICE_OFF = 10021,
    TRADE_RETCODE_NO_CHANGES = 10025,
    TRADE_RETCODE_CLIENT_DISABLES_AT = 10027,
    TRADE_RETCODE_FROZEN = 10029,
    TRADE_RETCODE_INVALID_FILL = 10030,
    TRADE_RETCODE_CONNECTION = 10031,
    TRADE_RETCODE_LIMIT_VOLUME = 10034,
    TRADE_RETCODE_POSITION_CLOSED = 10036,
    TRADE_RETCODE_INVALID_CLOSE_VOLUME = 10038,
};

// Result codes of last_error().
enum ErrorCode : int {
    RES_S_OK = 1,
    RES_E_FAIL = -1,
    RES_E_INVALID_PARAMS = -2,
    RES_E_NO_MEMORY = -3,
    RES_E_NOT_FOUND = -4,
    RES_E_INVALID_VERSION = -5,
    RES_E_AUTH_FAILED = -6,
    RES_E_UNSUPPORTED = -7,
    RES_E_AUTO_TRADING_DISABLED = -8,
    RES_E_INTERNAL_FAIL = -10000,
    RES_E_INTERNAL_FAIL_SEND = -10001,
    RES_E_INTERNAL_FAIL_RECEIVE = -10002,
    RES_E_INTERNAL_FAIL_INIT = -10003,
    RES_E_INTERNAL_FAIL_CONNECT = -10004,
    RES_E_INTERNAL_FAIL_TIMEOUT = -10005,
};

struct LastError {
    int code = RES_S_OK;
    std::string text = "Success";
    bool operator==(const LastError&) const = default;
};

struct TerminalInfo {
    bool connected = false;      // to the trade server
    bool trade_allowed = false;  // algorithmic trading switched on
    std::string name;
    std::string company;
    std::string path;
    int build = 0;
};

struct AccountInfo {
    std::int64_t login = 0;
    AccountTradeMode trade_mode = ACCOUNT_TRADE_MODE_DEMO;
    int leverage = 0;
    bool trade_allowed = true;
    AccountMarginMode margin_mode = ACCOUNT_MARGIN_MODE_RETAIL_HEDGING;
    int margin_so_mode = 0;  // 0: levels in percent
    int currency_digits = 2;
    double balance = 0;
    double credit = 0;
    double profit = 0;
    double equity = 0;
    double margin = 0;
    double margin_free = 0;
    double margin_level = 0;  // percent; 0 without margin in use
    double margin_so_call = 100;
    double margin_so_so = 50;
    std::string name;
    std::string server;
    std::string currency;
    std::string company;
};

// The whole record as a field map, in the terminal's field order.
nlohmann::ordered_json as_field_map(const AccountInfo& a);

struct SymbolInfo {
    std::string name;
    std::string description;
    std::string currency_base;
    std::string currency_profit;
    std::string currency_margin;
    bool visible = true;
    int digits = 5;
    double point = 0.00001;
    SymbolTradeMode trade_mode = SYMBOL_TRADE_MODE_FULL;
    SymbolTradeExecution trade_exemode = SYMBOL_TRADE_EXECUTION_MARKET;
    double trade_contract_size = 100000;
    double trade_tick_value = 0;  // value of one tick for one lot, in the account currency
    double trade_tick_size = 0.00001;
    double volume_min = 0.01;
    double volume_max = 100;
    double volume_step = 0.01;
    int filling_mode = SYMBOL_FILLING_FOK | SYMBOL_FILLING_IOC;
    int trade_stops_level = 0;  // points
    int freeze_level = 0;       // points
    int spread = 0;             // current spread in points
    double bid = 0;
    double ask = 0;
};

struct Tick {
    std::int64_t time = 0;
    double bid = 0;
    double ask = 0;
    double last = 0;
    std::uint64_t volume = 0;
    std::int64_t time_msc = 0;
    double volume_real = 0;
};

struct Rate {
    std::int64_t time = 0;  // bar open, seconds since the epoch (UTC)
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    std::int64_t tick_volume = 0;
    int spread = 0;  // points
    std::int64_t real_volume = 0;
    bool operator==(const Rate&) const = default;
};

struct TradePosition {
    Ticket ticket = 0;
    std::int64_t time = 0;
    std::int64_t time_msc = 0;
    PositionType type = POSITION_TYPE_BUY;
    std::int64_t magic = 0;
    Ticket identifier = 0;
    PositionReason reason = POSITION_REASON_CLIENT;
    double volume = 0;
    double price_open = 0;
    double sl = 0;  // 0 = unset
    double tp = 0;  // 0 = unset
    double price_current = 0;
    double swap = 0;
    double profit = 0;
    std::string symbol;
    std::string comment;
};

struct TradeDeal {
    Ticket ticket = 0;
    Ticket order = 0;
    std::int64_t time = 0;
    std::int64_t time_msc = 0;
    DealType type = DEAL_TYPE_BUY;
    DealEntry entry = DEAL_ENTRY_IN;
    std::int64_t magic = 0;
    Ticket position_id = 0;
    DealReason reason = DEAL_REASON_CLIENT;
    double volume = 0;
    double price = 0;
    double commission = 0;
    double swap = 0;
    double profit = 0;
    std::string symbol;
    std::string comment;
};

// A trade request: a map whose keys may each be absent, as the terminal takes it.
struct TradeRequest {
    std::optional<TradeAction> action;
    std::optional<std::string> symbol;
    std::optional<double> volume;
    std::optional<OrderType> type;
    std::optional<Ticket> position;
    std::optional<double> price;
    std::optional<double> sl;
    std::optional<double> tp;
    std::optional<int> deviation;
    std::optional<std::int64_t> magic;
    std::optional<std::string> comment;
    std::optional<OrderTime> type_time;
    std::optional<OrderFilling> type_filling;
    bool operator==(const TradeRequest&) const = default;
};

// The present keys, in the order action, symbol, volume, type, position, price,
// sl, tp, deviation, magic, comment, type_time, type_filling.
nlohmann::ordered_json to_json(const TradeRequest& r);

struct OrderResult {
    int retcode = 0;
    Ticket deal = 0;
    Ticket order = 0;
    double volume = 0;
    double price = 0;
    double bid = 0;
    double ask = 0;
    std::string comment;
    TradeRequest request;
};

}  // namespace mt5
