/*
 * Reads a logger's capabilities from JSON, writes them back and looks up flags. The top-level
 * reader takes the flags first, then lets each section record read its own member, and last
 * derives the links from the flags and the firmware version. A section record fills a fresh object
 * and assigns it at the end; input that is empty or not an object leaves it unchanged.
 */
#include "config/capabilities.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/logging.h"

namespace dravik {
namespace {

// A count must be a whole number (or text holding one).
int count_of(const ConfigJson& json, const char* key) {
    auto it = json.find(key);
    // Absent and null both count as 0, so callers need no presence check of their own.
    if (it == json.end() || it->is_null()) return 0;
    const JsonNumber n = JsonNumber::from_json(*it, key);
    // 2.0 passes and 2.5 throws. NaN throws as well, since it never equals itself.
    if (n.value() != std::floor(n.value()))
        throw std::invalid_argument(std::string(key) + " is not a whole number: " + it->dump());
    // Converting a double beyond the int range is undefined, so this must come before the cast.
    // Infinity equals its own floor and is stopped here. Negative whole numbers within the range
    // are accepted.
    if (std::fabs(n.value()) > std::numeric_limits<int>::max())
        throw std::invalid_argument(std::string(key) + " is out of range: " + it->dump());
    return static_cast<int>(n.value());
}

}  // namespace

void ChannelCapabilities::from_json_dict(const ConfigJson& json) {
    if (!json.is_object() || json.empty()) return;
    // Read everything first, so a bad count leaves the record as it was.
    ChannelCapabilities next;
    next.analog = count_of(json, "analog");
    next.imu = count_of(json, "imu");
    next.gpio = count_of(json, "gpio");
    next.timer = count_of(json, "timer");
    next.pwm = count_of(json, "pwm");
    next.can = count_of(json, "can");
    next.can_channel = count_of(json, "canChan");
    *this = next;
}

ConfigJson ChannelCapabilities::to_json_dict() const {
    return ConfigJson{{"analog", analog}, {"imu", imu}, {"gpio", gpio},          {"timer", timer},
                      {"pwm", pwm},       {"can", can}, {"canChan", can_channel}};
}

void SampleRateCapabilities::from_json_dict(const ConfigJson& json) {
    if (!json.is_object() || json.empty()) return;
    SampleRateCapabilities next;
    // The struct's defaults do not survive a partial object: {"gps": 25} gives sensor 0, not 1000.
    next.sensor = count_of(json, "sensor");
    next.gps = count_of(json, "gps");
    *this = next;
}

ConfigJson SampleRateCapabilities::to_json_dict() const {
    return ConfigJson{{"sensor", sensor}, {"gps", gps}};
}

void StorageCapabilities::from_json_dict(const ConfigJson& json) {
    if (!json.is_object() || json.empty()) return;
    StorageCapabilities next;
    next.tracks = count_of(json, "tracks");
    auto script_it = json.find("script");
    // A script member of false means no scripting, like an absent or null one. It is handled here
    // because count_of expects a number or text holding one.
    next.script = (script_it == json.end() || script_it->is_null() ||
                   (script_it->is_boolean() && !script_it->get<bool>()))
                      ? 0
                      : count_of(json, "script");
    *this = next;
}

ConfigJson StorageCapabilities::to_json_dict() const {
    return ConfigJson{{"tracks", tracks}, {"script", script}};
}

void LinksCapabilities::from_flags(const std::vector<std::string>& flags) {
    auto has = [&flags](const char* f) {
        return std::find(flags.begin(), flags.end(), f) != flags.end();
    };
    // Each link is overwritten, so a missing flag turns off a link that is on by default. Names
    // must match exactly.
    bluetooth = has("bt");
    cellular = has("cell");
    usb = has("usb");
    wifi = has("wifi");
}

void Capabilities::from_json_dict(const ConfigJson& json, const VersionConfig* version_config) {
    if (json.is_object() && !json.empty()) {
        log::debug("DVXConfig: Capabilities: {}", json.dump());
        std::vector<std::string> new_flags;
        if (auto it = json.find("flags"); it != json.end() && it->is_array())
            for (const auto& f : *it)
                if (f.is_string()) new_flags.push_back(f.get<std::string>());
        // Assigned even when "flags" is absent or not an array: a non-empty document without a
        // usable list clears the earlier flags.
        flags = std::move(new_flags);
        if (auto it = json.find("channels"); it != json.end()) channels.from_json_dict(*it);
        if (auto it = json.find("sampleRates"); it != json.end()) sample_rates.from_json_dict(*it);
        if (auto it = json.find("db"); it != json.end()) storage.from_json_dict(*it);
    }
    // Runs even when the JSON was empty, working from the flags already held. Without a version
    // the links keep their previous values.
    if (version_config) {
        if (compare_versions(version_config->version_string(), MIN_FLAGS_VERSION) >= 0) {
            links.from_flags(flags);
        } else {
            // The legacy list has no "wifi", so older firmware ends up with Wi-Fi off. The list
            // also replaces flags just read from the JSON, keeping flags and links in agreement.
            links.from_flags(LEGACY_FLAGS);
            flags = LEGACY_FLAGS;
        }
    }
}

ConfigJson Capabilities::to_json_dict() const {
    // Starting from an array makes an empty flag list come out as [] and not null. Links are not
    // written, because reading derives them again from the flags.
    ConfigJson f = ConfigJson::array();
    for (const auto& flag : flags) f.push_back(flag);
    return ConfigJson{{"channels", channels.to_json_dict()},
                      {"db", storage.to_json_dict()},
                      {"sampleRates", sample_rates.to_json_dict()},
                      {"flags", f}};
}

bool Capabilities::has_flag(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace dravik
