#pragma once
// Thin RAII helpers over the SQLite C API: a connection and a prepared
// statement that raise DatastoreException with SQLite's own message.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/datastore_exception.h"

namespace dravik::sql {

// A channel name as a column identifier: surrounding white space and every
// double quote removed, then enclosed in double quotes. Channel names reach
// SQL only in this form.
std::string quote_identifier(std::string_view name);
// The name as stored in the schema (quote_identifier without the quotes).
std::string column_name(std::string_view name);

class Statement;

class Connection {
  public:
    enum class Mode { read_write, read_only };
    // How long a statement waits for another connection's lock before it
    // fails with "database is locked".
    static constexpr int kBusyTimeoutMs = 10000;

    Connection() = default;
    // Opens for use from any thread: read_write creates the file when missing.
    // The busy time-out is set before any statement runs, so even the first
    // one waits for another process that holds the lock.
    explicit Connection(const std::string& path, Mode mode = Mode::read_write);
    ~Connection();
    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    bool is_open() const { return db_ != nullptr; }
    void close();

    // Runs one or more statements without results.
    void exec(const std::string& sql);
    Statement prepare(std::string_view sql);
    bool in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }
    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    [[noreturn]] void raise(const std::string& what) const;

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
        other.stmt_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, double value);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::optional<double> value);
    Statement& bind_null(int index);

    // True while a row is available.
    bool step();
    // Steps a statement without results to its end.
    void run() {
        while (step()) {
        }
    }
    void reset();

    int column_count() const { return sqlite3_column_count(stmt_); }
    std::string column_name(int i) const { return sqlite3_column_name(stmt_, i); }
    bool is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    double get_double(int i) const { return sqlite3_column_double(stmt_, i); }
    std::int64_t get_int(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::optional<double> get_optional(int i) const {
        if (is_null(i)) return std::nullopt;
        return get_double(i);
    }
    std::string get_text(int i) const {
        const auto* text = sqlite3_column_text(stmt_, i);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
                    : std::string();
    }
    std::string sql() const { return sqlite3_sql(stmt_); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace dravik::sql
