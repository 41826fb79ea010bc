/*
 * Prints the stored paper accounts as text by loading the whole book from the database first and
 * then writing a heading line and one block per account, whose positions and deals are formatted
 * by position_details and deal_details.
 */
#include "app/accounts_listing.h"

#include <fmt/format.h>

#include "app/account_lines.h"
#include "app/start_time.h"
#include "sim/sqlite_account_store.h"

namespace velmora {

void print_paper_accounts(const std::filesystem::path& folder, std::ostream& out)
{
    const auto file = folder / sim::SIM_ACCOUNTS_FILE;
    // A missing database is an ordinary answer, not an error: one line is written and the function
    // returns before the store is opened.
    if (!std::filesystem::exists(file)) {
        out << fmt::format("No paper accounts yet: {} does not exist", file.string()) << '\n';
        return;
    }
    const auto store = sim::SqliteAccountStore::open(file);
    const sim::StoredBook book = store->load();
    // The seed may be absent, in which case the heading shows "none" in its place.
    const auto seed = store->market_seed();
    out << fmt::format("Paper accounts in {}: market seed {}, next order {}, next deal {}", file.string(),
                       seed ? fmt::format("{}", *seed) : "none", book.counters.next_order, book.counters.next_deal)
        << '\n';
    for (const auto& [account, deals] : book.accounts) {
        out << fmt::format("Account {}: balance {:.2f} {}, swept until {}", account.login, account.balance,
                           account.currency, utc_text(account.swept_until))
            << '\n';
        out << fmt::format("  Open positions: {}", account.positions.size()) << '\n';
        for (const auto& p : account.positions) out << "  " << position_details(p) << '\n';
        out << fmt::format("  Deals: {}", deals.size()) << '\n';
        for (const auto& d : deals) out << "  " << deal_details(d) << '\n';
    }
    // Ending lines with '\n' does not flush, so the listing is pushed out here in one go.
    out.flush();
}

}  // namespace velmora
