#include "sim/sqlite_db.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "execution/file_replace.h"

namespace velmora::sim {
namespace {

[[noreturn]] void throw_sqlite_error(sqlite3* db, const std::string& name)
{
    throw std::runtime_error(fmt::format("{}: {}", name, db ? sqlite3_errmsg(db) : "out of memory"));
}

// The database holds the accounts' passwords and keys. SQLite gives the files
// it makes beside a database (its write-ahead log and shared index) the
// database's own rights; ones left over from before get them here.
void keep_owner_only(const std::string& path)
{
    if (path.empty() || path == ":memory:" || path.starts_with("file:")) return;
    make_owner_only(path);
    for (const char* beside : {"-wal", "-shm", "-journal"}) {
        std::error_code absent;
        std::filesystem::permissions(path + beside, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, absent);
    }
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, const std::string& name) : db_(db), name_(name)
{
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
        throw_sqlite_error(db_, name_);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)), name_(std::move(other.name_))
{
}

void SqliteStatement::check(int code) const
{
    if (code != SQLITE_OK) throw_sqlite_error(db_, name_);
}

SqliteStatement& SqliteStatement::bind_integer(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(statement_, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value)
{
    check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index)
{
    check(sqlite3_bind_null(statement_, index));
    return *this;
}

bool SqliteStatement::step()
{
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    sqlite3_reset(statement_);  // leaves the statement usable after the failure
    throw_sqlite_error(db_, name_);
}

void SqliteStatement::run()
{
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset()
{
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::is_null(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(statement_, column);
}

std::string SqliteStatement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

SqliteDatabase::SqliteDatabase(const std::string& path) : name_(path)
{
    keep_owner_only(path);
    const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error(fmt::format("{}: {}", name_, message));
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process holding the file (a reader listing it) delays a write
    // rather than failing it.
    sqlite3_busy_timeout(db_, 5000);
}

SqliteDatabase::~SqliteDatabase()
{
    cache_.clear();
    sqlite3_close(db_);
}

void SqliteDatabase::execute(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw_sqlite_error(db_, name_);
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql)
{
    return SqliteStatement(db_, sql, name_);
}

SqliteStatement& SqliteDatabase::cached(const std::string& sql)
{
    auto found = cache_.find(sql);
    if (found == cache_.end()) found = cache_.emplace(sql, prepare(sql)).first;
    found->second.reset();  // one that an error left half-run starts clean
    return found->second;
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, Kind kind) : db_(db)
{
    db_.execute(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction()
{
    if (done_) return;
    try {
        db_.execute("ROLLBACK");
    } catch (const std::exception&) {
        // SQLite has already rolled back a transaction that failed on its own.
    }
}

void SqliteTransaction::commit()
{
    db_.execute("COMMIT");
    done_ = true;
}

}  // namespace velmora::sim
