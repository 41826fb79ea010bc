// Where the simulated broker keeps its accounts between runs: balances, open
// positions, deal history, ticket counters and the market they trade on. The
// broker reports the outcome of every operation that changes an account, and
// reads everything back when it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "execution/terminal_types.h"

namespace velmora::sim {

// One account as the broker keeps it, apart from its deal history.
struct AccountRecord {
    std::int64_t login = 0;
    std::string currency;
    double balance = 0;
    std::int64_t swept_until = 0;               // last second whose quotes have been applied
    std::vector<mt5::TradePosition> positions;  // oldest first
};

// The broker's next ticket numbers, shared by all its accounts.
struct TicketCounters {
    mt5::Ticket next_order = 70'000'001;
    mt5::Ticket next_deal = 40'000'001;
};

struct StoredAccount {
    AccountRecord record;
    std::vector<mt5::TradeDeal> deals;  // oldest first
};

struct StoredBook {
    TicketCounters counters;
    std::vector<StoredAccount> accounts;
};

class AccountStore {
public:
    virtual ~AccountStore() = default;

    // The seed of the market the stored positions were opened on; nothing
    // before it has been set.
    virtual std::optional<std::uint64_t> market_seed() const = 0;
    virtual void set_market_seed(std::uint64_t seed) = 0;
    // The latest second any stored account has been brought up to.
    virtual std::optional<std::int64_t> last_second() const = 0;

    // Everything stored; default counters and no accounts for a new store.
    virtual StoredBook load() const = 0;

    // The outcome of one operation, all or nothing: the account as it now
    // stands, the deals the operation added and the counters after it. Throws
    // std::runtime_error when it cannot be stored; then none of it is.
    virtual void save(const AccountRecord& account, std::span<const mt5::TradeDeal> new_deals,
                      const TicketCounters& counters) = 0;
};

}  // namespace velmora::sim
