/*
 * Keeps sessions, their samples, channels and laps in one SQLite file and answers queries on them.
 * Operations hold an Op, which takes the connection lock and refuses a closed store; a transaction
 * left open keeps the lock with its thread until commit() or rollback(). open_db() takes an
 * up-to-date file read-only or migrates it, then builds the in-memory catalogue that later calls
 * use to check names and expand "*". derive_laps() works laps out from the datapoint rows and
 * update_laps() stores them. query() returns a DataSet that reads its rows one by one under the
 * same lock.
 */
#include "store/datastore.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unordered_set>

#include "core/file_util.h"
#include "core/logging.h"
#include "store/migration_tool.h"

namespace dravik {

const std::vector<std::string> DataStore::SYSTEM_CHANNELS = {"Interval", "Utc"};
// Channels whose datapoint column gets an index, named like "CurrentLap_index_id", in
// add_channel_columns(). drop_unused_channel_columns() keeps their columns even when no session
// lists them.
const std::vector<std::string> DataStore::EXTRA_INDEX_CHANNELS = {"CurrentLap"};

namespace {

// A monotonic count with no fixed origin: only the difference of two readings means something, and
// a change of the wall clock does not disturb it.
std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// SQLite matches column names without regard to case, but for ASCII letters only. This folds the
// same way and ignores the locale, so "RPM" and "rpm" count as one column while accented letters
// stay distinct.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Text of nothing but white space gives an empty string. Past that check a non-blank character
// exists, so the second search cannot fail.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Switching a new file to WAL takes an exclusive lock, and SQLite does not
// wait for that one through the busy time-out: while another process creates
// the same file it fails at once with "database is locked". Retry for as long
// as the time-out would have waited.
void enable_wal(sql::Connection& connection) {
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(sql::Connection::kBusyTimeoutMs);
    for (;;) {
        try {
            connection.exec("PRAGMA journal_mode=WAL");
            return;
        } catch (const DatastoreException&) {
            // The low byte of an extended SQLite code is its primary code: 517 (busy snapshot) &
            // 0xff is 5, SQLITE_BUSY. Any other error is rethrown at once, and so is a busy one
            // after the deadline.
            if ((sqlite3_errcode(connection.handle()) & 0xff) != SQLITE_BUSY ||
                std::chrono::steady_clock::now() > give_up)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The columns of datapoint that are not a session's channel.
const char* const kFixedDatapointColumns[] = {"id", "sample_id", "CurrentLap", "LapTime",
                                              "LapCount"};

// placeholders(3) gives "?, ?, ?" and placeholders(0) an empty string. Values are then bound one
// by one, never written into the SQL text.
std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
    return out;
}

}  // namespace

OperationTimer::OperationTimer(const char* name) : name_(name), start_(steady_ms()) {}
// Logged when the scope ends, so an operation left through an exception is timed too. Where the
// timer is declared before the Op, the time includes the wait for the connection lock.
OperationTimer::~OperationTimer() {
    log::info("Datastore: {} function took {} ms", name_, steady_ms() - start_);
}

// ---------------------------------------------------------------- locking

DataStore::Op::Op(const DataStore& store, bool require_open) : store_(store) {
    // The lock comes first because is_open_ and db_ may be changed by another thread that is
    // opening or closing the store. A destructor does not run for a constructor that throws, so
    // the lock has to be given back by hand before the exception leaves.
    store_.lock_.lock();
    if (require_open && !store_.is_open_) {
        store_.lock_.unlock(false);
        throw DatastoreException("Datastore is not open");
    }
}

// Looks at the transaction state as the operation ends. With a transaction still open the thread
// stays owner of the connection, which is how the _nocommit methods keep other threads out between
// two commits. In a nested Op this only lowers the depth; the outermost one decides.
DataStore::Op::~Op() { store_.lock_.unlock(store_.db_.in_transaction()); }

// BEGIN IMMEDIATE takes SQLite's write lock at once, so a conflict with another process shows up
// here and not at a later statement in the middle of the work. Inside an open transaction it does
// nothing, which lets helpers join the transaction of their caller. The caller must hold an Op.
void DataStore::begin_if_needed() {
    if (!db_.in_transaction()) db_.exec("BEGIN IMMEDIATE");
}

// Used in catch blocks and on closing, so it must not throw: a second exception would hide the
// first. SQLite ends the transaction by itself on some errors, and a ROLLBACK would then fail,
// hence the check at the start.
void DataStore::rollback_quietly() {
    if (!db_.in_transaction()) return;
    try {
        db_.exec("ROLLBACK");
    } catch (const std::exception& e) {
        log::error("DataStore: rollback failed: {}", e.what());
    }
}

// Ends the transaction that the _nocommit methods left open; when the Op goes out of scope the
// connection becomes free for other threads. Without an open transaction it does nothing. A failed
// COMMIT is rolled back, so the lock is not kept for a transaction nobody will finish.
void DataStore::commit() {
    Op op(*this);
    if (!db_.in_transaction()) return;
    try {
        db_.exec("COMMIT");
    } catch (...) {
        rollback_quietly();
        throw;
    }
}

void DataStore::rollback() {
    Op op(*this);
    rollback_quietly();
}

// ---------------------------------------------------------------- opening

DataStore::DataStore(std::string base_dir) : base_dir_(std::move(base_dir)) {}

DataStore::~DataStore() { close(); }

std::string DataStore::current_status_message() const {
    std::lock_guard lk(status_mutex_);
    return status_message_;
}

void DataStore::set_status(const std::string& message) {
    std::lock_guard lk(status_mutex_);
    status_message_ = message;
}

// Seconds of the local wall clock, read as if it were UTC. At 14:00 in a zone two hours ahead of
// UTC the result is 7200 more than the Unix time, so formatting it as UTC shows 14:00 again. Do
// not compare it with real Unix times.
double DataStore::local_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The part of the second that to_time_t drops, in microseconds: 250000 becomes 0.25.
    const double fraction =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
            1000000) /
        1e6;
    return static_cast<double>(timegm(&local)) + fraction;
}

// A request for reading is only a wish: when the file is missing or needs migrating, the store
// falls back to the read-write open. On failure the connection is closed, the store is left not
// open, the status message is set and a DatastoreException naming the file is thrown.
void DataStore::open_db(const std::string& path, Access access) {
    if (is_open_) close();
    Op op(*this, false);
    try {
        read_only_ = access == Access::for_reading && open_read_only_if_current(path);
        if (!read_only_) open_read_write(path);
        // A negative value is a size in KiB, not a number of pages: 16384 KiB is 16 MiB whatever
        // the page size. The setting belongs to this connection and is not stored in the file.
        db_.exec("PRAGMA cache_size=-16384;");
        db_path_ = path;
        is_open_ = true;  // the steps below run as operations of the open store
        rebuild_catalogue();
        if (!read_only_) {
            // The order matters: update_laps_all_sessions() reads CurrentLap, LapTime and LapCount
            // through derive_laps(), and a file without these columns gets them here first. A
            // read-only open skips both steps because both write.
            extended_migration();
            update_laps_all_sessions();
        }
        // Clears the "Updating Lap" text that deriving laps may have left behind.
        set_status("");
    } catch (const std::exception& e) {
        is_open_ = false;
        read_only_ = false;
        db_.close();
        set_status("Error initializing datastore");
        // SQLite's own texts ("database is locked", "file is not a database")
        // do not say which file they are about.
        std::string message = e.what();
        if (message.find(path) == std::string::npos)
            message = fmt::format("Cannot open database {}: {}", path, message);
        log::error("DataStore: Error initializing datastore: {}", message);
        throw DatastoreException(message);
    }
}

// Takes over db_ only when the file can be used as it is: no pending migration and all fixed
// columns present. Otherwise it returns false, the local reader closes, and open_db() goes on to
// the read-write open. An error while opening the reader is not caught here and ends the whole
// open.
bool DataStore::open_read_only_if_current(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;  // created by the usual open
    sql::Connection reader(path, sql::Connection::Mode::read_only);
    try {
        MigrationTool tool(path, join_path(base_dir_, "resource/datastore/migrations"),
                           sql::Connection::Mode::read_only);
        // A pending script would have to write to the file, which this connection cannot do.
        if (!tool.find_migrations().empty()) return false;
    } catch (const DatastoreException& e) {
        // No migration table yet: an empty or foreign file, left to the usual open.
        log::debug("DataStore: {} needs migrating: {}", path, e.what());
        return false;
    }
    std::unordered_set<std::string> columns;
    {
        auto info = reader.prepare("PRAGMA table_info(datapoint)");
        while (info.step()) columns.insert(lower_ascii(info.get_text(1)));
    }
    // derive_laps() names these columns in its SQL, and a read-only store cannot add them as
    // extended_migration() would. A file without a datapoint table lists no columns at all and
    // fails here as well.
    for (const char* fixed : kFixedDatapointColumns)
        if (!columns.count(lower_ascii(fixed))) return false;
    db_ = std::move(reader);
    log::debug("DataStore: opened {} read-only", path);
    return true;
}

void DataStore::open_read_write(const std::string& path) {
    {
        // WAL: readers never block the writer and a killed process leaves the
        // last committed state. NORMAL sync is safe in WAL mode (a crash of the
        // process loses nothing committed; only a power cut may lose the
        // latest commits, never consistency).
        sql::Connection setup(path);
        // A new file gets 16 KiB pages: a wide row of channels is several
        // hundred bytes, and larger pages mean fewer page splits and a
        // quarter of the writes and reads between the log, the file and the
        // disk on an import. A file made before keeps its pages (changing
        // them needs a VACUUM outside WAL mode); on such a file this is a no-op.
        setup.exec("PRAGMA page_size=16384");
        // Has to follow the page size setting: once the file is in WAL mode its page size can no
        // longer change.
        enable_wal(setup);
    }
    const std::string migrations = join_path(base_dir_, "resource/datastore/migrations");
    {
        // The tool works through its own connection, opened after the set-up connection has closed
        // and closed before db_ opens, so that db_ starts on the finished schema.
        MigrationTool tool(path, migrations);
        tool.install();
        std::vector<std::string> pending;
        for (const auto& script : tool.find_migrations()) pending.push_back(script.name);
        if (!pending.empty()) {
            log::info("DataStore: Applying db migrations: {}", fmt::join(pending, ", "));
            tool.run_migrations();
            log::info("DataStore: db migrations complete");
        }
        tool.close();
    }
    db_ = sql::Connection(path);
    // Unlike WAL mode, which is recorded in the file, the sync level belongs to one connection and
    // must be set on every new one.
    db_.exec("PRAGMA synchronous=NORMAL;");
}

// Uncommitted work is rolled back, not saved: call commit() first to keep it. The Op does not ask
// for an open store, since the destructor also gets here when the store was never opened or is
// already closed.
void DataStore::close() {
    Op op(*this, false);
    rollback_quietly();
    is_open_ = false;
    read_only_ = false;
    db_.close();
    catalogue_.clear();
}

void DataStore::extended_migration() {
    // SQLite has no "add column if not exists", so each column is simply tried and the error for
    // one that exists is logged at debug level. Each has its own try, so that one existing column
    // does not keep the others from being added.
    for (const char* column : {"CurrentLap", "LapTime", "LapCount"}) {
        try {
            db_.exec(fmt::format("ALTER TABLE datapoint ADD {} REAL;", column));
            log::info("Datastore: Added datapoint column name {}", column);
        } catch (const DatastoreException& e) {
            log::debug("Datastore: Could not add datapoint column, it may already exist: {}",
                       e.what());
        }
    }
}

// ---------------------------------------------------------------- channels

std::vector<DatalogChannel> DataStore::channel_list() const {
    Op op(*this);
    std::vector<DatalogChannel> out;
    out.reserve(catalogue_.size());
    for (const auto& [name, channel] : catalogue_) out.push_back(channel);
    // The catalogue is an unordered map; sorting gives callers a stable order by name.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

bool DataStore::channel_exists(const std::string& name) const {
    Op op(*this);
    return catalogue_.count(name) != 0;
}

DatalogChannel DataStore::get_channel(const std::string& name) const {
    Op op(*this);
    auto it = catalogue_.find(name);
    if (it == catalogue_.end()) throw DatastoreException(fmt::format("Unknown channel: {}", name));
    return it->second;
}

// Reads the channel table, not the catalogue, so a name that sessions stored with different units,
// ranges or rates comes back once for each variant. With a session id only that session's rows are
// read. rebuild_catalogue() merges the variants into one entry per name.
std::vector<DatalogChannel> DataStore::get_channel_list(std::optional<std::int64_t> session_id) {
    Op op(*this);
    std::string sql =
        "SELECT DISTINCT name, units, min_value, max_value, sample_rate, smoothing FROM channel";
    if (session_id) sql += " WHERE session_id = ?";
    sql += " ORDER BY name ASC, min_value ASC, max_value DESC, sample_rate DESC";
    auto stmt = db_.prepare(sql);
    if (session_id) stmt.bind(1, *session_id);
    std::vector<DatalogChannel> channels;
    while (stmt.step()) {
        DatalogChannel c;
        c.name = stmt.get_text(0);
        c.units = stmt.get_text(1);
        c.min = stmt.get_double(2);
        c.max = stmt.get_double(3);
        c.sample_rate = static_cast<int>(stmt.get_int(4));
        channels.push_back(std::move(c));
    }
    // System channels first, Interval before Utc; the rest keep their order.
    std::stable_partition(channels.begin(), channels.end(),
                          [](const auto& c) { return c.name == "Utc"; });
    // Run second so that Interval ends up in front: [A, Interval, Utc] becomes [Utc, A, Interval]
    // in the first pass and [Interval, Utc, A] in this one. Swapping the passes would put Utc
    // first.
    std::stable_partition(channels.begin(), channels.end(),
                          [](const auto& c) { return c.name == "Interval"; });
    return channels;
}

// Built aside and moved in at the end, so a query that fails half-way leaves the old catalogue
// whole. Call it after any change to the channel rows: name checks and "*" queries see only what
// is in the catalogue.
void DataStore::rebuild_catalogue() {
    Op op(*this);
    std::unordered_map<std::string, DatalogChannel> catalogue;
    for (const auto& row : get_channel_list()) {
        auto [it, inserted] = catalogue.try_emplace(row.name);
        DatalogChannel& best = it->second;
        if (inserted) best.name = row.name;
        // The widest display range wins; ties keep the first.
        if (row.max - row.min > best.max - best.min) best = row;
    }
    catalogue_ = std::move(catalogue);
}

// Works in stages: check every name, check the column limit, then alter the table and add indexes.
// Nothing is written until all names have passed. With commit set the open transaction is
// committed at the end, including anything the caller had put in it; without it the changes stay
// in the caller's transaction. A failure rolls back all of it in either case.
void DataStore::add_channel_columns(const std::vector<DatalogChannel>& channels, bool commit) {
    Op op(*this);
    std::unordered_set<std::string> existing;
    {
        auto info = db_.prepare("PRAGMA table_info(datapoint)");
        while (info.step()) existing.insert(lower_ascii(info.get_text(1)));
    }
    try {
        std::vector<std::string> added;
        std::unordered_set<std::string> added_keys;
        for (const auto& channel : channels) {
            const std::string column = sql::column_name(channel.name);
            const std::string key = lower_ascii(column);
            // The table's own columns must never be written as a channel.
            if (column.empty() || key == "id" || key == "sample_id" ||
                column.find('\0') != std::string::npos)
                throw DatastoreException(fmt::format("Invalid channel name: {}", channel.name));
            // The second set catches names repeated within the request: "Boost" and "boost" ask
            // for one column, and a second ALTER TABLE for it would fail.
            if (!existing.count(key) && added_keys.insert(key).second) added.push_back(column);
        }
        // Checked before any column is added: SQLite's own "too many columns"
        // would come part-way through and say nothing of how many were needed.
        const std::size_t limit =
            static_cast<std::size_t>(sqlite3_limit(db_.handle(), SQLITE_LIMIT_COLUMN, -1));
        // The -1 above reads the limit without changing it. With a limit of 2000, a table of 1990
        // columns and 15 new ones needs 2005 and is refused. A request that adds nothing passes in
        // any case.
        const std::size_t needed = existing.size() + added.size();
        if (!added.empty() && needed > limit)
            throw DatastoreException(fmt::format(
                "Too many channels: the session database would need {} columns, more than its "
                "limit of {}. Deleting sessions whose channels are no longer needed frees "
                "columns.",
                needed, limit));
        for (const auto& column : added) {
            begin_if_needed();
            db_.exec(
                fmt::format("ALTER TABLE datapoint ADD {} REAL", sql::quote_identifier(column)));
        }
        std::unordered_set<std::string> indexes;
        {
            auto list = db_.prepare("PRAGMA index_list(datapoint)");
            while (list.step()) indexes.insert(list.get_text(1));
        }
        for (const auto& channel : channels) {
            if (std::find(EXTRA_INDEX_CHANNELS.begin(), EXTRA_INDEX_CHANNELS.end(), channel.name) ==
                EXTRA_INDEX_CHANNELS.end())
                continue;
            const std::string index = channel.name + "_index_id";
            // The index list read above makes a repeated call harmless: an index that exists is
            // not created again.
            if (indexes.count(index)) continue;
            begin_if_needed();
            db_.exec(fmt::format("CREATE INDEX {} ON datapoint ({})", sql::quote_identifier(index),
                                 sql::quote_identifier(channel.name)));
            indexes.insert(index);
        }
        if (commit && db_.in_transaction()) db_.exec("COMMIT");
    } catch (...) {
        rollback_quietly();
        throw;
    }
}

// Runs inside the transaction of delete_session(), after the channel rows are gone, because the
// names left in the channel table decide what is kept. All names are folded to lower case before
// comparing, as SQLite treats them.
void DataStore::drop_unused_channel_columns() {
    std::unordered_set<std::string> keep;
    for (const char* fixed : kFixedDatapointColumns) keep.insert(lower_ascii(fixed));
    for (const auto& extra : EXTRA_INDEX_CHANNELS) keep.insert(lower_ascii(extra));
    {
        auto names = db_.prepare("SELECT DISTINCT name FROM channel");
        while (names.step()) keep.insert(lower_ascii(sql::column_name(names.get_text(0))));
    }
    std::vector<std::string> unused;
    {
        auto info = db_.prepare("PRAGMA table_info(datapoint)");
        while (info.step())
            if (!keep.count(lower_ascii(info.get_text(1)))) unused.push_back(info.get_text(1));
    }
    // The names were collected beforehand so that the statement listing the columns is finished
    // before the table is altered.
    for (const auto& column : unused) {
        const std::string quoted = sql::quote_identifier(column);
        // A value that no channel row lists is still data: never dropped.
        if (db_.prepare(fmt::format("SELECT 1 FROM datapoint WHERE {} IS NOT NULL LIMIT 1", quoted))
                .step())
            continue;
        try {
            db_.exec(fmt::format("ALTER TABLE datapoint DROP COLUMN {}", quoted));
            log::info("DataStore: Dropped channel column {}, which no session uses any more",
                      column);
        } catch (const DatastoreException& e) {
            // Only logged: a column that cannot be dropped costs a place under the column limit,
            // but must not stop the session from being deleted.
            log::warning("DataStore: Could not drop unused channel column {}: {}", column,
                         e.what());
        }
    }
}

// Neither commits nor rolls back; both callers do so around it. The columns for the channels are
// made separately by add_channel_columns(). Smoothing is stored as 1 for every new row.
void DataStore::insert_channel_rows(std::int64_t session_id,
                                    const std::vector<DatalogChannel>& channels) {
    begin_if_needed();
    auto stmt = db_.prepare(
        "INSERT INTO channel (session_id, name, units, min_value, max_value, sample_rate, "
        "smoothing) "
        "VALUES (?, ?, ?, ?, ?, ?, 1)");
    for (const auto& c : channels) {
        // A statement that has run must be reset before new values can be bound to it; reusing it
        // saves preparing the SQL for every channel.
        stmt.reset();
        stmt.bind(1, session_id)
            .bind(2, c.name)
            .bind(3, c.units)
            .bind(4, c.min)
            .bind(5, c.max)
            .bind(6, c.sample_rate);
        stmt.run();
    }
}

// ---------------------------------------------------------------- sessions

std::int64_t DataStore::last_sequence(const char* table) {
    auto stmt = db_.prepare("SELECT seq FROM sqlite_sequence WHERE name = ?");
    stmt.bind(1, table);
    return stmt.step() ? stmt.get_int(0) : 0;
}

std::int64_t DataStore::insert_session_row(const std::string& name, const std::string& notes) {
    begin_if_needed();
    db_.prepare("INSERT INTO session (name, notes, date) VALUES (?, ?, ?)")
        .bind(1, name)
        .bind(2, notes)
        .bind(3, local_now())
        .run();
    return last_sequence("session");
}

std::int64_t DataStore::create_session(const std::string& name, const std::string& notes) {
    Op op(*this);
    std::int64_t id = 0;
    try {
        id = insert_session_row(name, notes);
        db_.exec("COMMIT");
    } catch (...) {
        rollback_quietly();
        throw;
    }
    log::info("DataStore: Created session with ID: {}", id);
    return id;
}

std::int64_t DataStore::init_session(const std::string& name,
                                     const OrderedMap<ChannelMeta>* channel_metas,
                                     const std::string& notes) {
    Op op(*this);
    // create_session() commits on its own, so the columns and the channel rows below are written
    // in separate, later transactions.
    const std::int64_t session_id = create_session(name, notes);
    if (channel_metas) {
        std::vector<DatalogChannel> channels;
        std::vector<DatalogChannel> new_channels;
        for (const auto& [key, meta] : *channel_metas) {
            // A channel without a name of its own takes its key in the map. Trimming comes before
            // the catalogue lookup, so " RPM " finds the stored "RPM".
            DatalogChannel c{trim(meta.name.empty() ? key : meta.name), trim(meta.units), meta.min,
                             meta.max, meta.sampleRate};
            // Only names missing from the catalogue go on to the column check, but every channel
            // gets a row for this session, new or not.
            if (!catalogue_.count(c.name)) new_channels.push_back(c);
            channels.push_back(std::move(c));
        }
        add_channel_columns(new_channels);
        try {
            insert_channel_rows(session_id, channels);
            // Committed now rather than with the recorder's first batch: the
            // recorder writes from another thread, which could otherwise never
            // take the connection while this thread held the open transaction.
            db_.exec("COMMIT");
        } catch (...) {
            rollback_quietly();
            throw;
        }
    }
    rebuild_catalogue();
    return session_id;
}

// Writes name and notes and sets the date to the present moment; the date held in the given
// session is not used. An id that does not exist changes no row and raises no error.
void DataStore::update_session(const Session& session) {
    Op op(*this);
    try {
        begin_if_needed();
        db_.prepare("UPDATE session SET name = ?, notes = ?, date = ? WHERE id = ?")
            .bind(1, session.name)
            .bind(2, session.notes)
            .bind(3, local_now())
            .bind(4, session.session_id)
            .run();
        db_.exec("COMMIT");
    } catch (...) {
        rollback_quietly();
        throw;
    }
}

void DataStore::delete_session(std::int64_t session_id) {
    Op op(*this);
    try {
        begin_if_needed();
        // Datapoints have no session id of their own and are found through their samples, so they
        // must go before the samples do. Every statement takes the session id as its single
        // parameter.
        const char* statements[] = {
            "DELETE FROM datapoint WHERE sample_id IN (SELECT id FROM sample WHERE session_id = ?)",
            "DELETE FROM sample WHERE session_id = ?",
            "DELETE FROM session WHERE id = ?",
            "DELETE FROM channel WHERE session_id = ?",
            "DELETE FROM lap WHERE session_id = ?",
            "DELETE FROM lap_aggregate WHERE session_id = ?",
        };
        for (const char* sql : statements) db_.prepare(sql).bind(1, session_id).run();
        // Every channel name ever stored keeps a column: without this a
        // database would reach SQLite's column limit and refuse every import.
        drop_unused_channel_columns();
        db_.exec("COMMIT");
    } catch (...) {
        rollback_quietly();
        throw;
    }
    // A channel that only this session carried leaves the catalogue.
    rebuild_catalogue();
}

std::vector<Session> DataStore::get_sessions() {
    Op op(*this);
    auto stmt = db_.prepare(
        "SELECT s.id, s.name, (SELECT COUNT(*) FROM lap WHERE lap.session_id = s.id), s.notes, "
        "s.date "
        "FROM session s ORDER BY s.date DESC, s.id DESC");
    std::vector<Session> sessions;
    // The lap count comes from a subquery and is 0 for a session without stored laps. That zero is
    // what triggers the count from the data further down on a read-only store.
    while (stmt.step()) {
        Session s;
        s.session_id = stmt.get_int(0);
        s.name = stmt.get_text(1);
        s.lap_count = static_cast<int>(stmt.get_int(2));
        s.notes = stmt.get_text(3);
        s.date = stmt.get_optional(4);
        sessions.push_back(std::move(s));
    }
    // Opened read-only, a session whose laps were never stored (the open
    // would have derived them) counts the laps its data gives.
    if (read_only_)
        for (auto& s : sessions)
            if (s.lap_count == 0) s.lap_count = static_cast<int>(derive_laps(s.session_id).size());
    set_status("");
    return sessions;
}

// Searches the list the caller passes, which spares a query when the sessions are already loaded;
// without one it fetches them all. An unknown id gives no value, not an error.
std::optional<Session> DataStore::get_session_by_id(std::int64_t session_id,
                                                    const std::vector<Session>* sessions) {
    std::vector<Session> fetched;
    if (!sessions) {
        fetched = get_sessions();
        sessions = &fetched;
    }
    for (const auto& s : *sessions)
        if (s.session_id == session_id) return s;
    return std::nullopt;
}

// ---------------------------------------------------------------- samples

void DataStore::insert_sample_nocommit(
    const std::vector<std::pair<std::string, std::optional<double>>>& sample,
    std::int64_t session_id) {
    Op op(*this);
    try {
        begin_if_needed();
        db_.prepare("INSERT INTO sample (session_id) VALUES (?)").bind(1, session_id).run();
        // Must be read before the datapoint insert, which would replace it with the id of its own
        // row.
        const std::int64_t sample_id = db_.last_insert_rowid();
        std::string columns = "sample_id";
        for (const auto& [name, value] : sample) columns += ", " + sql::quote_identifier(name);
        auto stmt = db_.prepare(fmt::format("INSERT INTO datapoint ({}) VALUES ({})", columns,
                                            placeholders(sample.size() + 1)));
        stmt.bind(1, sample_id);
        // Parameter 1 is the sample id. Three channels make four placeholders, with their values
        // at 2, 3 and 4 in the order of the column list above.
        int index = 2;
        for (const auto& [name, value] : sample) stmt.bind(index++, value);
        stmt.run();
    } catch (...) {
        rollback_quietly();
        throw;
    }
}

void DataStore::add_session_channels_nocommit(std::int64_t session_id,
                                              const std::vector<DatalogChannel>& channels) {
    // Returns before taking the lock, so an empty list neither starts a transaction nor requires
    // an open store.
    if (channels.empty()) return;
    Op op(*this);
    try {
        begin_if_needed();
        add_channel_columns(channels, false);
        insert_channel_rows(session_id, channels);
        // A channel that is already known keeps its entry here, even if the new range is wider;
        // the next rebuild_catalogue() compares the ranges.
        for (const auto& channel : channels) catalogue_.try_emplace(channel.name, channel);
    } catch (...) {
        rollback_quietly();
        throw;
    }
}

// ---------------------------------------------------------------- laps

void DataStore::add_lap_aggregates(std::int64_t session_id, std::optional<double> current_lap,
                                   const SampleAggregates& aggregates,
                                   sql::Connection* connection) {
    Op op(*this);
    sql::Connection& conn = connection ? *connection : db_;
    // On a connection passed in, starting and ending the transaction is the caller's business. On
    // the store's own, the rows join the open transaction or start one, and the caller commits.
    // The store's lock is held in both cases.
    if (&conn == &db_) begin_if_needed();
    auto stmt = conn.prepare(
        "INSERT INTO lap_aggregate (session_id, current_lap, name, min_value, max_value, "
        "avg_value) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& [name, aggregate] : aggregates.samples) {
        stmt.reset();
        stmt.bind(1, session_id)
            .bind(2, current_lap)
            .bind(3, name)
            .bind(4, aggregate.min_val)
            .bind(5, aggregate.max_val)
            .bind(6, aggregate.avg_val);
        stmt.run();
    }
}

std::vector<LapAggregate> DataStore::get_lap_aggregates(std::int64_t session_id,
                                                        const std::string& channel_name) {
    OperationTimer timer("get_lap_aggregates");
    Op op(*this);
    auto stmt = db_.prepare(
        "SELECT current_lap, min_value, max_value, avg_value FROM lap_aggregate "
        "WHERE session_id = ? AND name = ? ORDER BY current_lap");
    stmt.bind(1, session_id).bind(2, channel_name);
    std::vector<LapAggregate> out;
    while (stmt.step())
        out.push_back({stmt.get_optional(0), stmt.get_optional(1), stmt.get_optional(2),
                       stmt.get_optional(3)});
    return out;
}

// Takes no Op itself: call it with the lock held, as get_sessions(), update_laps() and get_laps()
// do. It only reads, so it also serves a read-only store. It leaves a text in the status message
// that the callers clear.
std::vector<Lap> DataStore::derive_laps(std::int64_t session_id) {
    // One entry per LapCount value (null first), carrying the CurrentLap and
    // LapTime of the group's last row, where the time of a completed lap is
    // settled. Grouped here in one streaming pass: a GROUP BY would sort every
    // row of the session first.
    struct Group {
        // Below every real row id, so the first row of a group is taken whatever its id.
        std::int64_t row = -1;
        std::optional<double> current_lap;
        std::optional<double> lap_time;
    };
    std::map<std::optional<double>, Group> groups;  // nullopt sorts first
    std::optional<double> highest_current_lap;
    {
        auto stmt = db_.prepare(
            "SELECT datapoint.LapCount, datapoint.CurrentLap, datapoint.LapTime, datapoint.id "
            "FROM datapoint "
            "JOIN sample ON sample.id = datapoint.sample_id WHERE sample.session_id = ?");
        stmt.bind(1, session_id);
        while (stmt.step()) {
            Group& group = groups[stmt.get_optional(0)];
            const std::int64_t row = stmt.get_int(3);
            const auto current_lap = stmt.get_optional(1);
            // Looked at before the row check below, so it covers all rows of the session and not
            // only the last one of each group.
            if (current_lap && (!highest_current_lap || *current_lap > *highest_current_lap))
                highest_current_lap = current_lap;
            // The query has no ORDER BY, so rows may come in any order; comparing ids finds the
            // last row of the group without a sort.
            if (row < group.row) continue;
            group = Group{row, current_lap, stmt.get_optional(2)};
        }
    }
    std::vector<Lap> found;
    for (const auto& [lap_count, group] : groups) {
        Lap lap;
        lap.session_id = session_id;
        // CurrentLap counts the lap being driven, so the lap just completed is one less: a last
        // row with CurrentLap 3 gives lap 2. A group whose last row has no CurrentLap counts as
        // lap 1.
        lap.lap = group.current_lap ? static_cast<int>(*group.current_lap - 1) : 1;
        lap.lap_time = group.lap_time;
        set_status(fmt::format("Updating Lap {}", lap.lap));
        found.push_back(lap);
    }
    // Adds the lap still under way, without a time. With last rows at CurrentLap 1, 2 and 3 the
    // laps found are 0, 1 and 2; the highest CurrentLap, 3, is above 2, so lap 3 is added.
    if (!found.empty() && highest_current_lap && *highest_current_lap > found.back().lap)
        found.push_back(Lap{found.back().lap + 1, session_id, std::nullopt});
    // CurrentLap 0 gives lap -1, which is no lap. This must come after the step above: data with
    // only CurrentLap 0 first yields lap -1, then gains lap 0, and only then loses -1. The other
    // way round, nothing would be left.
    std::erase_if(found, [](const Lap& lap) { return lap.lap < 0; });
    return found;
}

LapMap DataStore::update_laps(std::int64_t session_id) {
    OperationTimer timer("update_laps");
    Op op(*this);
    LapMap laps;
    try {
        // Derived before the transaction begins, so the long read does not hold SQLite's write
        // lock unless the caller already has a transaction open.
        const std::vector<Lap> found = derive_laps(session_id);
        begin_if_needed();
        // Old laps go and new ones come in one transaction, so another connection sees either the
        // former set or the new one, never a session half updated.
        db_.prepare("DELETE FROM lap WHERE session_id = ?").bind(1, session_id).run();
        auto insert =
            db_.prepare("INSERT INTO lap (session_id, current_lap, lap_time) VALUES (?, ?, ?)");
        for (const auto& lap : found) {
            insert.reset();
            insert.bind(1, session_id).bind(2, lap.lap).bind(3, lap.lap_time);
            insert.run();
            // When two groups give the same lap number the later LapCount wins in the returned
            // map. Rows without a LapCount sort first, so a real lap 1 replaces the one they may
            // have produced.
            laps[lap.lap] = lap;
        }
        db_.exec("COMMIT");
    } catch (...) {
        rollback_quietly();
        set_status("");
        throw;
    }
    set_status("");
    log::info("Datastore: detected/cached {} laps for session_id {}", laps.size(), session_id);
    return laps;
}

// Handles only sessions without any stored lap, so opening a file again costs little. Each session
// is committed separately by update_laps(). A session whose data gives no laps is tried again at
// the next read-write open.
void DataStore::update_laps_all_sessions() {
    OperationTimer timer("update_laps_all_sessions");
    Op op(*this);
    std::vector<std::int64_t> ids;
    {
        auto stmt = db_.prepare(
            "SELECT id FROM session WHERE id NOT IN (SELECT DISTINCT session_id FROM lap)");
        while (stmt.step()) ids.push_back(stmt.get_int(0));
    }
    for (const auto id : ids) update_laps(id);
}

// Tries the stored laps first. If there are none, a writable store derives and stores them through
// update_laps(), while a read-only store derives them anew at each call and stores nothing.
LapMap DataStore::get_laps(std::int64_t session_id) {
    Op op(*this);
    LapMap laps;
    {
        auto stmt = db_.prepare(
            "SELECT current_lap, lap_time FROM lap WHERE session_id = ? ORDER BY current_lap");
        stmt.bind(1, session_id);
        while (stmt.step()) {
            const int number = static_cast<int>(stmt.get_int(0));
            laps[number] = Lap{number, session_id, stmt.get_optional(1)};
        }
    }
    if (!laps.empty()) return laps;
    if (!read_only_) return update_laps(session_id);
    for (const auto& lap : derive_laps(session_id)) laps[lap.lap] = lap;
    set_status("");
    return laps;
}

// True only when a lap with a time is stored; a lap still under way, which has none, is not
// enough. Nothing is derived here, so a read-only store whose laps were never stored answers
// false.
bool DataStore::session_has_laps(std::int64_t session_id) {
    OperationTimer timer("session_has_laps");
    Op op(*this);
    if (!catalogue_.count("CurrentLap") || !catalogue_.count("LapCount")) return false;
    auto stmt = db_.prepare(
        "SELECT 1 FROM lap WHERE session_id = ? AND current_lap IS NOT NULL AND lap_time IS NOT "
        "NULL LIMIT 1");
    stmt.bind(1, session_id);
    return stmt.step();
}

// ---------------------------------------------------------------- rows

DataSet DataStore::query(const std::vector<std::int64_t>& sessions,
                         const std::vector<std::string>& channels, const Filter* data_filter) {
    if (sessions.empty()) throw DatastoreException("Must provide a list of sessions to query!");
    Op op(*this);
    std::vector<std::string> columns = channels;
    // An empty list or a "*" anywhere in it means every channel of the catalogue, sorted by name.
    // This covers all sessions, so a channel the queried session never recorded appears as a
    // column without values.
    if (columns.empty() || std::find(columns.begin(), columns.end(), "*") != columns.end()) {
        columns.clear();
        for (const auto& [name, channel] : catalogue_) columns.push_back(name);
        std::sort(columns.begin(), columns.end());
    }
    std::string select = "sample.session_id AS session_id";
    for (const auto& c : columns) {
        const std::string q = sql::quote_identifier(c);
        select += ", datapoint." + q + " AS " + q;
    }
    std::string where;
    if (data_filter && !data_filter->empty()) where = "(" + data_filter->to_string() + ") AND ";
    where += "(";
    for (std::size_t i = 0; i < sessions.size(); ++i)
        where += i ? " OR sample.session_id = ?" : "sample.session_id = ?";
    where += ")";
    const std::string sql = fmt::format(
        "SELECT {} FROM sample JOIN datapoint ON datapoint.sample_id = sample.id WHERE {} ORDER BY "
        "sample.id",
        select, where);
    auto stmt = db_.prepare(sql);
    // Parameters are numbered by their place in the text, and the filter stands before the
    // sessions. A filter with two values and two sessions uses 1 and 2 for the filter, 3 and 4 for
    // the sessions.
    int index = 1;
    if (data_filter)
        for (double p : data_filter->params()) stmt.bind(index++, p);
    for (auto id : sessions) stmt.bind(index++, id);
    log::debug(
        "DataStore: query {} params: filter {} sessions {}", sql,
        data_filter ? fmt::format("{}", fmt::join(data_filter->params(), ", ")) : std::string(),
        fmt::join(sessions, ", "));
    ++query_count_;
    return DataSet(*this, std::move(stmt));
}

// Each entry holds one value per channel followed by the datapoint id: for two channels, {1.5,
// 2.5, 42} sets both columns of row 42. The id travels as a double, which is exact up to 2^53. The
// transaction stays open for the caller to commit, and an entry of the wrong length undoes all
// rows updated before it.
void DataStore::update_datapoint(const std::vector<std::string>& channels,
                                 const std::vector<std::vector<double>>& values) {
    OperationTimer timer("update_datapoint");
    Op op(*this);
    std::string set;
    for (const auto& c : channels)
        set += (set.empty() ? "" : ", ") + sql::quote_identifier(c) + " = ?";
    try {
        auto stmt = db_.prepare(fmt::format("UPDATE datapoint SET {} WHERE id = ?", set));
        begin_if_needed();
        for (const auto& entry : values) {
            if (entry.size() != channels.size() + 1)
                throw DatastoreException(fmt::format("update_datapoint: expected {} values, got {}",
                                                     channels.size() + 1, entry.size()));
            stmt.reset();
            for (std::size_t i = 0; i < channels.size(); ++i)
                stmt.bind(static_cast<int>(i + 1), entry[i]);
            stmt.bind(static_cast<int>(channels.size() + 1),
                      static_cast<std::int64_t>(entry.back()));
            stmt.run();
        }
    } catch (...) {
        rollback_quietly();
        throw;
    }
}

// ---------------------------------------------------------------- summaries

std::vector<std::optional<double>> DataStore::channel_aggregate(
    const char* function, const std::string& channel, const std::vector<int>& laps,
    const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels) {
    Op op(*this);
    for (const auto* name : {&channel}) {
        if (!catalogue_.count(*name))
            throw InvalidChannelException(fmt::format("Invalid channel: {}", *name));
    }
    for (const auto& extra : extra_channels)
        if (!catalogue_.count(extra))
            throw InvalidChannelException(fmt::format("Invalid channel: {}", extra));
    const std::string column = "datapoint." + sql::quote_identifier(channel);
    std::string select = fmt::format("{}({})", function, column);
    // With a single MIN or MAX, SQLite takes plain columns from the row that holds the extreme
    // value, so the extra channels show what was recorded at that same instant.
    for (const auto& extra : extra_channels)
        select += ", datapoint." + sql::quote_identifier(extra);
    std::string sql = "SELECT " + select + " FROM datapoint";
    std::vector<std::string> conditions;
    if (!sessions.empty()) {
        sql += " JOIN sample ON sample.id = datapoint.sample_id";
        conditions.push_back("sample.session_id IN (" + placeholders(sessions.size()) + ")");
    }
    if (!laps.empty())
        conditions.push_back("datapoint.\"CurrentLap\" IN (" + placeholders(laps.size()) + ")");
    // Zeros do not count, and neither do missing values, since a comparison with NULL is not true.
    // Of 0, 10 and 20 the minimum is 10 and the average 15.
    conditions.push_back(column + " != 0");
    sql += " WHERE " + fmt::format("{}", fmt::join(conditions, " AND "));
    auto stmt = db_.prepare(sql);
    int index = 1;
    // Sessions before laps, the order in which their conditions were added.
    for (auto id : sessions) stmt.bind(index++, id);
    for (int lap : laps) stmt.bind(index++, lap);
    std::vector<std::optional<double>> row(1 + extra_channels.size());
    // An aggregate without GROUP BY returns a row even when nothing matches; its values are then
    // NULL and come back as empty optionals.
    if (stmt.step())
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = stmt.get_optional(static_cast<int>(i));
    return row;
}

std::optional<double> DataStore::get_channel_min(const std::string& channel,
                                                 const std::vector<int>& laps,
                                                 const std::vector<std::int64_t>& sessions) {
    // The row has at least one element, the aggregate itself, so taking the first is valid even
    // when nothing matched.
    return channel_aggregate("MIN", channel, laps, sessions, {})[0];
}
std::optional<double> DataStore::get_channel_max(const std::string& channel,
                                                 const std::vector<int>& laps,
                                                 const std::vector<std::int64_t>& sessions) {
    return channel_aggregate("MAX", channel, laps, sessions, {})[0];
}
std::optional<double> DataStore::get_channel_average(const std::string& channel,
                                                     const std::vector<int>& laps,
                                                     const std::vector<std::int64_t>& sessions) {
    return channel_aggregate("AVG", channel, laps, sessions, {})[0];
}
std::vector<std::optional<double>> DataStore::get_channel_min(
    const std::string& channel, const std::vector<int>& laps,
    const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels) {
    return channel_aggregate("MIN", channel, laps, sessions, extra_channels);
}
std::vector<std::optional<double>> DataStore::get_channel_max(
    const std::string& channel, const std::vector<int>& laps,
    const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels) {
    return channel_aggregate("MAX", channel, laps, sessions, extra_channels);
}
std::vector<std::optional<double>> DataStore::get_channel_average(
    const std::string& channel, const std::vector<int>& laps,
    const std::vector<std::int64_t>& sessions, const std::vector<std::string>& extra_channels) {
    return channel_aggregate("AVG", channel, laps, sessions, extra_channels);
}

std::pair<std::optional<double>, std::optional<double>> DataStore::get_location_center(
    const std::vector<std::int64_t>& sessions) {
    Op op(*this);
    // Without position channels the answer is 0, 0, while sessions that have the channels but no
    // usable position give empty values. Callers can tell the two apart.
    if (!catalogue_.count("Latitude") || !catalogue_.count("Longitude")) return {0.0, 0.0};
    std::string sql =
        "SELECT AVG(datapoint.\"Latitude\"), AVG(datapoint.\"Longitude\") FROM datapoint";
    if (!sessions.empty())
        sql += " JOIN sample ON sample.id = datapoint.sample_id WHERE sample.session_id IN (" +
               placeholders(sessions.size()) +
               ") AND datapoint.\"Latitude\" != 0 AND datapoint.\"Longitude\" != 0";
    auto stmt = db_.prepare(sql);
    int index = 1;
    for (auto id : sessions) stmt.bind(index++, id);
    if (!stmt.step()) return {std::nullopt, std::nullopt};
    return {stmt.get_optional(0), stmt.get_optional(1)};
}

// ---------------------------------------------------------------- DataSet

DataSet::DataSet(DataStore& store, sql::Statement statement)
    : store_(store), statement_(std::move(statement)) {
    // Taken from the statement and not from the request, so the names match the selected columns
    // even when "*" was expanded.
    for (int i = 0; i < statement_.column_count(); ++i)
        channels.push_back(statement_.column_name(i));
}

bool DataSet::next(Record& record) {
    // SQLite starts a finished statement again from its first row when it is stepped once more;
    // the flag keeps the end final.
    if (done_) return false;
    // Taken for each row, so other threads can use the connection between two rows of a long
    // export. It throws when the store has been closed in the meantime.
    DataStore::Op op(store_);
    if (!statement_.step()) {
        done_ = true;
        return false;
    }
    record.resize(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i)
        record[i] = statement_.get_optional(static_cast<int>(i));
    return true;
}

// Successive calls continue where the last one stopped: five rows read two at a time come as 2, 2,
// 1 and then none. An empty result marks the end, unless count was 0.
std::vector<DataSet::Record> DataSet::fetch_records(std::optional<std::size_t> count) {
    std::vector<Record> rows;
    Record record;
    while ((!count || rows.size() < *count) && next(record)) rows.push_back(record);
    return rows;
}

std::map<std::string, std::vector<DataSet::Value>> DataSet::fetch_columns(
    std::optional<std::size_t> count) {
    std::vector<std::vector<Value>> columns(channels.size());
    Record record;
    std::size_t fetched = 0;
    // The count is tested before next(), so no row is read and lost once enough have been fetched.
    while ((!count || fetched < *count) && next(record)) {
        for (std::size_t i = 0; i < record.size(); ++i) columns[i].push_back(record[i]);
        ++fetched;
    }
    std::map<std::string, std::vector<Value>> out;
    // Every column gets an entry even when no row was left, so callers find all the names with
    // empty lists at the end.
    for (std::size_t i = 0; i < channels.size(); ++i) out[channels[i]] = std::move(columns[i]);
    return out;
}

}  // namespace dravik
