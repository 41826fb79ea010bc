// The paper accounts in an SQLite database file: write-ahead logging with a
// full sync on every commit, one transaction per operation, so that a killed
// process (or a machine that loses power) keeps every operation the terminal
// acknowledged.
#pragma once

#include <filesystem>
#include <memory>

#include "sim/account_store.h"
#include "sim/sqlite_db.h"

namespace velmora::sim {

inline constexpr const char* SIM_ACCOUNTS_FILE = "sim_accounts.db";

class SqliteAccountStore final : public AccountStore {
public:
    // Opens the database, creating it when the file does not exist. Throws
    // std::runtime_error with one line naming the file when it is not a
    // readable paper-account database; it is never replaced by a fresh one.
    static std::unique_ptr<SqliteAccountStore> open(const std::filesystem::path& file);
    // A database held in memory for the life of the object.
    static std::unique_ptr<SqliteAccountStore> in_memory();

    std::optional<std::uint64_t> market_seed() const override;
    void set_market_seed(std::uint64_t seed) override;
    std::optional<std::int64_t> last_second() const override;
    StoredBook load() const override;
    void save(const AccountRecord& account, std::span<const mt5::TradeDeal> new_deals,
              const TicketCounters& counters) override;

private:
    explicit SqliteAccountStore(const std::string& path);

    void check_integrity();
    void prepare_schema();
    std::string fault(const std::string& what) const;

    mutable SqliteDatabase db_;
};

}  // namespace velmora::sim
