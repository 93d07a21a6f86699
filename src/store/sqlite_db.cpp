/*
 * Opens SQLite databases and runs SQL on them, turning SQLite's error codes into exceptions. A
 * Connection owns the database handle and hands out Statements, which own their compiled SQL and
 * borrow that handle for error messages. A caller prepares, binds by position, steps through the
 * rows, and resets before binding again.
 */
#include "store/sqlite_db.h"

#include <fmt/format.h>

namespace dravik::sql {

// Quotes are dropped, not doubled, so names that differ only in quotes give the same column: Oil
// "T" and Oil T both become Oil T.
std::string column_name(std::string_view name) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (c != '"') out += c;
    return out;
}

std::string quote_identifier(std::string_view name) { return "\"" + column_name(name) + "\""; }

Connection::Connection(const std::string& path, Mode mode) {
    const int access =
        mode == Mode::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, access | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open normally still yields a handle, which carries the message and must be
        // closed here because the destructor does not run after a throwing constructor. It is null
        // only when SQLite could not allocate it.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatastoreException(fmt::format("Cannot open database {}: {}", path, message));
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

Connection::~Connection() { close(); }

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

void Connection::close() {
    // close_v2 defers the close until outstanding statements are finalised.
    if (db_) sqlite3_close_v2(db_);
    // Makes a second close harmless and lets exec and prepare detect the closed state.
    db_ = nullptr;
}

void Connection::raise(const std::string& what) const {
    throw DatastoreException(
        fmt::format("{}: {}", what, db_ ? sqlite3_errmsg(db_) : "database is closed"));
}

void Connection::exec(const std::string& sql) {
    if (!db_) throw DatastoreException("Datastore is not open");
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because the buffer belongs to SQLite and is freed on the next line.
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw DatastoreException(message);
    }
}

Statement Connection::prepare(std::string_view sql) {
    if (!db_) throw DatastoreException("Datastore is not open");
    return Statement(db_, sql);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK)
        throw DatastoreException(fmt::format("{} ({})", sqlite3_errmsg(db_), sql));
    // Blank or comment-only SQL compiles without an error but yields no statement.
    if (!stmt_) throw DatastoreException(fmt::format("empty statement ({})", sql));
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

namespace {
void check_bind(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) throw DatastoreException(sqlite3_errmsg(db));
}
}  // namespace

Statement& Statement::bind(int index, double value) {
    check_bind(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
    check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone before step
    // runs.
    check_bind(db_, sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                                      SQLITE_TRANSIENT));
    return *this;
}
Statement& Statement::bind(int index, std::optional<double> value) {
    return value ? bind(index, *value) : bind_null(index);
}
Statement& Statement::bind_null(int index) {
    check_bind(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Saved before the reset, which ends the failed run so that it does not stay active on the
    // connection.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw DatastoreException(message);
}

// Bound values survive a reset. The return code only repeats the last step's failure, which step
// has already thrown.
void Statement::reset() { sqlite3_reset(stmt_); }

}  // namespace dravik::sql
