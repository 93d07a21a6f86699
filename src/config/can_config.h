#pragma once
// The CAN buses, custom CAN channels, OBD-II PIDs, and the field-extraction
// record they share.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/base_channel.h"

namespace dravik {

inline constexpr int CAN_MAPPING_TYPE_UNSIGNED = 0;
inline constexpr int CAN_MAPPING_TYPE_SIGNED = 1;
inline constexpr int CAN_MAPPING_TYPE_FLOAT = 2;
inline constexpr int CAN_MAPPING_TYPE_SIGN_MAGNITUDE = 3;
inline constexpr int SUB_ID_DISABLED = -1;
inline constexpr long long ID_MASK_DISABLED = 0;
inline constexpr int CONVERSION_FILTER_DISABLED = 0;
inline constexpr long long OBDII_MODE_11_BIT_CAN_ID_RESPONSE = 2024;
inline constexpr long long OBDII_MODE_29_BIT_CAN_ID_RESPONSE = 417001744;
inline constexpr std::size_t OBD2_CONFIG_MAX_PIDS = 20;
inline const std::vector<long long> CAN_BAUD_RATES = {50000,  100000, 125000,
                                                      250000, 500000, 1000000};

class CanConfig {
  public:
    bool enabled = false;
    std::vector<long long> baudRate{0, 0};
    std::vector<long long> termination_enabled{0, 0};
    bool stale = false;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
    ConfigJson inner() const { return toJson()["canCfg"]; }
};

// Where a value lies in a CAN frame and how it is scaled. Its keys sit in the
// JSON object of the channel that owns it.
class CANMapping {
  public:
    bool bit_mode = false;
    int type = CAN_MAPPING_TYPE_UNSIGNED;
    int can_bus = 0;
    long long can_id = 0;
    int sub_id = SUB_ID_DISABLED;
    long long can_mask = ID_MASK_DISABLED;
    bool endian = false;  // true: big-endian
    int offset = 0;
    int length = 1;
    double multiplier = 1.0;
    double divider = 1.0;
    double adder = 0.0;
    int conversion_filter_id = CONVERSION_FILTER_DISABLED;

    void from_json_dict(const ConfigJson& json);
    // Adds the thirteen keys to the object.
    void append_json(ConfigJson& json) const;
    ConfigJson to_json_dict() const;
    // Every field but sub_id.
    bool equals(const CANMapping* other) const;
    // raw x multiplier / divider + adder (before any units conversion).
    double apply_formula(double raw) const { return raw * multiplier / divider + adder; }
};

class CANChannel : public BaseChannel {
  public:
    CANMapping mapping;
    void from_json_dict(const ConfigJson& json);
    ConfigJson to_json_dict() const;
};

class CANChannels {
  public:
    ConfigJson enabled = 0;  // taken as it is; written as 1 or 0
    std::vector<std::shared_ptr<CANChannel>> channels;
    bool stale = false;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
    ConfigJson inner() const { return toJson()["canChanCfg"]; }
    ChannelMetaMap get_enabled_channel_metas() const { return enabled_channel_metas(channels); }
};

class PidConfig : public BaseChannel {
  public:
    long long pid = 1;
    int mode = 1;
    bool passive = false;
    CANMapping mapping;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
    bool equals(const PidConfig* other) const;
    // Mode shown as "01h", "22h".
    static std::string mode_label(int mode);
};

class Obd2Config {
  public:
    ConfigJson enabled = 0;
    std::vector<std::shared_ptr<PidConfig>> pids;
    bool stale = false;

    void fromJson(const ConfigJson& json);
    // At most the first 20 PIDs.
    ConfigJson toJson() const;
    ConfigJson inner() const { return toJson()["obd2Cfg"]; }
    ChannelMetaMap get_enabled_channel_metas() const { return enabled_channel_metas(pids); }
};

// OBD-II channel presets from resource/settings/obd2_channels.json.
class OBD2Settings {
  public:
    // Throws std::runtime_error when the file is missing or malformed.
    explicit OBD2Settings(const std::string& resource_dir);
    std::vector<std::string> getChannelNames() const;
    std::map<std::string, std::shared_ptr<PidConfig>> obd2channelInfo;

  private:
    std::vector<std::string> names_;
};

// Units conversion filters from resource/settings/units_conversion_filters.json.
class UnitsConversionFilters {
  public:
    // Throws std::runtime_error("Error loading units conversion filters: ...").
    explicit UnitsConversionFilters(const std::string& resource_dir);
    // (from, to); nullopt for an unknown id.
    std::optional<std::pair<std::string, std::string>> get_filter(int id) const;
    // "No Conversion" when a unit is empty, else "from -> to".
    std::string get_filter_label(int id) const;
    std::map<int, std::string> labels() const;

  private:
    std::map<int, std::pair<std::string, std::string>> filters_;
};

}  // namespace dravik
