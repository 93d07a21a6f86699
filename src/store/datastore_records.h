#pragma once
// Plain records read from and written to the session database.
#include <map>
#include <optional>
#include <string>

namespace dravik {

struct Session {
    std::int64_t session_id = 0;
    std::string name;
    int lap_count = 0;
    std::string notes;
    // Local wall-clock seconds since 1970 (no time-zone conversion).
    std::optional<double> date;
};

struct Lap {
    int lap = 0;
    std::int64_t session_id = 0;
    std::optional<double> lap_time;  // minutes

    bool operator==(const Lap&) const = default;
};

// Lap number -> lap, in lap order.
using LapMap = std::map<int, Lap>;

struct LapAggregate {
    std::optional<double> lap;
    std::optional<double> min_value;
    std::optional<double> max_value;
    std::optional<double> avg_value;
};

struct DatalogChannel {
    std::string name;
    std::string units;
    double min = 0;
    double max = 0;
    int sample_rate = 0;

    const std::string& to_string() const { return name; }
    bool operator==(const DatalogChannel&) const = default;
};

}  // namespace dravik
