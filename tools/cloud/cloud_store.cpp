/*
 * Keeps users, tokens, records, ratings and previews in SQLite through a single shared connection.
 * The methods that touch the data take the store's mutex for their statements, so threads take
 * turns, and a method must give the lock up before it calls another one that locks. Passwords go
 * through PBKDF2 and tokens through SHA-256 before they are written; a check hashes its input the
 * same way and compares the results. Records of every family share one table and one id sequence,
 * and read_record turns rows back into values.
 */
#include "cloud/cloud_store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace dravik::cloud {
namespace {

// The count is not stored beside the hashes, so changing it makes every password already in the
// database fail its check.
constexpr int kPbkdf2Rounds = 20000;

std::string pbkdf2_hex(const std::string& password, const std::string& salt) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                              QByteArray::fromStdString(password),
                                              QByteArray::fromStdString(salt), kPbkdf2Rounds, 32)
        .toHex()
        .toStdString();
}

// Reads by position, so the indexes 0 to 9 must follow the order of kColumns. The parse is told
// not to throw: text that is not JSON comes back discarded and becomes an empty object, so callers
// get an object to look fields up in.
StoredRecord read_record(sql::Statement& s) {
    StoredRecord r;
    r.family = s.get_text(0);
    r.id = s.get_int(1);
    r.owner = s.get_int(2);
    r.is_private = s.get_int(3) != 0;
    r.parent1 = s.get_int(4);
    r.parent2 = s.get_int(5);
    r.kind = s.get_text(6);
    r.body = nlohmann::json::parse(s.get_text(7), nullptr, false);
    if (r.body.is_discarded()) r.body = nlohmann::json::object();
    r.created = s.get_text(8);
    r.updated = s.get_text(9);
    return r;
}

// The name column is left out because the body holds the same value; a column added here must go
// after the others or read_record's indexes shift.
constexpr const char* kColumns =
    "family, id, owner, private, parent1, parent2, kind, body, created, updated";

}  // namespace

std::string sha256_hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Whole seconds only, so two changes within the same second carry equal text.
std::string CloudStore::now_text() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

// Runs on each opening. IF NOT EXISTS keeps existing data, but it also means that a column changed
// here does not reach a table that is already in the file.
CloudStore::CloudStore(const std::string& path) : db_(path) {
    db_.exec(R"(
        PRAGMA journal_mode=WAL;
        CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT UNIQUE NOT NULL,
            username TEXT NOT NULL, salt TEXT NOT NULL, hash TEXT NOT NULL);
        CREATE TABLE IF NOT EXISTS tokens(digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL,
            created INTEGER NOT NULL, expires INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS records(family TEXT NOT NULL, id INTEGER PRIMARY KEY AUTOINCREMENT,
            owner INTEGER NOT NULL DEFAULT 0, private INTEGER NOT NULL DEFAULT 0,
            parent1 INTEGER NOT NULL DEFAULT 0, parent2 INTEGER NOT NULL DEFAULT 0, kind TEXT NOT NULL DEFAULT '',
            name TEXT NOT NULL DEFAULT '', body TEXT NOT NULL, created TEXT NOT NULL, updated TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS records_family ON records(family, kind);
        CREATE TABLE IF NOT EXISTS ratings(preset_id INTEGER NOT NULL, user_id INTEGER NOT NULL,
            rating INTEGER NOT NULL, report INTEGER NOT NULL, PRIMARY KEY(preset_id, user_id));
        CREATE TABLE IF NOT EXISTS previews(preset_id INTEGER PRIMARY KEY, name TEXT NOT NULL, data BLOB NOT NULL);
    )");
}

// Looks at users alone: a database with records but no user still counts as empty.
bool CloudStore::empty() {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT COUNT(*) FROM users");
    return !s.step() || s.get_int(0) == 0;
}

std::int64_t CloudStore::add_user(const std::string& email, const std::string& username,
                                  const std::string& password) {
    std::lock_guard lock(mutex_);
    // Two random 64-bit numbers in hex without padding, so at most 32 characters. The text itself
    // is the salt, and check_password feeds it back unchanged rather than decoding it.
    const std::string salt =
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString() +
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).toStdString();
    db_.prepare("INSERT INTO users(email, username, salt, hash) VALUES(?, ?, ?, ?)")
        .bind(1, email)
        .bind(2, username)
        .bind(3, salt)
        .bind(4, pbkdf2_hex(password, salt))
        .run();
    // Read under the same lock as the insert; otherwise another thread's insert on this connection
    // could replace the id in between.
    return db_.last_insert_rowid();
}

std::optional<CloudUser> CloudStore::check_password(const std::string& email,
                                                    const std::string& password) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT id, email, username, salt, hash FROM users WHERE email = ?");
    s.bind(1, email);
    if (!s.step()) {
        // As long as a wrong password: the time taken does not tell whether the account exists.
        pbkdf2_hex(password, "no such account");
        return std::nullopt;
    }
    // Derives the key again with the stored salt and compares the hex text, 64 characters for the
    // 32 bytes.
    if (pbkdf2_hex(password, s.get_text(3)) != s.get_text(4)) return std::nullopt;
    return CloudUser{s.get_int(0), s.get_text(1), s.get_text(2)};
}

std::optional<CloudUser> CloudStore::user(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT id, email, username FROM users WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return CloudUser{s.get_int(0), s.get_text(1), s.get_text(2)};
}

void CloudStore::add_token(const std::string& token, std::int64_t user, std::int64_t created,
                           std::int64_t expires) {
    std::lock_guard lock(mutex_);
    // Only the digest is stored, so a token cannot be read back from the table and its plain text
    // exists only with the caller.
    db_.prepare("INSERT INTO tokens(digest, user_id, created, expires) VALUES(?, ?, ?, ?)")
        .bind(1, sha256_hex(token))
        .bind(2, user)
        .bind(3, created)
        .bind(4, expires)
        .run();
}

std::optional<CloudUser> CloudStore::token_user(const std::string& token, std::int64_t now) {
    std::int64_t user_id = 0;
    {
        // The inner block ends the lock before user() takes it again; std::mutex is not recursive,
        // so holding on to it here would deadlock.
        std::lock_guard lock(mutex_);
        // An expiry of 0 means no end, and a later one must lie strictly after now: a token with
        // expires 1000 passes at 999 and fails at 1000. Negative values mark tokens ended by
        // expire_tokens.
        auto s = db_.prepare(
            "SELECT user_id FROM tokens WHERE digest = ? AND (expires = 0 OR expires > ?) AND "
            "expires >= 0");
        s.bind(1, sha256_hex(token)).bind(2, now);
        if (!s.step()) return std::nullopt;
        user_id = s.get_int(0);
    }
    return user(user_id);
}

void CloudStore::expire_tokens() {
    std::lock_guard lock(mutex_);
    // Setting -1 also ends the tokens stored with 0, which would otherwise stay valid for good.
    db_.exec("UPDATE tokens SET expires = -1");
}

std::int64_t CloudStore::add(StoredRecord r) {
    std::lock_guard lock(mutex_);
    if (r.created.empty()) r.created = now_text();
    // A new record without times gets the same text for both, so created equals updated until the
    // first change.
    if (r.updated.empty()) r.updated = r.created;
    // The id is the last parameter so that it can stay unbound: for an id of 0 it is then NULL,
    // and SQLite assigns the next one.
    auto s = db_.prepare(
        "INSERT INTO records(family, owner, private, parent1, parent2, kind, name, body, created, "
        "updated, id)"
        " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // A given id is kept (seeded venues share theirs with the default track library).
    if (r.id > 0) s.bind(11, r.id);
    s.bind(1, r.family)
        .bind(2, r.owner)
        .bind(3, r.is_private ? 1 : 0)
        .bind(4, r.parent1)
        .bind(5, r.parent2);
    // The name is copied out of the body into its own column, empty when the body has none,
    // because find() searches that column. The body must be a JSON object, since value() throws on
    // other types.
    s.bind(6, r.kind)
        .bind(7, r.body.value("name", std::string()))
        .bind(8, r.body.dump())
        .bind(9, r.created);
    s.bind(10, r.updated).run();
    return db_.last_insert_rowid();
}

std::optional<StoredRecord> CloudStore::get(const std::string& family, std::int64_t id) {
    std::lock_guard lock(mutex_);
    // Ids are unique across families, so the family test is what keeps a device's id from being
    // answered when a preset is asked for.
    auto s = db_.prepare(std::string("SELECT ") + kColumns +
                         " FROM records WHERE family = ? AND id = ?");
    s.bind(1, family).bind(2, id);
    if (!s.step()) return std::nullopt;
    return read_record(s);
}

// Writes only the private flag, name, body and updated time; changes to owner, kind, parents or
// created in the record are ignored. The caller sets the updated time, and an id that does not
// exist changes nothing.
void CloudStore::update(const StoredRecord& r) {
    std::lock_guard lock(mutex_);
    db_.prepare(
           "UPDATE records SET private = ?, name = ?, body = ?, updated = ? WHERE family = ? AND "
           "id = ?")
        .bind(1, r.is_private ? 1 : 0)
        .bind(2, r.body.value("name", std::string()))
        .bind(3, r.body.dump())
        .bind(4, r.updated)
        .bind(5, r.family)
        .bind(6, r.id)
        .run();
}

void CloudStore::remove(const std::string& family, std::int64_t id) {
    std::lock_guard lock(mutex_);
    db_.prepare("DELETE FROM records WHERE family = ? AND id = ?")
        .bind(1, family)
        .bind(2, id)
        .run();
    // The tables have no foreign keys, so a preset's ratings and preview have to be deleted by
    // hand or they would outlive it.
    if (family == "preset") {
        db_.prepare("DELETE FROM ratings WHERE preset_id = ?").bind(1, id).run();
        db_.prepare("DELETE FROM previews WHERE preset_id = ?").bind(1, id).run();
    }
}

std::vector<StoredRecord> CloudStore::find(const RecordQuery& q, std::int64_t& total) {
    std::lock_guard lock(mutex_);
    // Parameters are numbered because each filter is optional: a number keeps its meaning
    // whichever others are present, and ?2 can serve both here and in the event subquery. Other
    // people's private records drop out before any filter applies.
    std::string where = " FROM records WHERE family = ?1 AND (private = 0 OR owner = ?2)";
    if (q.parent1) where += " AND parent1 = ?3";
    if (q.parent2) where += " AND parent2 = ?4";
    if (q.owner) where += " AND owner = ?5";
    if (q.kind) where += " AND kind = ?6";
    // instr takes the search text literally, so % and _ are no wildcards as they would be with
    // LIKE.
    if (q.search) where += " AND instr(lower(name), lower(?7)) > 0";
    // A public record can sit under a private event; this hides it from those who may not see the
    // event itself.
    if (q.under_visible_event)
        where +=
            " AND parent1 IN (SELECT id FROM records WHERE family = 'event' AND (private = 0 OR "
            "owner = ?2))";
    // Binds exactly the parameters the text above contains, so its conditions must mirror those
    // that built it. Both statements share the text and therefore this function.
    auto bind_all = [&](sql::Statement& s) {
        s.bind(1, q.family).bind(2, q.visible_to);
        if (q.parent1) s.bind(3, *q.parent1);
        if (q.parent2) s.bind(4, *q.parent2);
        if (q.owner) s.bind(5, *q.owner);
        if (q.kind) s.bind(6, *q.kind);
        if (q.search) s.bind(7, *q.search);
    };
    // The total ignores paging: with 25 matches, start 20 and limit 10, it is 25 while five
    // records are returned.
    auto count = db_.prepare("SELECT COUNT(*)" + where);
    bind_all(count);
    total = count.step() ? count.get_int(0) : 0;
    // Ordering by id keeps pages stable; without it SQLite could return rows in another order from
    // one page to the next.
    auto s =
        db_.prepare(std::string("SELECT ") + kColumns + where + " ORDER BY id LIMIT ?8 OFFSET ?9");
    bind_all(s);
    s.bind(8, q.limit).bind(9, q.start);
    std::vector<StoredRecord> out;
    while (s.step()) out.push_back(read_record(s));
    return out;
}

std::optional<StoredRecord> CloudStore::first(const std::string& family) {
    std::lock_guard lock(mutex_);
    // Lowest id first. Unlike find(), this applies no visibility test, so a private record can be
    // returned.
    auto s = db_.prepare(std::string("SELECT ") + kColumns +
                         " FROM records WHERE family = ? ORDER BY id LIMIT 1");
    s.bind(1, family);
    if (!s.step()) return std::nullopt;
    return read_record(s);
}

std::optional<std::int64_t> CloudStore::device_by_streaming_key(const std::string& key) {
    std::lock_guard lock(mutex_);
    // The key lives inside the JSON body. A device without one yields NULL, which equals nothing
    // and so does not match.
    auto s = db_.prepare(
        "SELECT id FROM records WHERE family = 'device' AND json_extract(body, '$.streaming_key') "
        "= ?");
    s.bind(1, key);
    if (!s.step()) return std::nullopt;
    return s.get_int(0);
}

void CloudStore::rate(std::int64_t preset, std::int64_t user, int rating, int report) {
    std::lock_guard lock(mutex_);
    // The primary key is preset and user together, so a second rating by the same user replaces
    // the whole row, its report value included.
    db_.prepare(
           "INSERT OR REPLACE INTO ratings(preset_id, user_id, rating, report) VALUES(?, ?, ?, ?)")
        .bind(1, preset)
        .bind(2, user)
        .bind(3, rating)
        .bind(4, report)
        .run();
}

std::pair<double, std::int64_t> CloudStore::rating_of(std::int64_t preset) {
    std::lock_guard lock(mutex_);
    // Rows with rating 0 stay out of both figures: ratings 4, 5 and 0 give an average of 4.5 and a
    // count of 2. With no rows left, the query still returns one row, with a NULL average and
    // count 0.
    auto s =
        db_.prepare("SELECT AVG(rating), COUNT(*) FROM ratings WHERE preset_id = ? AND rating > 0");
    s.bind(1, preset);
    if (!s.step()) return {0, 0};
    return {s.get_double(0), s.get_int(1)};
}

void CloudStore::put_preview(std::int64_t preset, const std::string& name,
                             const std::string& bytes) {
    std::lock_guard lock(mutex_);
    // preset_id is the primary key, so a preset has at most one preview and a new upload replaces
    // both name and data.
    db_.prepare("INSERT OR REPLACE INTO previews(preset_id, name, data) VALUES(?, ?, ?)")
        .bind(1, preset)
        .bind(2, name)
        .bind(3, bytes)
        .run();
}

std::optional<std::pair<std::string, std::string>> CloudStore::preview(std::int64_t preset) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT name, data FROM previews WHERE preset_id = ?");
    s.bind(1, preset);
    if (!s.step()) return std::nullopt;
    return std::make_pair(s.get_text(0), s.get_text(1));
}

}  // namespace dravik::cloud
