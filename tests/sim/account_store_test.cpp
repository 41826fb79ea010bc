// The paper-account database: every field back as it was written, a failed
// save that leaves nothing behind, and files it did not write refused without
// being touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <tuple>

#include "sim/sqlite_account_store.h"
#include "sim/sqlite_db.h"
#include "tests/sim/account_records.h"
#include "tests/sim/accounts_folder.h"

namespace velmora::sim::testing {
namespace account_store_test {

namespace fs = std::filesystem;
using namespace mt5;

// Drives SqliteAccountStore against real files, in a folder that is new for each test. The tests
// build records with position() and deal(), write them with save() and read them back with load(),
// comparing through all_fields so that one differing field shows. A save takes the account's
// current state but just the deals that are new, and it stores account, deals and ticket counters
// together or not at all. The last test prepares unacceptable files and compares their bytes
// before and after the refusal.
constexpr std::int64_t T0 = 1772618400;

std::string file_bytes(const fs::path& file)
{
    // Binary mode and stream-buffer iterators keep every byte, white space and line ends included,
    // so two results are equal just when the files are.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AccountStoreTest : public ::testing::Test {
protected:
    const AccountsFolder folder{"velmora-accounts"};
    // A reference into folder, so folder has to be declared first.
    const fs::path& file = folder.file;
};

TradePosition position(Ticket ticket, PositionType type, double sl, double tp, std::string comment)
{
    TradePosition p;
    p.ticket = ticket;
    p.identifier = ticket;
    p.time = T0 + 5;
    // A quarter of a second into the same second as time, so a store that rebuilt the milliseconds
    // from the seconds would lose the 250 and fail the comparison.
    p.time_msc = (T0 + 5) * 1000 + 250;
    p.type = type;
    p.magic = 234000;
    p.reason = POSITION_REASON_EXPERT;
    p.volume = 0.37;
    p.price_open = 1.0842100000000001;  // the last binary digit must come back too
    p.sl = sl;
    p.tp = tp;
    p.price_current = 1.08433;
    p.swap = -0.25;
    p.profit = 4.44;
    p.symbol = "EURUSD";
    p.comment = std::move(comment);
    return p;
}

// Builds a deal whose order and time follow from its ticket: 40'000'002 gives order 70'000'002 and
// time T0 + 2. A balance deal gets no symbol and the client's reason, which also puts an empty
// string through the database.
TradeDeal deal(Ticket ticket, DealType type, DealEntry entry, double profit, std::string comment)
{
    TradeDeal d;
    d.ticket = ticket;
    d.order = ticket + 30'000'000;
    d.time = T0 + static_cast<std::int64_t>(ticket % 100);
    d.time_msc = d.time * 1000 + 7;
    d.type = type;
    d.entry = entry;
    d.magic = 234000;
    d.position_id = 70'000'001;
    d.reason = type == DEAL_TYPE_BALANCE ? DEAL_REASON_CLIENT : DEAL_REASON_EXPERT;
    d.volume = 0.37;
    d.price = 1.08421;
    d.commission = -1.5;
    d.swap = 0.5;
    d.profit = profit;
    d.symbol = type == DEAL_TYPE_BALANCE ? "" : "EURUSD";
    d.comment = std::move(comment);
    return d;
}

TEST_F(AccountStoreTest, EveryFieldComesBackAfterReopening)
{
    const std::uint64_t seed = std::numeric_limits<std::uint64_t>::max() - 5;  // beyond a signed 64-bit integer
    AccountRecord account{1001,
                          "EUR",
                          9876.54,
                          T0 + 90,
                          {position(70'000'001, POSITION_TYPE_BUY, 1.0801, 1.0901, "Break & Retest BUY 1"),
                           position(70'000'002, POSITION_TYPE_SELL, 0, 0, "quote \" and ✓; DROP TABLE deals")}};
    std::vector<TradeDeal> deals = {deal(40'000'001, DEAL_TYPE_BALANCE, DEAL_ENTRY_IN, 10000, "Deposit"),
                                    deal(40'000'002, DEAL_TYPE_BUY, DEAL_ENTRY_IN, 0, "Break & Retest BUY 1")};
    {
        const auto store = SqliteAccountStore::open(file);
        EXPECT_FALSE(store->market_seed());
        EXPECT_FALSE(store->last_second());
        store->set_market_seed(seed);
        // The counters are the next free numbers, order first and deal second: positions run to
        // 70'000'002 and deals to 40'000'002, so both continue at 3.
        store->save(account, deals, {70'000'003, 40'000'003});

        // The next operation closes the first position and moves the second's stop.
        account.positions.erase(account.positions.begin());
        account.positions[0].sl = 1.0911;
        account.balance = 9900.04;
        account.swept_until = T0 + 120;
        deals.push_back(deal(40'000'003, DEAL_TYPE_SELL, DEAL_ENTRY_OUT, 23.5, "[tp 1.09010]"));
        deals.back().reason = DEAL_REASON_TP;
        // Passes the third deal alone, since the first two are stored already and a repeated
        // ticket makes a save fail. The positions go in whole, and the one erased above must be
        // gone after loading.
        store->save(account, std::span(deals).subspan(2), {70'000'004, 40'000'004});
    }
    // The block above has ended and closed the first store, so what is read here comes from the
    // file and not from memory.
    const auto reopened = SqliteAccountStore::open(file);
    EXPECT_EQ(reopened->market_seed(), seed);
    EXPECT_EQ(reopened->last_second(), T0 + 120);
    const StoredBook book = reopened->load();
    EXPECT_EQ(book.counters.next_order, 70'000'004u);
    EXPECT_EQ(book.counters.next_deal, 40'000'004u);
    ASSERT_EQ(book.accounts.size(), 1u);
    const StoredAccount& got = book.accounts.front();
    EXPECT_EQ(std::tie(got.record.login, got.record.currency, got.record.balance, got.record.swept_until),
              std::tie(account.login, account.currency, account.balance, account.swept_until));
    EXPECT_EQ(all_fields(got.record.positions), all_fields(account.positions));
    // Compares with the full list, so deals from both saves must come back, in the order they were
    // written.
    EXPECT_EQ(all_fields(got.deals), all_fields(deals));
}

TEST_F(AccountStoreTest, AFailedSaveStoresNothingOfIt)
{
    const auto store = SqliteAccountStore::open(file);
    AccountRecord account{1001, "USD", 10000, T0, {position(70'000'001, POSITION_TYPE_BUY, 0, 0, "")}};
    const TradeDeal opening = deal(40'000'001, DEAL_TYPE_BUY, DEAL_ENTRY_IN, 0, "");
    store->save(account, std::span(&opening, 1), {70'000'002, 40'000'002});

    // Differs from the stored account in balance, swept second and positions, so a part of the
    // failed save that stayed behind would show in the checks below.
    AccountRecord closed{1001, "USD", 10050, T0 + 60, {}};
    // The second deal repeats a stored ticket, so the save fails half-way through.
    const std::vector<TradeDeal> faulty = {deal(40'000'002, DEAL_TYPE_SELL, DEAL_ENTRY_OUT, 50, ""), opening};
    EXPECT_THROW(store->save(closed, faulty, {70'000'003, 40'000'003}), std::runtime_error);

    const StoredBook book = store->load();
    ASSERT_EQ(book.accounts.size(), 1u);
    EXPECT_EQ(book.accounts[0].record.balance, 10000);
    EXPECT_EQ(book.accounts[0].record.positions.size(), 1u);
    EXPECT_EQ(book.accounts[0].deals.size(), 1u);
    // Still the counter of the first save: 40'000'002 was never stored as a deal, so its number
    // must remain free.
    EXPECT_EQ(book.counters.next_deal, 40'000'002u);
}

// Each case leaves a file; opening it must fail with one line naming the
// file, leave the file as it was, and never start a fresh account in its place.
TEST_F(AccountStoreTest, FilesItDidNotWriteAreRefusedAndLeftAlone)
{
    struct Case {
        const char* why;
        void (*make)(const fs::path& file);
    };
    const Case cases[] = {
        {"text", [](const fs::path& f) { std::ofstream(f) << "login,balance\n5010001,10000\n"; }},
        {"another program's database",
         [](const fs::path& f) {
             SqliteDatabase db(f.string());
             db.execute("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('hello');");
         }},
        {"a deal of a reason the terminal does not have",
         [](const fs::path& f) {
             // Starts from a file the store wrote itself and then changes one value behind its
             // back, so the reason is the one thing wrong with it.
             SqliteAccountStore::open(f)->save({1001, "USD", 10000, T0, {}},
                                               std::vector{deal(40'000'001, DEAL_TYPE_BUY, DEAL_ENTRY_IN, 0, "")}, {});
             SqliteDatabase(f.string()).execute("UPDATE deals SET reason = 42");
         }},
        {"a later layout of ours",
         [](const fs::path& f) {
             SqliteAccountStore::open(f);
             SqliteDatabase(f.string()).execute("PRAGMA user_version = 9");
         }},
        {"damaged pages",
         [](const fs::path& f) {
             {
                 // The inner block closes the store before the file is overwritten, so that no
                 // open connection writes to it afterwards.
                 const auto store = SqliteAccountStore::open(f);
                 std::vector<TradeDeal> deals;
                 // 399 deals with comments of 40 characters make the file long enough for the
                 // overwritten range to fall inside it.
                 for (Ticket t = 40'000'001; t < 40'000'400; ++t)
                     deals.push_back(deal(t, DEAL_TYPE_BUY, DEAL_ENTRY_IN, 0, std::string(40, 'x')));
                 store->save({1001, "USD", 10000, T0, {}}, deals, {});
             }
             // Opening for both reading and writing keeps the existing content; output alone would
             // empty the file. The bytes from 12,288 up to 20,480 are then replaced, while the
             // start of the file stays intact.
             std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(4096 * 3);
             const std::string garbage(4096 * 2, '\x5a');
             out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Empties the folder, so no case sees the file of the one before.
        folder.renew();
        c.make(file);
        const std::string before = file_bytes(file);
        try {
            // Opening and loading share the try block because the refusal may come from either. An
            // exception of another type is not caught and fails the test.
            SqliteAccountStore::open(file)->load();
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with(file.string() + ": ")) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        EXPECT_EQ(file_bytes(file), before);
    }
}

}  // namespace account_store_test
}  // namespace velmora::sim::testing
