/*
 * Keeps telemetry samples and replies in two SQLite tables that share one connection. Each query
 * method takes the mutex for its whole run and prepares its own statement, so threads can share
 * the store. The mutex is not recursive, so a method that holds it must not call another method of
 * the class that takes it.
 */
#include "cloud/telemetry_store.h"

namespace dravik::cloud {

TelemetryStore::TelemetryStore(const std::string& path) : db_(path) {
    // The primary key does two jobs: it makes add_sample ignore a repeated tick, and its column
    // order serves the lookups by device and stream. With WAL and synchronous=NORMAL, a power loss
    // can drop the latest commits but leaves the database consistent.
    db_.exec(R"(
        PRAGMA journal_mode=WAL;
        PRAGMA synchronous=NORMAL;
        CREATE TABLE IF NOT EXISTS telemetry_sample(device_id INTEGER NOT NULL, stream INTEGER NOT NULL,
            tick INTEGER NOT NULL, d TEXT NOT NULL, received_ms INTEGER NOT NULL,
            PRIMARY KEY(device_id, stream, tick));
        CREATE TABLE IF NOT EXISTS telemetry_reply(device_id INTEGER NOT NULL, kind TEXT NOT NULL,
            body TEXT NOT NULL, received_ms INTEGER NOT NULL);
    )");
}

std::int64_t TelemetryStore::current_stream(std::int64_t device) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT MAX(stream) FROM telemetry_sample WHERE device_id = ?");
    s.bind(1, device);
    // MAX over no rows still returns one row, holding NULL, so the null check is what yields 0 for
    // an unknown device.
    return s.step() && !s.is_null(0) ? s.get_int(0) : 0;
}

std::optional<std::int64_t> TelemetryStore::last_tick(std::int64_t device, std::int64_t stream) {
    std::lock_guard lock(mutex_);
    auto s =
        db_.prepare("SELECT MAX(tick) FROM telemetry_sample WHERE device_id = ? AND stream = ?");
    s.bind(1, device).bind(2, stream);
    if (!s.step() || s.is_null(0)) return std::nullopt;
    return s.get_int(0);
}

bool TelemetryStore::add_sample(std::int64_t device, std::int64_t stream, std::int64_t tick,
                                const std::string& d, std::int64_t received_ms) {
    std::lock_guard lock(mutex_);
    db_.prepare(
           "INSERT OR IGNORE INTO telemetry_sample(device_id, stream, tick, d, received_ms) "
           "VALUES(?, ?, ?, ?, ?)")
        .bind(1, device)
        .bind(2, stream)
        .bind(3, tick)
        .bind(4, d)
        .bind(5, received_ms)
        .run();
    // An ignored duplicate changes 0 rows. The count belongs to the connection's latest insert, so
    // the lock must cover both the insert and this call.
    return sqlite3_changes(db_.handle()) == 1;
}

void TelemetryStore::add_reply(std::int64_t device, const std::string& kind,
                               const std::string& body, std::int64_t received_ms) {
    std::lock_guard lock(mutex_);
    db_.prepare(
           "INSERT INTO telemetry_reply(device_id, kind, body, received_ms) VALUES(?, ?, ?, ?)")
        .bind(1, device)
        .bind(2, kind)
        .bind(3, body)
        .bind(4, received_ms)
        .run();
}

TelemetryStore::StreamSummary TelemetryStore::summary(std::int64_t device, std::int64_t stream) {
    std::lock_guard lock(mutex_);
    StreamSummary out;
    auto s = db_.prepare(
        "SELECT tick FROM telemetry_sample WHERE device_id = ? AND stream = ? ORDER BY tick");
    s.bind(1, device).bind(2, stream);
    std::optional<std::int64_t> previous;
    while (s.step()) {
        const std::int64_t tick = s.get_int(0);
        ++out.stored;
        if (!out.first_tick) out.first_tick = tick;
        // Relies on the ascending ORDER BY: stored ticks 4, 5, 9 give one gap, [6, 8].
        if (previous && tick > *previous + 1) out.missing.emplace_back(*previous + 1, tick - 1);
        previous = tick;
    }
    // Stays empty when the stream has no rows, just like first_tick.
    out.last_tick = previous;
    return out;
}

std::optional<std::int64_t> TelemetryStore::latest_device() {
    std::lock_guard lock(mutex_);
    auto s =
        db_.prepare("SELECT device_id FROM telemetry_sample ORDER BY received_ms DESC LIMIT 1");
    if (!s.step()) return std::nullopt;
    return s.get_int(0);
}

std::vector<std::pair<std::string, std::string>> TelemetryStore::replies(std::int64_t device) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    // Ordering by rowid returns replies as they were inserted, even when their received_ms values
    // are equal.
    auto s =
        db_.prepare("SELECT kind, body FROM telemetry_reply WHERE device_id = ? ORDER BY rowid");
    s.bind(1, device);
    while (s.step()) out.emplace_back(s.get_text(0), s.get_text(1));
    return out;
}

}  // namespace dravik::cloud
