#pragma once
// The logger models the simulator can be, with the identity and capabilities
// each reports.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dravik::sim {

struct ModelSpec {
    std::string key;    // "DVX_MK3"
    std::string fname;  // "DVX MK3"
    int analog = 0;
    int imu = 6;
    int gpio = 0;
    int timer = 0;
    int pwm = 0;
    int can = 0;
    int can_channel = 0;
    int sensor_rate = 1000;  // highest sensor sample rate
    int gps_rate = 50;       // highest GPS sample rate
    int tracks = 0;          // track database size
    int script = 0;          // script storage in characters
    std::vector<std::string> flags;

    bool has_flag(const std::string& flag) const;
};

const std::vector<ModelSpec>& all_models();
// The model of a key (exact, or ignoring letter case); nullptr when unknown.
const ModelSpec* find_model(const std::string& key);
inline constexpr const char* kDefaultModel = "DVX_MK3";

struct FirmwareVersion {
    int major = 2;
    int minor = 12;
    int bugfix = 1;
    std::string text() const;
    // "X.Y.Z" (X.Y accepted, bug-fix 0); false for anything else.
    static bool parse(const std::string& text, FirmwareVersion& out);
};

struct Identity {
    ModelSpec model;
    std::string serial;
    FirmwareVersion firmware;
    std::string git_info;

    // The `ver` reply's value.
    nlohmann::ordered_json ver_json() const;
    // The `capabilities` reply's value.
    nlohmann::ordered_json capabilities_json() const;
};

}  // namespace dravik::sim
