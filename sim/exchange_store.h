// The loopback exchange's accounts in the paper-account database of the
// simulated terminal (tables of their own beside the terminal's), so that
// paper trading on the exchange survives a restart. One transaction per
// operation; values reach SQL only as bound parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "sim/exchange_book.h"
#include "sim/sqlite_db.h"

namespace velmora::sim {

class ExchangeStore {
public:
    // Opens the database file (creating it, with the terminal's tables, when
    // it does not exist) and adds the exchange's tables when they are missing.
    // Throws std::runtime_error with one line naming the file when it is not a
    // readable paper-account database.
    static std::unique_ptr<ExchangeStore> open(const std::filesystem::path& file);
    // A database held in memory for the life of the object.
    static std::unique_ptr<ExchangeStore> in_memory();

    std::optional<std::uint64_t> market_seed() const;
    void set_market_seed(std::uint64_t seed);
    // The latest second anything stored happened at: a trade, or a sweep of an open list.
    std::optional<std::int64_t> last_second() const;

    ExchangeBook load() const;
    // Throws std::runtime_error when it cannot be stored; then none of it is.
    void save(const ExchangeChange& change);
    // How far the open lists have been checked against the market.
    void save_sweep(const std::vector<OcoList>& open_lists);

private:
    explicit ExchangeStore(const std::string& path);

    mutable SqliteDatabase db_;
};

}  // namespace velmora::sim
