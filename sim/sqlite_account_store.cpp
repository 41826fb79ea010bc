#include "sim/sqlite_account_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace velmora::sim {
namespace {

using namespace mt5;

// The layout this program writes; PRAGMA user_version tells it apart from
// databases it did not write.
constexpr int SCHEMA_VERSION = 1;

// The CHECK limits terminal to one row, and its market_seed stays NULL until one is set. Any
// change to these tables needs a new SCHEMA_VERSION, because prepare_schema accepts a file with a
// matching number without looking at its tables.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE terminal (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    market_seed INTEGER,
    next_order INTEGER NOT NULL,
    next_deal INTEGER NOT NULL
);
CREATE TABLE accounts (
    login INTEGER PRIMARY KEY,
    currency TEXT NOT NULL,
    balance REAL NOT NULL,
    swept_until INTEGER NOT NULL
);
CREATE TABLE positions (
    ticket INTEGER PRIMARY KEY,
    login INTEGER NOT NULL REFERENCES accounts (login),
    identifier INTEGER NOT NULL, time INTEGER NOT NULL, time_msc INTEGER NOT NULL, type INTEGER NOT NULL,
    magic INTEGER NOT NULL, reason INTEGER NOT NULL, volume REAL NOT NULL, price_open REAL NOT NULL,
    sl REAL NOT NULL, tp REAL NOT NULL, price_current REAL NOT NULL, swap REAL NOT NULL, profit REAL NOT NULL,
    symbol TEXT NOT NULL, comment TEXT NOT NULL
);
CREATE TABLE deals (
    ticket INTEGER PRIMARY KEY,
    login INTEGER NOT NULL REFERENCES accounts (login),
    order_ticket INTEGER NOT NULL, time INTEGER NOT NULL, time_msc INTEGER NOT NULL, type INTEGER NOT NULL,
    entry INTEGER NOT NULL, magic INTEGER NOT NULL, position_id INTEGER NOT NULL, reason INTEGER NOT NULL,
    volume REAL NOT NULL, price REAL NOT NULL, commission REAL NOT NULL, swap REAL NOT NULL, profit REAL NOT NULL,
    symbol TEXT NOT NULL,
    comment TEXT NOT NULL
);
)sql";

// Login comes first so that load() can find the owner in column 0 before the rest is read. The 17
// names match the 17 values in bind_position and the 17 placeholders in save().
constexpr const char* POSITION_COLUMNS =
    "login, ticket, identifier, time, time_msc, type, magic, reason, volume, price_open, sl, tp, price_current, swap, "
    "profit, symbol, comment";
constexpr const char* DEAL_COLUMNS =
    "login, ticket, order_ticket, time, time_msc, type, entry, magic, position_id, reason, volume, price, commission, "
    "swap, profit, symbol, comment";

// Stored numbers are checked before the cast, since a file can hold any integer. This is a range
// test from 0 to highest, so highest must be the enum's last value. With highest 1, a stored 2
// throws "holds a position of type 2"; load() puts the file name in front.
template <typename Enum>
Enum checked_enum(int value, int highest, const char* what)
{
    if (value < 0 || value > highest) throw std::runtime_error(fmt::format("holds {} {}", what, value));
    return static_cast<Enum>(value);
}

// Enums are stored by number, so renumbering one would change the meaning of existing files.
void bind_position(SqliteStatement& s, std::int64_t login, const TradePosition& p)
{
    s.bind_all(login, p.ticket, p.identifier, p.time, p.time_msc, static_cast<int>(p.type), p.magic,
               static_cast<int>(p.reason), p.volume, p.price_open, p.sl, p.tp, p.price_current, p.swap, p.profit,
               std::string_view(p.symbol), std::string_view(p.comment));
}

// Reads from column 1, as column 0 is the login. The enums go through plain ints so that a bad
// number is refused before it reaches the struct.
TradePosition position_at(const SqliteStatement& row)
{
    TradePosition p;
    int type = 0;
    int reason = 0;
    row.read_all(1, p.ticket, p.identifier, p.time, p.time_msc, type, p.magic, reason, p.volume, p.price_open, p.sl,
                 p.tp, p.price_current, p.swap, p.profit, p.symbol, p.comment);
    p.type = checked_enum<PositionType>(type, POSITION_TYPE_SELL, "a position of type");
    p.reason = checked_enum<PositionReason>(reason, POSITION_REASON_EXPERT, "a position of reason");
    return p;
}

void bind_deal(SqliteStatement& s, std::int64_t login, const TradeDeal& d)
{
    s.bind_all(login, d.ticket, d.order, d.time, d.time_msc, static_cast<int>(d.type), static_cast<int>(d.entry),
               d.magic, d.position_id, static_cast<int>(d.reason), d.volume, d.price, d.commission, d.swap, d.profit,
               std::string_view(d.symbol), std::string_view(d.comment));
}

// Follows DEAL_COLUMNS from column 1; the order_ticket column fills the deal's order field.
TradeDeal deal_at(const SqliteStatement& row)
{
    TradeDeal d;
    int type = 0;
    int entry = 0;
    int reason = 0;
    row.read_all(1, d.ticket, d.order, d.time, d.time_msc, type, entry, d.magic, d.position_id, reason, d.volume,
                 d.price, d.commission, d.swap, d.profit, d.symbol, d.comment);
    d.type = checked_enum<DealType>(type, DEAL_TYPE_CREDIT, "a deal of type");
    d.entry = checked_enum<DealEntry>(entry, DEAL_ENTRY_OUT_BY, "a deal of entry");
    d.reason = checked_enum<DealReason>(reason, DEAL_REASON_SPLIT, "a deal of reason");
    return d;
}

// Gives 0 when there is no row, and also for NULL, which SQLite reads as integer 0.
std::int64_t single_integer(SqliteDatabase& db, const char* sql)
{
    SqliteStatement s = db.prepare(sql);
    return s.step() ? s.integer(0) : 0;
}

}  // namespace

SqliteAccountStore::SqliteAccountStore(const std::string& path) : db_(path)
{
    // Checked before anything is written, so a file that is not ours, or is
    // damaged, is left exactly as it was.
    check_integrity();
    prepare_schema();
    // A process killed after a commit keeps it: the commit is in the log,
    // and the log is flushed to the disk before the commit returns.
    db_.execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
}

std::unique_ptr<SqliteAccountStore> SqliteAccountStore::open(const std::filesystem::path& file)
{
    // Uses new because the constructor is private and std::make_unique could not reach it.
    return std::unique_ptr<SqliteAccountStore>(new SqliteAccountStore(file.string()));
}

// SQLite gives each ":memory:" connection a database of its own, empty at first, so it passes the
// same checks and gets the same tables as a new file.
std::unique_ptr<SqliteAccountStore> SqliteAccountStore::in_memory()
{
    return std::unique_ptr<SqliteAccountStore>(new SqliteAccountStore(":memory:"));
}

// load() looks for this leading name to avoid adding it twice.
std::string SqliteAccountStore::fault(const std::string& what) const
{
    return fmt::format("{}: {}", db_.name(), what);
}

void SqliteAccountStore::check_integrity()
{
    // A sound database answers with the single row "ok". A file that is not a database at all
    // makes the statement throw instead.
    SqliteStatement check = db_.prepare("PRAGMA quick_check");
    if (!check.step() || check.text(0) == "ok") return;
    // The check lists every fault it finds, one per line; the first tells enough.
    std::string verdict = check.text(0);
    // Line breaks are flattened so the error stays on one line.
    std::replace(verdict.begin(), verdict.end(), '\n', ' ');
    throw std::runtime_error(fault("is damaged: " + verdict));
}

void SqliteAccountStore::prepare_schema()
{
    // SQLite reports 0 for a database nobody has stamped: either a new one or one made by another
    // program. The table count below tells these apart.
    const std::int64_t version = single_integer(db_, "PRAGMA user_version");
    if (version == SCHEMA_VERSION) return;
    if (version != 0)
        throw std::runtime_error(
            fault(fmt::format("was written by another version of the program (layout {})", version)));
    SqliteTransaction transaction(db_);
    if (single_integer(db_, "SELECT count(*) FROM sqlite_schema") != 0)
        throw std::runtime_error(fault("is a database of something other than paper accounts"));
    db_.execute(SCHEMA);
    const TicketCounters first;
    db_.prepare("INSERT INTO terminal (id, next_order, next_deal) VALUES (1, ?, ?)")
        .bind_all(first.next_order, first.next_deal)
        .run();
    db_.execute(fmt::format("PRAGMA user_version = {}", SCHEMA_VERSION).c_str());
    transaction.commit();
}

std::optional<std::uint64_t> SqliteAccountStore::market_seed() const
{
    SqliteStatement s = db_.prepare("SELECT market_seed FROM terminal WHERE id = 1");
    if (!s.step() || s.is_null(0)) return std::nullopt;
    // SQLite integers are signed, so a seed of 2^63 or more is held as a negative number and the
    // cast restores it: -1 becomes 18446744073709551615.
    return static_cast<std::uint64_t>(s.integer(0));
}

void SqliteAccountStore::set_market_seed(std::uint64_t seed)
{
    db_.prepare("UPDATE terminal SET market_seed = ? WHERE id = 1").bind(1, seed).run();
}

std::optional<std::int64_t> SqliteAccountStore::last_second() const
{
    // max() over an empty table still returns a row, holding NULL, so the null test is what
    // detects a store without accounts.
    SqliteStatement s = db_.prepare("SELECT max(swept_until) FROM accounts");
    if (!s.step() || s.is_null(0)) return std::nullopt;
    return s.integer(0);
}

StoredBook SqliteAccountStore::load() const
{
    // One read transaction, so the parts agree even while another process writes.
    SqliteTransaction snapshot(db_, SqliteTransaction::Kind::Read);
    // The snapshot is never committed; its destructor rolls it back, which loses nothing after
    // reads alone.
    StoredBook book;
    std::map<std::int64_t, StoredAccount*> by_login;
    try {
        SqliteStatement counters = db_.prepare("SELECT next_order, next_deal FROM terminal WHERE id = 1");
        if (!counters.step()) throw std::runtime_error("has no ticket counters");
        counters.read_all(0, book.counters.next_order, book.counters.next_deal);

        SqliteStatement accounts =
            db_.prepare("SELECT login, currency, balance, swept_until FROM accounts ORDER BY login");
        while (accounts.step()) {
            AccountRecord& a = book.accounts.emplace_back().record;
            accounts.read_all(0, a.login, a.currency, a.balance, a.swept_until);
        }
        // Addresses are taken only once all accounts are in, since adding to a vector may move its
        // elements.
        for (auto& a : book.accounts) by_login[a.record.login] = &a;

        SqliteStatement positions =
            db_.prepare(fmt::format("SELECT {} FROM positions ORDER BY ticket", POSITION_COLUMNS));
        while (positions.step()) by_login.at(positions.integer(0))->record.positions.push_back(position_at(positions));

        // at() throws std::out_of_range for a login that is not in the map, which the first
        // handler turns into a readable error.
        SqliteStatement deals = db_.prepare(fmt::format("SELECT {} FROM deals ORDER BY ticket", DEAL_COLUMNS));
        while (deals.step()) by_login.at(deals.integer(0))->deals.push_back(deal_at(deals));
    } catch (const std::out_of_range&) {
        throw std::runtime_error(fault("holds a position or deal of an account it does not have"));
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // Errors from the SQLite wrapper already start with the database name; those thrown above,
        // such as "has no ticket counters", do not.
        throw std::runtime_error(what.starts_with(db_.name()) ? what : fault(what));
    }
    return book;
}

// new_deals must hold only deals not stored yet: ticket is the primary key, so a repeated one
// throws and the whole save is rolled back.
void SqliteAccountStore::save(const AccountRecord& account, std::span<const TradeDeal> new_deals,
                              const TicketCounters& counters)
{
    SqliteTransaction transaction(db_);
    // The account row goes first because positions and deals refer to it and foreign keys are
    // enforced.
    db_.cached(
           "INSERT INTO accounts (login, currency, balance, swept_until) VALUES (?, ?, ?, ?) "
           "ON CONFLICT (login) DO UPDATE SET currency = excluded.currency, balance = excluded.balance, "
           "swept_until = excluded.swept_until")
        .bind_all(account.login, std::string_view(account.currency), account.balance, account.swept_until)
        .run();
    // An account holds a handful of positions: writing them all again is
    // simpler than following each change.
    db_.cached("DELETE FROM positions WHERE login = ?").bind(1, account.login).run();
    SqliteStatement& position = db_.cached(fmt::format(
        "INSERT INTO positions ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", POSITION_COLUMNS));
    for (const auto& p : account.positions) {
        bind_position(position, account.login, p);
        position.run();
    }
    SqliteStatement& deal = db_.cached(
        fmt::format("INSERT INTO deals ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", DEAL_COLUMNS));
    for (const auto& d : new_deals) {
        bind_deal(deal, account.login, d);
        deal.run();
    }
    // Saved in the same transaction as the deals, so a reloaded book cannot hand out a ticket that
    // a stored deal already uses because the counters lagged behind.
    db_.cached("UPDATE terminal SET next_order = ?, next_deal = ? WHERE id = 1")
        .bind_all(counters.next_order, counters.next_deal)
        .run();
    transaction.commit();
}

}  // namespace velmora::sim
