#include "sim/exchange_store.h"

#include <fmt/format.h>

#include <stdexcept>

#include "sim/sqlite_account_store.h"

namespace velmora::sim {
namespace {

constexpr const char* EXCHANGE_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS exchange_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    market_seed INTEGER,
    next_order_id INTEGER NOT NULL,
    next_trade_id INTEGER NOT NULL,
    next_list_id INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS exchange_balances (
    api_key TEXT NOT NULL,
    asset TEXT NOT NULL,
    free REAL NOT NULL,
    locked REAL NOT NULL,
    PRIMARY KEY (api_key, asset)
);
CREATE TABLE IF NOT EXISTS exchange_trades (
    id INTEGER PRIMARY KEY,
    api_key TEXT NOT NULL, symbol TEXT NOT NULL, order_id INTEGER NOT NULL, order_list_id INTEGER NOT NULL,
    price REAL NOT NULL, qty REAL NOT NULL, quote_qty REAL NOT NULL, is_buyer INTEGER NOT NULL,
    is_maker INTEGER NOT NULL, time_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS exchange_oco_lists (
    list_id INTEGER PRIMARY KEY,
    api_key TEXT NOT NULL, symbol TEXT NOT NULL, qty REAL NOT NULL, above_price REAL NOT NULL,
    below_stop REAL NOT NULL, below_price REAL NOT NULL, above_order_id INTEGER NOT NULL,
    below_order_id INTEGER NOT NULL, placed_ms INTEGER NOT NULL, swept_until INTEGER NOT NULL
);
INSERT OR IGNORE INTO exchange_state (id, next_order_id, next_trade_id, next_list_id) VALUES (1, 1, 1, 1);
)sql";

constexpr const char* TRADE_COLUMNS =
    "id, api_key, symbol, order_id, order_list_id, price, qty, quote_qty, is_buyer, is_maker, time_ms";
constexpr const char* LIST_COLUMNS =
    "list_id, api_key, symbol, qty, above_price, below_stop, below_price, above_order_id, below_order_id, "
    "placed_ms, swept_until";

}  // namespace

ExchangeStore::ExchangeStore(const std::string& path) : db_(path)
{
    SqliteTransaction transaction(db_);
    db_.execute(EXCHANGE_SCHEMA);
    transaction.commit();
}

std::unique_ptr<ExchangeStore> ExchangeStore::open(const std::filesystem::path& file)
{
    // The terminal's store checks the file and lays out its own tables first,
    // so that the database is the paper-account database whichever side opens
    // it first.
    SqliteAccountStore::open(file);
    return std::unique_ptr<ExchangeStore>(new ExchangeStore(file.string()));
}

std::unique_ptr<ExchangeStore> ExchangeStore::in_memory()
{
    return std::unique_ptr<ExchangeStore>(new ExchangeStore(":memory:"));
}

std::optional<std::uint64_t> ExchangeStore::market_seed() const
{
    SqliteStatement s = db_.prepare("SELECT market_seed FROM exchange_state WHERE id = 1");
    if (!s.step() || s.is_null(0)) return std::nullopt;
    return static_cast<std::uint64_t>(s.integer(0));
}

void ExchangeStore::set_market_seed(std::uint64_t seed)
{
    db_.prepare("UPDATE exchange_state SET market_seed = ? WHERE id = 1").bind(1, seed).run();
}

std::optional<std::int64_t> ExchangeStore::last_second() const
{
    SqliteStatement s = db_.prepare(
        "SELECT max(coalesce((SELECT max(time_ms) / 1000 FROM exchange_trades), 0), "
        "coalesce((SELECT max(swept_until) FROM exchange_oco_lists), 0))");
    if (!s.step() || s.integer(0) == 0) return std::nullopt;
    return s.integer(0);
}

ExchangeBook ExchangeStore::load() const
{
    SqliteTransaction snapshot(db_, SqliteTransaction::Kind::Read);
    ExchangeBook book;
    SqliteStatement counters =
        db_.prepare("SELECT next_order_id, next_trade_id, next_list_id FROM exchange_state WHERE id = 1");
    if (!counters.step()) throw std::runtime_error(fmt::format("{}: has no exchange counters", db_.name()));
    counters.read_all(0, book.counters.next_order_id, book.counters.next_trade_id, book.counters.next_list_id);

    SqliteStatement balances = db_.prepare("SELECT api_key, asset, free, locked FROM exchange_balances");
    while (balances.step()) {
        AssetBalance& b = book.balances[balances.text(0)][balances.text(1)];
        balances.read_all(2, b.free, b.locked);
    }
    SqliteStatement trades = db_.prepare(fmt::format("SELECT {} FROM exchange_trades ORDER BY id", TRADE_COLUMNS));
    while (trades.step()) {
        SpotTrade& t = book.trades.emplace_back();
        trades.read_all(0, t.id, t.api_key, t.symbol, t.order_id, t.order_list_id, t.price, t.qty, t.quote_qty,
                        t.is_buyer, t.is_maker, t.time_ms);
    }
    SqliteStatement lists =
        db_.prepare(fmt::format("SELECT {} FROM exchange_oco_lists ORDER BY list_id", LIST_COLUMNS));
    while (lists.step()) {
        OcoList& l = book.open_lists.emplace_back();
        lists.read_all(0, l.list_id, l.api_key, l.symbol, l.qty, l.above_price, l.below_stop, l.below_price,
                       l.above_order_id, l.below_order_id, l.placed_ms, l.swept_until);
    }
    return book;
}

void ExchangeStore::save(const ExchangeChange& change)
{
    SqliteTransaction transaction(db_);
    SqliteStatement& balance = db_.cached(
        "INSERT INTO exchange_balances (api_key, asset, free, locked) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (api_key, asset) DO UPDATE SET free = excluded.free, locked = excluded.locked");
    for (const auto& [asset, b] : change.balances) {
        balance.bind_all(std::string_view(change.api_key), std::string_view(asset), b.free, b.locked);
        balance.run();
    }
    SqliteStatement& trade = db_.cached(
        fmt::format("INSERT INTO exchange_trades ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", TRADE_COLUMNS));
    for (const SpotTrade& t : change.new_trades) {
        trade.bind_all(t.id, std::string_view(t.api_key), std::string_view(t.symbol), t.order_id, t.order_list_id,
                       t.price, t.qty, t.quote_qty, t.is_buyer ? 1 : 0, t.is_maker ? 1 : 0, t.time_ms);
        trade.run();
    }
    SqliteStatement& list = db_.cached(
        fmt::format("INSERT INTO exchange_oco_lists ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", LIST_COLUMNS));
    for (const OcoList& l : change.opened_lists) {
        list.bind_all(l.list_id, std::string_view(l.api_key), std::string_view(l.symbol), l.qty, l.above_price,
                      l.below_stop, l.below_price, l.above_order_id, l.below_order_id, l.placed_ms, l.swept_until);
        list.run();
    }
    SqliteStatement& closed = db_.cached("DELETE FROM exchange_oco_lists WHERE list_id = ?");
    for (const std::int64_t id : change.closed_lists) {
        closed.bind(1, id);
        closed.run();
    }
    db_.cached("UPDATE exchange_state SET next_order_id = ?, next_trade_id = ?, next_list_id = ? WHERE id = 1")
        .bind_all(change.counters.next_order_id, change.counters.next_trade_id, change.counters.next_list_id)
        .run();
    transaction.commit();
}

void ExchangeStore::save_sweep(const std::vector<OcoList>& open_lists)
{
    SqliteTransaction transaction(db_);
    SqliteStatement& swept = db_.cached("UPDATE exchange_oco_lists SET swept_until = ? WHERE list_id = ?");
    for (const OcoList& l : open_lists) {
        swept.bind_all(l.swept_until, l.list_id);
        swept.run();
    }
    transaction.commit();
}

}  // namespace velmora::sim
