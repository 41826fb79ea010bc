// A thin owner of an SQLite connection and its prepared statements. Every
// failure becomes a std::runtime_error carrying the database's name and
// SQLite's own message; values only ever reach SQL as bound parameters.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::sim {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql, const std::string& name);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1, as in SQL. Unsigned 64-bit values
    // (tickets, seeds) keep their bits in SQLite's signed integer and read
    // back unchanged.
    template <std::integral T>
    SqliteStatement& bind(int index, T value)
    {
        return bind_integer(index, static_cast<std::int64_t>(value));
    }
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::string_view value);
    SqliteStatement& bind_null(int index);
    // Binds the values to parameters 1, 2, … in order.
    template <typename... Values>
    SqliteStatement& bind_all(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Steps once: true when a row is ready to be read.
    bool step();
    // Steps to the end, for statements that return no rows; then resets.
    void run();
    // Makes the statement ready to be bound and run again.
    void reset();

    // Columns are numbered from 0.
    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    // Reads columns `first`, `first` + 1, … into the targets in order.
    template <typename... Targets>
    void read_all(int first, Targets&... targets) const
    {
        int column = first;
        (read(column++, targets), ...);
    }

private:
    template <std::integral T>
    void read(int column, T& out) const
    {
        out = static_cast<T>(integer(column));
    }
    void read(int column, double& out) const { out = real(column); }
    void read(int column, std::string& out) const { out = text(column); }

    SqliteStatement& bind_integer(int index, std::int64_t value);
    void check(int code) const;

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    std::string name_;
};

class SqliteDatabase {
public:
    // `path` ":memory:" is a database of this connection alone. Throws when
    // the file cannot be opened.
    explicit SqliteDatabase(const std::string& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs fixed SQL text of one or more statements without parameters.
    void execute(const char* sql);
    SqliteStatement prepare(std::string_view sql);
    // A statement prepared once and kept for the connection's life, reset
    // and ready to be bound: for the statements every operation runs, whose
    // parsing would otherwise cost more than running them.
    SqliteStatement& cached(const std::string& sql);
    const std::string& name() const { return name_; }

private:
    sqlite3* db_ = nullptr;
    std::string name_;
    std::map<std::string, SqliteStatement> cache_;  // finalized before the connection closes
};

// BEGIN … COMMIT; rolled back when left without commit(). A writing
// transaction takes the write lock at its start, so it never fails half-way
// for want of it.
class SqliteTransaction {
public:
    enum class Kind { Read, Write };
    explicit SqliteTransaction(SqliteDatabase& db, Kind kind = Kind::Write);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDatabase& db_;
    bool done_ = false;
};

}  // namespace velmora::sim
