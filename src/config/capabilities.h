#pragma once
// What the connected logger has: channel counts, sample-rate limits, storage
// sizes, links and feature flags.
#include <optional>
#include <string>
#include <vector>

#include "config/base_channel.h"
#include "config/version_config.h"

namespace dravik {

inline constexpr const char* MIN_FLAGS_VERSION = "2.10.0";
inline const std::vector<std::string> LEGACY_FLAGS = {"bt", "cell", "usb", "gps"};

struct ChannelCapabilities {
    int analog = 8, imu = 6, gpio = 3, timer = 3, pwm = 3, can = 2, can_channel = 0;
    // A non-empty object replaces every field (absent members give 0); throws
    // std::invalid_argument for a count that is not a whole number.
    void from_json_dict(const ConfigJson& json);
    ConfigJson to_json_dict() const;
};

struct SampleRateCapabilities {
    int sensor = 1000, gps = 50;
    void from_json_dict(const ConfigJson& json);
    ConfigJson to_json_dict() const;
};

struct StorageCapabilities {
    int tracks = 200;
    long long script = 100000;  // characters; 0: no scripting
    void from_json_dict(const ConfigJson& json);
    ConfigJson to_json_dict() const;
};

struct LinksCapabilities {
    bool bluetooth = true, cellular = true, wifi = true, usb = true;
    void from_flags(const std::vector<std::string>& flags);
};

class Capabilities {
  public:
    ChannelCapabilities channels;
    SampleRateCapabilities sample_rates;
    StorageCapabilities storage;
    LinksCapabilities links;
    std::vector<std::string> flags;

    // With a version, firmware before 2.10.0 gets the legacy flags and links.
    void from_json_dict(const ConfigJson& json, const VersionConfig* version_config);
    ConfigJson to_json_dict() const;

    bool has_flag(const std::string& flag) const;
    bool has_gps() const { return has_flag("gps"); }
    bool has_imu() const { return channels.imu > 0; }
    bool has_analog() const { return channels.analog > 0; }
    bool has_timer() const { return channels.timer > 0; }
    bool has_gpio() const { return channels.gpio > 0; }
    bool has_pwm() const { return channels.pwm > 0; }
    bool has_script() const { return storage.script > 0; }
    bool has_can_channel() const { return channels.can_channel > 0; }
    bool has_can_term() const { return has_flag("can_term"); }
    bool has_wifi() const { return links.wifi; }
    bool has_bluetooth() const { return links.bluetooth; }
    bool has_cellular() const { return links.cellular; }
    bool has_streaming() const { return has_flag("telemstream"); }
    bool has_camera_control() const { return has_flag("camctl"); }
    bool has_sd_logging() const { return has_flag("sd"); }
    bool has_track_db() const { return storage.tracks > 0; }
};

}  // namespace dravik
