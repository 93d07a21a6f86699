#pragma once
// A configuration section kept as the logger's JSON: read by merging its
// members, written back exactly as held. Sections whose typed record lives
// elsewhere (or has not been built yet) use it, so a read-then-write never
// loses anything.
#include <string>

#include "config/base_channel.h"

namespace dravik {

class JsonSection {
public:
    // wrapped: the section's own JSON is {key: inner}; otherwise it is the inner object itself.
    explicit JsonSection(std::string key, bool wrapped = true) : key_(std::move(key)), wrapped_(wrapped) {}

    ConfigJson value = ConfigJson::object();  // the inner object
    bool stale = false;

    const std::string& key() const { return key_; }
    // Merges the members of the inner object; an absent or empty value changes nothing.
    void fromJson(const ConfigJson& inner) {
        if (!json_present(inner)) return;
        if (inner.is_object() && value.is_object()) {
            for (auto it = inner.begin(); it != inner.end(); ++it) value[it.key()] = it.value();
        } else {
            value = inner;
        }
        stale = false;
    }
    ConfigJson toJson() const { return wrapped_ ? ConfigJson{{key_, value}} : value; }
    const ConfigJson& inner() const { return value; }

private:
    std::string key_;
    bool wrapped_;
};

// Enabled channels of a JSON channel list (each object with nm, ut, min, max, prec, sr).
ChannelMetaMap channel_list_metas(const ConfigJson& list);

// Sections kept as JSON in this build.
struct TrackConfig : JsonSection {
    TrackConfig() : JsonSection("trackCfg") {}
};
struct TracksDb : JsonSection {
    TracksDb() : JsonSection("trackDb") {}
};
struct ConnectivityConfig : JsonSection {
    ConnectivityConfig() : JsonSection("connCfg") {}
};
struct WifiConfig : JsonSection {
    WifiConfig() : JsonSection("wifiCfg", /*wrapped=*/false) {}
};
struct CanConfig : JsonSection {
    CanConfig() : JsonSection("canCfg") {}
};
struct CANChannels : JsonSection {
    CANChannels() : JsonSection("canChanCfg") {}
    ChannelMetaMap get_enabled_channel_metas() const { return channel_list_metas(value.value("chans", ConfigJson::array())); }
};
struct Obd2Config : JsonSection {
    Obd2Config() : JsonSection("obd2Cfg") {}
    ChannelMetaMap get_enabled_channel_metas() const { return channel_list_metas(value.value("pids", ConfigJson::array())); }
};
struct CameraControlConfig : JsonSection {
    CameraControlConfig() : JsonSection("camCtrlCfg") {}
};
struct SDLoggingControlConfig : JsonSection {
    SDLoggingControlConfig() : JsonSection("sdLogCtrlCfg") {}
};
struct LuaScript : JsonSection {
    LuaScript() : JsonSection("scriptCfg") {}
};

}  // namespace dravik
