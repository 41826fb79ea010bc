// The account's own trades per symbol, read once and kept for a few seconds.
// The dashboard asks for the realised profit every second, and a trade list
// costs the exchange's request weight 20 of the few thousand allowed a
// minute: asked afresh each time for a couple of symbols, that passes the
// limit, and the exchange first refuses and then bans the address.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora::exchange {

class SpotClient;

// One own trade as the profit walk reads it.
struct OwnTrade {
    std::int64_t time_ms = 0;  // 0 when the trade has none
    bool buyer = false;
    double qty = 0;    // 0 when missing
    double price = 0;  // 0 when missing
};

// A symbol's trades by time (a stable order: trades of one millisecond stay
// as the exchange listed them). When a quantity or price cannot be read,
// `trades` ends before that trade and `complete` is false: a walk over the
// list stops there, keeping what it took from the trades before.
struct OwnTradeList {
    std::vector<OwnTrade> trades;
    bool complete = true;
};

// The exchange's answer as a list; throws std::invalid_argument when it is no
// list or a trade's time is neither missing nor a number, since such a list
// cannot be put in time order.
OwnTradeList read_own_trades(const nlohmann::json& answer);

class OwnTradeLists {
public:
    using SteadyClock = std::chrono::steady_clock;

    // Lists younger than `keep` are answered without asking the exchange.
    explicit OwnTradeLists(SteadyClock::duration keep = std::chrono::seconds(5)) : keep_(keep) {}

    // The lists of `symbols` on `client`'s account: kept ones while fresh, the
    // others fetched now, one request per symbol. A symbol whose trades cannot
    // be read is left out (and asked again next time). One caller fetches at
    // a time, so callers that come together share one round of requests.
    std::map<std::string, std::shared_ptr<const OwnTradeList>> lists(const std::shared_ptr<SpotClient>& client,
                                                                    const std::vector<std::string>& symbols);
    // Drops the symbol's list, after an order of ours changed it.
    void forget(const std::string& symbol);
    void set_keep(SteadyClock::duration keep);

private:
    struct Entry {
        std::weak_ptr<SpotClient> client;  // a list belongs to the connection that read it
        SteadyClock::time_point read_at;
        std::shared_ptr<const OwnTradeList> list;
    };

    std::mutex fetch_mutex_;  // held over a round of requests
    std::mutex mutex_;        // guards what follows
    SteadyClock::duration keep_;
    std::map<std::string, Entry> entries_;
};

}  // namespace velmora::exchange
