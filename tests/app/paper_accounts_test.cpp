// A run on stored paper accounts continues on their market and from their
// time, saying so when that overrules what was asked.
#include "app/paper_accounts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/sim/accounts_folder.h"

namespace velmora {
namespace paper_accounts_test {

constexpr std::int64_t T0 = 1797328920;  // 2026-12-15 10:02:00 UTC

TEST(PaperAccounts, StoredSeedAndTimeWinOverWhatIsAsked)
{
    const sim::testing::AccountsFolder accounts_folder("velmora-paper");
    const auto& folder = accounts_folder.path;
    {
        // This block ends before the loop opens the same folder, so the loop starts from what was
        // saved, as a restarted program would.
        std::ostringstream out;
        const PaperAccounts fresh = open_paper_accounts(folder, 5, from_epoch_seconds(T0), out);
        EXPECT_EQ(fresh.seed, 5u);
        EXPECT_EQ(fresh.start, from_epoch_seconds(T0));
        EXPECT_EQ(out.str(), "") << "nothing stored, nothing overruled";
        fresh.store->set_market_seed(5);
        // Saved as of 10:12:00, ten minutes after T0. That is the earliest time a later run may
        // start from.
        fresh.store->save({5010001, "USD", 10000, T0 + 600, {}}, {}, {});
    }
    struct Case {
        const char* why;
        std::uint64_t seed;
        std::int64_t start;
        std::int64_t want_start;
        const char* want_out;
    };
    // The later of the two times wins: T0 + 3600 lies past the saved T0 + 600 and is kept without
    // a word, while T0 + 60 lies before it and gives way.
    const Case cases[] = {
        {"same seed, later start", 5, T0 + 3600, T0 + 3600, ""},
        {"other seed, earlier start", 9, T0 + 60, T0 + 600,
         "trade on the market of seed 5; it is used instead of seed 9\n"
         "Paper accounts in {file} were last traded at 2026-12-15 10:12:00 UTC; the market continues from there, "
         "not from 2026-12-15 10:03:00\n"},
    };
    const std::string file = accounts_folder.file.string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::ostringstream out;
        const PaperAccounts accounts = open_paper_accounts(folder, c.seed, from_epoch_seconds(c.start), out);
        EXPECT_EQ(accounts.seed, 5u);
        EXPECT_EQ(accounts.start, from_epoch_seconds(c.want_start));
        std::string want = c.want_out;
        if (!want.empty()) want = "Paper accounts in " + file + " " + want;
        // The file's path is known only at run time, so the table holds a mark for it; 6 is the
        // length of {file}.
        if (const auto at = want.find("{file}"); at != std::string::npos) want.replace(at, 6, file);
        EXPECT_EQ(out.str(), want);
    }
}

}  // namespace paper_accounts_test
}  // namespace velmora
