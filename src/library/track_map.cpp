/*
 * Converts tracks between JSON and TrackMap and works out the values derived from them: the short
 * id, display names, and the finish and sector points to use. from_dict() reads a venue or a track
 * file, and to_dict() writes the same keys back, so a saved track can be read again. The short id
 * is the creation time in whole seconds since 1970, parsed from the created text. from_dict()
 * refuses a track where that is not positive, so a track that has been read successfully has a
 * usable one.
 */
#include "library/track_map.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "config/track_config.h"
#include "core/logging.h"
#include "core/time_uuid.h"

namespace dravik {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (no time zone involved).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end. For 1970-01-01 y becomes
    // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0, as it
    // should be.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// m must already be 1 to 12, as it indexes the table; parse_utc_seconds() tests that first in the
// same condition. 2000 is a leap year, 1900 is not.
bool days_in_month_ok(int y, int m, int d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d >= 1 && d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Null and an empty array both mean that there is no point. Elements after the first two are
// ignored.
std::optional<GeoPoint> point_from(const nlohmann::json& value, const char* key) {
    if (value.is_null() || (value.is_array() && value.empty())) return std::nullopt;
    if (!value.is_array() || value.size() < 2 || !value[0].is_number() || !value[1].is_number())
        throw TrackMapError(std::string(key) + " is not a [latitude, longitude] point");
    return GeoPoint(value[0].get<double>(), value[1].get<double>());
}

// Adds to what out already holds, so calling from_dict() twice on one TrackMap would double its
// points. Unlike a single point, an entry in a list may not be empty.
void append_points(const nlohmann::json& object, const char* key, std::vector<GeoPoint>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_array()) throw TrackMapError(std::string(key) + " is not a list of points");
    for (const auto& p : *it) {
        auto point = point_from(p, key);
        if (!point) throw TrackMapError(std::string(key) + " holds an empty point");
        out.push_back(*point);
    }
}

// A missing key leaves the target as it is, while an explicit null clears it.
void merge_text(const nlohmann::json& object, const char* key, std::optional<std::string>& target) {
    auto it = object.find(key);
    if (it == object.end()) return;
    if (it->is_null())
        target.reset();
    else if (it->is_string())
        target = it->get<std::string>();
    else
        throw TrackMapError(std::string(key) + " is not text");
}

nlohmann::json points_json(const std::vector<GeoPoint>& points) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : points) out.push_back(p.toJson());
    return out;
}

std::string trim_copy(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

std::int64_t parse_utc_seconds(const std::string& text) {
    // %n stores how many characters were read and is not counted in the result of 6. Requiring 19
    // rejects shortened fields: "2024-1-05T10:00:00" stops at 18.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) !=
            6 ||
        used != 19)
        throw std::invalid_argument("not an ISO 8601 date and time: '" + text + "'");
    std::size_t pos = 19;
    // A fraction is checked but dropped, so "1970-01-02T00:00:01.9Z" gives 86401. The Z is
    // optional because create_new() writes times without it; an offset such as "+02:00" is
    // rejected.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t digits = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == digits)
            throw std::invalid_argument("empty fraction of a second: '" + text + "'");
    }
    if (pos < text.size() && text[pos] == 'Z') ++pos;
    if (pos != text.size())
        throw std::invalid_argument("unexpected text after the time: '" + text + "'");
    // A leap second, 60, is accepted and counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || !days_in_month_ok(y, mo, d) || h > 23 || mi > 59 || s > 60)
        throw std::invalid_argument("date or time out of range: '" + text + "'");
    return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
           h * 3600 + mi * 60 + s;
}

std::string format_utc_seconds(std::int64_t seconds) {
    // Rounds down for times before 1970, where plain division would round toward zero. For -1 days
    // is -1 and rest is 86399, which gives 1969-12-31T23:59:59Z.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t rest = seconds - days * 86400;
    // civil_from_days
    const std::int64_t z = days + 719468;
    // Reverses days_from_civil(): first the 400-year block, then the year within it, then the day
    // of a year starting in March. mp counts months from March, so 0 to 9 are March to December
    // and 10 and 11 are January and February of the next calendar year.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m,
                  d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return buf;
}

// The id is used as a file name and in service addresses, so dots, slashes and spaces are
// excluded. Plain ranges keep the test independent of the locale.
bool is_safe_track_id(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

TrackMap TrackMap::create_new() {
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // The id and the creation time come from the same clock reading.
    const std::string id = time_uuid_hex(micros);
    TrackMap t;
    t.track_id = id;
    const std::int64_t seconds = micros / 1000000;
    std::string text = format_utc_seconds(seconds);
    text.pop_back();  // no zone suffix
    // Exactly large enough for the dot, six digits and the terminating zero.
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros % 1000000));
    t.created = text + frac;
    return t;
}

// The configured track's id is taken as seconds since 1970 and written as the creation time, so
// short_id() parses it back to the same number. No track_id is set, so the result cannot be saved
// to the library as it stands.
TrackMap TrackMap::from_track_cfg(const Track& track) {
    TrackMap t;
    t.start_finish_point = track.startLine;
    t.finish_point = track.finishLine;
    t.sector_points = track.sectors;
    t.created = format_utc_seconds(track.track_id());
    return t;
}

// Merges into the current object: missing keys keep the old name, configuration, length and texts,
// but both line points, URI and id are replaced even when absent. A throw can leave the object
// half filled, so it should then be discarded.
void TrackMap::from_dict(const nlohmann::json& object) {
    if (!object.is_object()) throw TrackMapError("a track is not a JSON object");
    // Follows truthiness: a nonzero number or any nonempty text, even "false", counts as true;
    // null, lists and objects count as false.
    if (auto it = object.find("custom"); it != object.end()) {
        if (it->is_boolean())
            custom = it->get<bool>();
        else if (it->is_number())
            custom = it->get<double>() != 0;
        else if (it->is_string())
            custom = !it->get<std::string>().empty();
        else
            custom = false;
    }
    start_finish_point = point_from(object.value("start_finish", nlohmann::json()), "start_finish");
    finish_point = point_from(object.value("finish", nlohmann::json()), "finish");
    merge_text(object, "country_code", country_code);
    merge_text(object, "created", created);
    merge_text(object, "updated", updated);
    if (auto it = object.find("name"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) throw TrackMapError("name is not text");
        name = it->get<std::string>();
    }
    if (auto it = object.find("configuration"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) throw TrackMapError("configuration is not text");
        configuration = it->get<std::string>();
    }
    if (auto it = object.find("length"); it != object.end() && !it->is_null()) {
        if (it->is_number_integer())
            length = JsonNumber(it->get<long long>());
        else if (it->is_number())
            length = JsonNumber(it->get<double>());
        else
            throw TrackMapError("length is not a number");
    }
    URI.reset();
    if (auto it = object.find("URI"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) throw TrackMapError("URI is not text");
        URI = it->get<std::string>();
    }
    track_id.reset();
    numeric_id = false;
    if (auto it = object.find("id"); it != object.end() && !it->is_null()) {
        if (it->is_string()) {
            track_id = it->get<std::string>();
        } else if (it->is_number_integer()) {
            // Kept as text for lookups, with numeric_id remembering the original type so that
            // to_dict() writes a number again.
            track_id = std::to_string(it->get<long long>());
            numeric_id = true;
        } else {
            throw TrackMapError("id is neither text nor a whole number");
        }
    }
    append_points(object, "track_map_array", map_points);
    append_points(object, "sector_points", sector_points);
    // Checked last, once created has been merged. It rejects a missing or unreadable creation
    // time, which gives 0, as well as any time up to the start of 1970.
    if (short_id() <= 0) {
        log::warning("Could not parse trackMap: short_id is invalid");
        throw TrackMapError("Could not parse trackMap: short_id is invalid");
    }
}

nlohmann::json TrackMap::to_dict() const {
    nlohmann::json o = nlohmann::json::object();
    auto opt = [](const std::optional<std::string>& v) {
        return v ? nlohmann::json(*v) : nlohmann::json();
    };
    if (numeric_id && track_id)
        o["id"] = std::stoll(*track_id);
    else
        o["id"] = opt(track_id);
    o["URI"] = opt(URI);
    o["name"] = name;
    o["configuration"] = configuration;
    o["country_code"] = opt(country_code);
    o["created"] = opt(created);
    o["updated"] = opt(updated);
    o["length"] = length.integral() ? nlohmann::json(static_cast<long long>(length.value()))
                                    : nlohmann::json(length.value());
    o["custom"] = custom;
    // A missing line point is left out instead of written as null; from_dict() reads both the same
    // way.
    if (start_finish_point) o["start_finish"] = start_finish_point->toJson();
    if (finish_point) o["finish"] = finish_point->toJson();
    o["track_map_array"] = points_json(map_points);
    o["sector_points"] = points_json(sector_points);
    return o;
}

std::string TrackMap::to_file_text() const { return to_dict().dump(2) + "\n"; }

// 0 stands for no usable time. Only text that fails to parse is logged; a missing creation time is
// not.
std::int64_t TrackMap::short_id() const {
    if (!created) return 0;
    try {
        return parse_utc_seconds(*created);
    } catch (const std::exception& e) {
        log::warning("Trackmap: could not create short id: {}", e.what());
        return 0;
    }
}

// The first point of the map stands for the track's position; no average is computed.
std::optional<GeoPoint> TrackMap::centerpoint() const {
    if (map_points.empty()) return std::nullopt;
    return map_points.front();
}

std::string TrackMap::full_name() const {
    // A blank configuration still leaves a space after the name, so code that compares or joins
    // full names must expect it.
    if (trim_copy(configuration).empty()) return name + " ";
    return name + " (" + configuration + ")";
}

std::string TrackMap::to_string() const {
    return name + " " + configuration + ": (" + track_id.value_or("None") + ")";
}

// A track without a valid finish line of its own ends where it starts, so the start/finish point
// is used; the result may still be empty.
std::optional<GeoPoint> TrackMap::get_finish_point() const {
    if (GeoPoint::is_valid(finish_point)) return finish_point;
    return start_finish_point;
}

std::optional<GeoPoint> TrackMap::get_sector_point(int index) const {
    // A negative index is treated as 0. An index past the end, or a sector point that is not
    // valid, gives the finish point: with two sector points, index 2 is the finish.
    index = std::max(index, 0);
    if (static_cast<std::size_t>(index) < sector_points.size() &&
        sector_points[static_cast<std::size_t>(index)].valid())
        return sector_points[static_cast<std::size_t>(index)];
    return get_finish_point();
}

}  // namespace dravik
