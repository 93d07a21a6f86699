#pragma once
// A configuration section kept as the logger's JSON: read by merging its
// members, written back exactly as held. Sections whose typed record lives
// elsewhere (or has not been built yet) use it, so a read-then-write never
// loses anything.
#include <stdexcept>
#include <string>

#include "config/base_channel.h"
#include "config/can_config.h"
#include "config/connectivity_config.h"

namespace dravik {

class JsonSection {
public:
    // wrapped: the section's own JSON is {key: inner}; otherwise it is the inner object itself.
    explicit JsonSection(std::string key, bool wrapped = true) : key_(std::move(key)), wrapped_(wrapped) {}

    ConfigJson value = ConfigJson::object();  // the inner object
    bool stale = false;

    const std::string& key() const { return key_; }
    // Merges the members of the inner object; an absent or empty value changes
    // nothing. Anything but an object is refused (std::invalid_argument), so
    // the section always holds an object.
    void fromJson(const ConfigJson& inner) {
        if (!json_present(inner)) return;
        if (!inner.is_object()) throw std::invalid_argument("expected an object");
        for (auto it = inner.begin(); it != inner.end(); ++it) value[it.key()] = it.value();
        stale = false;
    }
    ConfigJson toJson() const { return wrapped_ ? ConfigJson{{key_, value}} : value; }
    const ConfigJson& inner() const { return value; }

private:
    std::string key_;
    bool wrapped_;
};

// Track sections, kept as the logger's JSON.
struct TrackConfig : JsonSection {
    TrackConfig() : JsonSection("trackCfg") {}
};
struct TracksDb : JsonSection {
    TracksDb() : JsonSection("trackDb") {}
};
}  // namespace dravik
