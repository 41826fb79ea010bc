// The paper accounts a run trades on: the simulated broker's database in the
// program folder, and the market and start time that continue them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>

#include "execution/clock.h"
#include "sim/account_store.h"

namespace velmora {

struct PaperAccounts {
    std::shared_ptr<sim::AccountStore> store;
    std::uint64_t seed = 0;  // of the market the accounts trade on
    TimePoint start;         // where the run's clock starts
};

// Opens (or creates) the folder's accounts database. Stored accounts continue
// on their own market and never go back in time: a stored market seed wins
// over `seed`, and the second the accounts were last brought up to over an
// earlier `start`; each overruling is said in one line on `out`. Throws
// std::runtime_error with one line when the database cannot be read.
PaperAccounts open_paper_accounts(const std::filesystem::path& folder, std::uint64_t seed, TimePoint start,
                                  std::ostream& out);

}  // namespace velmora
