#include "app/paper_accounts.h"

#include <fmt/format.h>

#include "app/start_time.h"
#include "sim/sqlite_account_store.h"

namespace velmora {

PaperAccounts open_paper_accounts(const std::filesystem::path& folder, std::uint64_t seed, TimePoint start,
                                  std::ostream& out)
{
    const auto file = folder / sim::SIM_ACCOUNTS_FILE;
    PaperAccounts accounts;
    accounts.store = sim::SqliteAccountStore::open(file);
    accounts.seed = accounts.store->market_seed().value_or(seed);
    if (accounts.seed != seed)
        out << fmt::format("Paper accounts in {} trade on the market of seed {}; it is used instead of seed {}",
                           file.string(), accounts.seed, seed)
            << std::endl;
    accounts.start = start;
    if (const auto last = accounts.store->last_second(); last && *last > epoch_seconds(start)) {
        accounts.start = from_epoch_seconds(*last);
        out << fmt::format(
                   "Paper accounts in {} were last traded at {} UTC; the market continues from there, not from {}",
                   file.string(), utc_text(*last), utc_text(epoch_seconds(start)))
            << std::endl;
    }
    return accounts;
}

}  // namespace velmora
