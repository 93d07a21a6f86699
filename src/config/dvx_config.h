#pragma once
// DvxConfig: the in-memory image of the logger's whole configuration, one
// record per section, converted from and to the logger's JSON.
#include <string>

#include "config/can_config.h"
#include "config/capabilities.h"
#include "config/channel_sections.h"
#include "config/connectivity_config.h"
#include "config/gps_lap_config.h"
#include "config/track_config.h"
#include "config/version_config.h"

namespace dravik {

class DvxConfig {
  public:
    VersionConfig versionConfig;
    Capabilities capabilities;
    AnalogConfig analogConfig;
    ImuConfig imuConfig;
    GpsConfig gpsConfig;
    LapConfig lapConfig;
    TimerConfig timerConfig;
    GpioConfig gpioConfig;
    PwmConfig pwmConfig;
    TrackConfig trackConfig;
    ConnectivityConfig connectivityConfig;
    WifiConfig wifi_config;
    CanConfig canConfig;
    CANChannels can_channels;
    Obd2Config obd2Config;
    CameraControlConfig camera_control_config;
    SDLoggingControlConfig sd_logging_control_config;
    LuaScript scriptConfig;
    TracksDb trackDb;

    bool loaded = false;

    // Applies a whole-configuration document {"dvxCfg": {...}}. A document that
    // fails (wrong types, bad counts) throws and leaves the configuration as it was.
    void fromJson(const ConfigJson& document);
    // Parses and applies; throws on text that is not JSON or a document that fails.
    void fromJsonString(const std::string& text);
    ConfigJson toJson() const;
    // Sorted keys, indent 2.
    std::string toJsonString() const;

    // The document of what a write would send: the stale sections, and of the
    // per-channel sections only the stale channels.
    ConfigJson stale_document() const;

    // One section's JSON as the file holds it ("analogCfg": {"0": ...}), or
    // null for a key that is no section.
    ConfigJson section_json(const std::string& key) const;

    // The CAN channels as a write sends them: at most as many as the logger
    // holds (an import may have added more, which the file keeps).
    ConfigJson sent_can_channels() const;
    bool stale() const;
    void set_stale(bool value);
    // Marks one section stale (for a per-channel section: one channel, or all
    // for -1); false for a key that is no section or is never sent.
    bool mark_stale(const std::string& key, int channel = -1);
    ChannelMetaMap get_channel_metas() const;

  private:
    void apply(const ConfigJson& dvx);
};

}  // namespace dravik
