#pragma once
// The service's data on SQLite: users with salted PBKDF2 passwords, tokens
// kept as SHA-256 digests, one table of records for every resource family,
// ratings and preview images. Every statement binds its values.
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite_db.h"

namespace dravik::cloud {

struct CloudUser {
    std::int64_t id = 0;
    std::string email;
    std::string username;
};

struct StoredRecord {
    std::string family;
    std::int64_t id = 0;
    std::int64_t owner = 0;
    bool is_private = false;
    std::int64_t parent1 = 0, parent2 = 0;
    std::string kind;  // a preset's or mapping's type
    nlohmann::json body = nlohmann::json::object();
    std::string created, updated;
};

struct RecordQuery {
    std::string family;
    std::optional<std::int64_t> parent1, parent2, owner;
    std::optional<std::string> kind;
    std::optional<std::string> search;  // in the name, case-insensitive
    std::int64_t visible_to = 0;        // private records of others are hidden
    bool under_visible_event = false;   // only records whose parent1 is an event visible_to sees
    std::int64_t start = 0, limit = 10;
};

class CloudStore {
  public:
    explicit CloudStore(const std::string& path);
    bool empty();

    std::int64_t add_user(const std::string& email, const std::string& username,
                          const std::string& password);
    std::optional<CloudUser> check_password(const std::string& email, const std::string& password);
    std::optional<CloudUser> user(std::int64_t id);

    void add_token(const std::string& token, std::int64_t user, std::int64_t created,
                   std::int64_t expires);
    // The user of a valid, unexpired token.
    std::optional<CloudUser> token_user(const std::string& token, std::int64_t now);
    void expire_tokens();

    std::int64_t add(StoredRecord record);
    std::optional<StoredRecord> get(const std::string& family, std::int64_t id);
    void update(const StoredRecord& record);
    void remove(const std::string& family, std::int64_t id);
    std::vector<StoredRecord> find(const RecordQuery& q, std::int64_t& total);
    // The family's oldest record, whoever owns it.
    std::optional<StoredRecord> first(const std::string& family);
    // The device whose `streaming_key` is this key.
    std::optional<std::int64_t> device_by_streaming_key(const std::string& key);

    // One rating per user and preset (a new one replaces the old).
    void rate(std::int64_t preset, std::int64_t user, int rating, int report);
    // Average of the non-report ratings and their count.
    std::pair<double, std::int64_t> rating_of(std::int64_t preset);

    void put_preview(std::int64_t preset, const std::string& name, const std::string& bytes);
    std::optional<std::pair<std::string, std::string>> preview(std::int64_t preset);

    static std::string now_text();  // UTC ISO 8601 with "Z"

  private:
    std::mutex mutex_;
    sql::Connection db_;
};

std::string sha256_hex(const std::string& text);

}  // namespace dravik::cloud
