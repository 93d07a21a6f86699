/*
 * Turns a version record between JSON and its fields, and checks or compares version numbers.
 * Reading goes member by member through two helpers: one demands a whole number, the other accepts
 * a value of whatever type as text. A member absent from the input keeps its current value, so
 * records can be merged. The comparison of dotted strings is separate from the record: it splits
 * both texts into numbers first and then compares them.
 */
#include "config/version_config.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace dravik {
namespace {

// Accepts 8, 8.0 and "8" alike; what no branch accepts, such as 8.5, null or true, falls through
// to the throw, which names the member by key.
int whole_number(const nlohmann::ordered_json& v, const char* key) {
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range test must come before the cast, because casting a double that does not fit an
        // int is undefined. NaN fails the first test and infinity the second.
        if (d == std::floor(d) && std::fabs(d) <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        int out = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        // The parse must use up the whole string: "8b" stops at the b and is refused.
        if (ec == std::errc() && ptr == s.data() + s.size() && !s.empty()) return out;
    }
    throw std::invalid_argument(std::string("version member ") + key +
                                " is not a whole number: " + v.dump());
}

// Null becomes empty text, and other non-strings become their JSON form, so the number 12 gives
// "12".
std::string text_of(const nlohmann::ordered_json& v) {
    return v.is_string() ? v.get<std::string>() : (v.is_null() ? std::string() : v.dump());
}

// Splits at each dot: "2.10" gives {2, 10}. An empty piece is refused, so "", "2." and "2..1" all
// throw.
std::vector<long long> parse_version(const std::string& text) {
    std::vector<long long> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        const std::string piece =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long n = 0;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
        if (piece.empty() || ec != std::errc() || ptr != piece.data() + piece.size())
            throw std::invalid_argument("not a version: " + text);
        parts.push_back(n);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

// Assigns as it goes: if "minor" throws, name, friendlyName and major already hold the new values.
// Input that is not an object changes nothing.
void VersionConfig::fromJson(const Json& json) {
    if (!json.is_object()) return;
    if (auto it = json.find("name"); it != json.end()) name = text_of(*it);
    if (auto it = json.find("fname"); it != json.end()) friendlyName = text_of(*it);
    if (auto it = json.find("major"); it != json.end()) major = whole_number(*it, "major");
    if (auto it = json.find("minor"); it != json.end()) minor = whole_number(*it, "minor");
    if (auto it = json.find("bugfix"); it != json.end()) bugfix = whole_number(*it, "bugfix");
    if (auto it = json.find("serial"); it != json.end()) serial = text_of(*it);
    if (auto it = json.find("git_info"); it != json.end()) git_info = text_of(*it);
}

VersionConfig::Json VersionConfig::toJson() const {
    Json ver = Json::object();
    ver["name"] = name;
    ver["fname"] = friendlyName;
    ver["major"] = major;
    ver["minor"] = minor;
    ver["bugfix"] = bugfix;
    ver["git_info"] = git_info;
    return Json{{"ver", ver}};
}

std::string VersionConfig::version_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(bugfix);
}

std::string VersionConfig::to_string() const {
    return name + " " + version_string() + " (s/n# " + serial + ")";
}

VersionConfig VersionConfig::get_minimum_version() {
    return VersionConfig(DVX_COMPATIBLE_MAJOR_VERSION, DVX_MINIMUM_MINOR_VERSION, 0);
}

bool VersionConfig::is_compatible_version() const {
    return major == DVX_COMPATIBLE_MAJOR_VERSION && minor >= DVX_MINIMUM_MINOR_VERSION;
}

bool VersionConfig::is_valid() const { return major > 0 && !name.empty() && !friendlyName.empty(); }

int compare_versions(const std::string& a, const std::string& b) {
    auto pa = parse_version(a);
    auto pb = parse_version(b);
    const std::size_t n = std::max(pa.size(), pb.size());
    // Padding the shorter list with zeros makes "2.8" equal to "2.8.0". Comparing numbers rather
    // than text puts "2.10" after "2.9".
    pa.resize(n, 0);
    pb.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

}  // namespace dravik
