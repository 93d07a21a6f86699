#pragma once
// The logger's identity: model key and name, serial number, firmware version.
#include <nlohmann/json.hpp>
#include <string>

namespace dravik {

inline constexpr int DVX_COMPATIBLE_MAJOR_VERSION = 2;
inline constexpr int DVX_MINIMUM_MINOR_VERSION = 8;

class VersionConfig {
  public:
    using Json = nlohmann::ordered_json;

    VersionConfig() = default;
    VersionConfig(int major, int minor, int bugfix, std::string git_info = {})
        : major(major), minor(minor), bugfix(bugfix), git_info(std::move(git_info)) {}

    std::string name;          // model key, e.g. "DVX_MK3"
    std::string friendlyName;  // model name for display
    std::string serial;        // read only; never written back
    int major = 0;
    int minor = 0;
    int bugfix = 0;
    std::string git_info;

    // Merges the members present in a `ver` object. Throws std::invalid_argument
    // when a version number is not a whole number.
    void fromJson(const Json& json);
    // {"ver": {...}} without the serial number.
    Json toJson() const;
    std::string version_string() const;
    std::string to_string() const;

    static VersionConfig get_minimum_version();
    bool is_compatible_version() const;
    bool is_valid() const;

    bool operator==(const VersionConfig&) const = default;
};

// Compares two "a.b.c" versions numerically, component by component:
// negative, zero or positive. Throws std::invalid_argument for non-numbers.
int compare_versions(const std::string& a, const std::string& b);

}  // namespace dravik
