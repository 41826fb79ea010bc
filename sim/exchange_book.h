// What the loopback exchange keeps per account: balances, the trades it made
// and the OCO lists still open.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora::sim {

struct AssetBalance {
    double free = 0;
    double locked = 0;  // held by open orders
};

using Balances = std::map<std::string, AssetBalance>;  // asset → balance

struct SpotTrade {
    std::int64_t id = 0;
    std::string api_key;
    std::string symbol;
    std::int64_t order_id = 0;
    std::int64_t order_list_id = -1;  // -1: not part of a list
    double price = 0;
    double qty = 0;
    double quote_qty = 0;
    bool is_buyer = false;
    bool is_maker = false;
    std::int64_t time_ms = 0;
};

// A sell of `qty` whose legs wait on the price: a limit-maker at `above_price`
// and a stop-loss-limit triggered at `below_stop` with its limit at `below_price`.
struct OcoList {
    std::int64_t list_id = 0;
    std::string api_key;
    std::string symbol;
    double qty = 0;
    double above_price = 0;
    double below_stop = 0;
    double below_price = 0;
    std::int64_t above_order_id = 0;
    std::int64_t below_order_id = 0;
    std::int64_t placed_ms = 0;
    std::int64_t swept_until = 0;  // the last second whose quotes have been checked against the legs
};

struct ExchangeCounters {
    std::int64_t next_order_id = 1;
    std::int64_t next_trade_id = 1;
    std::int64_t next_list_id = 1;
};

struct ExchangeBook {
    ExchangeCounters counters;
    std::map<std::string, Balances> balances;  // API key → balances
    std::vector<OcoList> open_lists;           // in the order they were placed
    std::vector<SpotTrade> trades;             // oldest first
};

// The outcome of one operation on one account, stored all or nothing.
struct ExchangeChange {
    std::string api_key;
    Balances balances;  // the account's balances as they now stand
    std::vector<SpotTrade> new_trades;
    std::vector<OcoList> opened_lists;
    std::vector<std::int64_t> closed_lists;
    ExchangeCounters counters;
};

}  // namespace velmora::sim
