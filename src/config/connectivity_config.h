#pragma once
// The logger's links (Bluetooth, cellular, telemetry; WiFi), the automatic
// camera and SD-logging controls, and the Lua script.
#include <string>

#include "config/base_channel.h"

namespace dravik {

struct BluetoothConfig {
    bool btEnabled = false;
    std::string passKey;  // secret
    std::string name;
    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

struct CellConfig {
    bool cellEnabled = false;
    std::string apnHost, apnUser, apnPass;  // apnPass is secret
    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

struct TelemetryConfig {
    std::string deviceId;  // the streaming key: secret
    bool backgroundStreaming = false;
    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
};

class ConnectivityConfig {
  public:
    BluetoothConfig bluetoothConfig;
    CellConfig cellConfig;
    TelemetryConfig telemetryConfig;
    bool stale = false;

    void fromJson(const ConfigJson& json);
    ConfigJson toJson() const;
    ConfigJson inner() const { return toJson()["connCfg"]; }
};

// A streaming key is letters and digits only (ASCII), at most
// STREAMING_KEY_MAX_LENGTH (34) of them.
bool is_streaming_key_char(char c);
// The key as the setup guide takes it from what was typed or pasted: every
// other character removed, cut to 34. A key pasted with blanks, hyphens or
// punctuation between its characters comes out whole.
std::string clean_streaming_key(const std::string& typed);
// Line breaks removed and the white space around trimmed, as the link
// editors store a typed SSID, password or key.
std::string trimmed_link_text(const std::string& typed);
// The problem with a streaming key typed into the telemetry editor ("" when
// it may be stored): "Only numbers / letters allowed".
std::string streaming_key_problem(const std::string& key);
// An access point password may be empty (an open network) or at least 8
// characters long.
bool acceptable_ap_password(const std::string& password);

inline constexpr std::size_t WIFI_CONFIG_MINIMUM_AP_PASSWORD_LENGTH = 8;

class WifiConfig {
  public:
    bool active = false;
    bool client_mode_active = false;
    std::string client_ssid, client_password;
    bool ap_mode_active = false;
    std::string ap_ssid, ap_password;
    int ap_channel = 1;
    std::string ap_encryption = "None";
    bool stale = false;

    void fromJson(const ConfigJson& json);
    // {"active", "client": {...}, "ap": {...}} with no outer key.
    ConfigJson toJson() const;
    ConfigJson inner() const { return toJson(); }
};

class AutoControlConfig {
  public:
    explicit AutoControlConfig(std::string key) : key_(std::move(key)) {}
    virtual ~AutoControlConfig() = default;

    std::string channel = "Speed";
    bool enabled = false;
    double start_threshold = 15;
    bool start_greater_than = true;
    long long start_time = 5;
    double stop_threshold = 10;
    bool stop_greater_than = false;
    long long stop_time = 10;
    bool stale = false;

    virtual void fromJson(const ConfigJson& json);
    virtual ConfigJson toJson() const;
    ConfigJson inner() const { return toJson()[key_]; }

  protected:
    ConfigJson body() const;

  private:
    std::string key_;
};

class CameraControlConfig : public AutoControlConfig {
  public:
    CameraControlConfig() : AutoControlConfig("camCtrlCfg") {}
    int make_model = 0;  // 0 GoPro Hero 2/3, 1 GoPro Hero 4/5
    void fromJson(const ConfigJson& json) override;
    ConfigJson toJson() const override;
};

class SDLoggingControlConfig : public AutoControlConfig {
  public:
    SDLoggingControlConfig() : AutoControlConfig("sdLogCtrlCfg") {}
};

class LuaScript {
  public:
    std::string script;
    bool stale = false;
    void fromJson(const ConfigJson& json);
    // {"scriptCfg": {"data": script, "page": null}}
    ConfigJson toJson() const;
    ConfigJson inner() const { return toJson()["scriptCfg"]; }
};

}  // namespace dravik
