#pragma once
// Where a series comes from: one lap of one session. Stored sessions use their
// database id; the dashboard's live source is lap 0 of the session "live".
#include <cstdint>
#include <string>
#include <variant>

namespace dravik {

struct SourceRef {
    using SessionKey = std::variant<std::int64_t, std::string>;

    int lap = 0;
    SessionKey session = std::int64_t{0};

    SourceRef() = default;
    SourceRef(int lap_, std::int64_t session_id) : lap(lap_), session(session_id) {}
    SourceRef(int lap_, std::string session_name) : lap(lap_), session(std::move(session_name)) {}
    static SourceRef live() { return SourceRef(0, std::string("live")); }

    // The database id, 0 for a named (live) source.
    std::int64_t session_id() const {
        const auto* id = std::get_if<std::int64_t>(&session);
        return id ? *id : 0;
    }
    // "lap_session" ("3_12"): the cache key of every data source.
    std::string to_string() const;

    bool operator==(const SourceRef& other) const = default;
};

}  // namespace dravik
