/*
 * Converts the link, control and script settings to and from the logger's JSON, and vets the text
 * typed for them. Each fromJson hands its members to merge_member together with a converter that
 * decides how loosely a value is read: exactly_one, truth, text_of or a number reader. The toJson
 * side writes the same member names back, in some classes under an outer key that inner() takes
 * off again. The functions at the end work on plain strings and touch no configuration.
 */
#include "config/connectivity_config.h"

#include "config/config_fields.h"
#include "core/logging.h"
#include "core/secret_mask.h"

namespace dravik {
namespace {

// Accepts 1, 1.0 and true. Other numbers such as 2, the string "1" and null all count as off.
bool exactly_one(const ConfigJson& v) {
    return v.is_number() ? v.get<double>() == 1 : (v.is_boolean() && v.get<bool>());
}
// Looser than exactly_one: null, false, 0 and "" are false and everything else is true, so the
// strings "0" and "false" count as true.
bool truth(const ConfigJson& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    return !v.is_null() && !(v.is_string() && v.get<std::string>().empty());
}
// A value that is not a string becomes its JSON text, so a pass key written as the number 1234 is
// stored as "1234".
std::string text_of(const ConfigJson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

void BluetoothConfig::fromJson(const ConfigJson& json) {
    merge_member(json, "btEn", btEnabled, exactly_one);
    merge_member(json, "pass", passKey, text_of);
    merge_member(json, "name", name, text_of);
}

ConfigJson BluetoothConfig::toJson() const {
    // The flag goes out as 1 or 0 rather than as a JSON boolean; exactly_one reads either form
    // back.
    return {{"btEn", btEnabled ? 1 : 0}, {"pass", passKey}, {"name", name}};
}

void CellConfig::fromJson(const ConfigJson& json) {
    merge_member(json, "cellEn", cellEnabled, exactly_one);
    merge_member(json, "apnHost", apnHost, text_of);
    merge_member(json, "apnUser", apnUser, text_of);
    merge_member(json, "apnPass", apnPass, text_of);
}

ConfigJson CellConfig::toJson() const {
    return {{"cellEn", cellEnabled ? 1 : 0},
            {"apnHost", apnHost},
            {"apnUser", apnUser},
            {"apnPass", apnPass}};
}

void TelemetryConfig::fromJson(const ConfigJson& json) {
    merge_member(json, "deviceId", deviceId, text_of);
    auto it = json.find("bgStream");
    // Assigned directly instead of merged: a document without bgStream turns background streaming
    // off, whatever the field held before.
    backgroundStreaming = it != json.end() && exactly_one(*it);
}

ConfigJson TelemetryConfig::toJson() const {
    return {{"deviceId", deviceId}, {"bgStream", backgroundStreaming ? 1 : 0}};
}

void ConnectivityConfig::fromJson(const ConfigJson& json) {
    if (!json.is_object()) return;
    // Each block is read on its own, so a document that brings only cellCfg leaves the Bluetooth
    // and telemetry records as they are.
    if (auto it = json.find("btCfg"); it != json.end() && json_present(*it))
        bluetoothConfig.fromJson(*it);
    if (auto it = json.find("cellCfg"); it != json.end() && json_present(*it))
        cellConfig.fromJson(*it);
    if (auto it = json.find("telCfg"); it != json.end() && json_present(*it))
        telemetryConfig.fromJson(*it);
    // The mark is cleared even if none of the three blocks was there. A caller that wants the
    // values sent has to set it again after reading.
    stale = false;
}

ConfigJson ConnectivityConfig::toJson() const {
    return {{"connCfg",
             {{"btCfg", bluetoothConfig.toJson()},
              {"cellCfg", cellConfig.toJson()},
              {"telCfg", telemetryConfig.toJson()}}}};
}

void WifiConfig::fromJson(const ConfigJson& json) {
    if (!json.is_object()) return;
    merge_member(json, "active", active, truth);
    // An empty or non-object block is passed over whole, and the fields of that mode keep their
    // values. The same holds for "ap" below.
    if (auto c = json.find("client"); c != json.end() && c->is_object() && !c->empty()) {
        merge_member(*c, "active", client_mode_active, truth);
        merge_member(*c, "ssid", client_ssid, text_of);
        merge_member(*c, "password", client_password, text_of);
    }
    if (auto a = json.find("ap"); a != json.end() && a->is_object() && !a->empty()) {
        merge_member(*a, "active", ap_mode_active, truth);
        merge_member(*a, "ssid", ap_ssid, text_of);
        merge_member(*a, "password", ap_password, text_of);
        merge_member(*a, "channel", ap_channel,
                     [](const ConfigJson& v) { return json_int(v, "channel"); });
        merge_member(*a, "encryption", ap_encryption, text_of);
    }
    // The passwords are taken out of a copy, so `json` stays whole and the log line carries
    // neither of them. The is_object tests are needed because erasing by key throws on other JSON
    // types.
    ConfigJson shown = json;
    if (shown.contains("client") && shown["client"].is_object()) shown["client"].erase("password");
    if (shown.contains("ap") && shown["ap"].is_object()) shown["ap"].erase("password");
    log::debug("DVXConfig: got WiFi config: {}", shown.dump());
}

ConfigJson WifiConfig::toJson() const {
    return {
        {"active", active},
        {"client",
         {{"ssid", client_ssid}, {"active", client_mode_active}, {"password", client_password}}},
        {"ap",
         {{"active", ap_mode_active},
          {"ssid", ap_ssid},
          {"password", ap_password},
          {"encryption", ap_encryption},
          {"channel", ap_channel}}}};
}

void AutoControlConfig::fromJson(const ConfigJson& json) {
    if (!json.is_object() || json.empty()) return;
    merge_member(json, "en", enabled, truth);
    merge_member(json, "channel", channel, text_of);
    // Start and stop have the same shape, so one reader fills either set of fields through
    // references. A missing, empty or non-object trigger leaves its three fields alone.
    auto read_trigger = [](const ConfigJson& json, const char* key, double& thresh, long long& time,
                           bool& gt) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_object() || it->empty()) return;
        merge_member(*it, "thresh", thresh, [](const ConfigJson& v) {
            return JsonNumber::from_json(v, "thresh").value();
        });
        merge_member(*it, "time", time, [](const ConfigJson& v) { return json_whole(v, "time"); });
        merge_member(*it, "gt", gt, truth);
    };
    read_trigger(json, "start", start_threshold, start_time, start_greater_than);
    read_trigger(json, "stop", stop_threshold, stop_time, stop_greater_than);
}

// Returns the members without the outer key, so that CameraControlConfig can add makeModel before
// wrapping them.
ConfigJson AutoControlConfig::body() const {
    return {
        {"channel", channel},
        {"en", enabled},
        {"start", {{"thresh", start_threshold}, {"gt", start_greater_than}, {"time", start_time}}},
        {"stop", {{"thresh", stop_threshold}, {"gt", stop_greater_than}, {"time", stop_time}}}};
}

// key_ comes from the subclass constructor, and inner() looks up the same key, so the two always
// agree.
ConfigJson AutoControlConfig::toJson() const { return {{key_, body()}}; }

void CameraControlConfig::fromJson(const ConfigJson& json) {
    AutoControlConfig::fromJson(json);
    // The base method's early return for a non-object ends only that call, so the type has to be
    // tested again here.
    if (json.is_object())
        merge_member(json, "makeModel", make_model,
                     [](const ConfigJson& v) { return json_int(v, "makeModel"); });
}

ConfigJson CameraControlConfig::toJson() const {
    ConfigJson b = body();
    b["makeModel"] = make_model;
    return {{"camCtrlCfg", b}};
}

void LuaScript::fromJson(const ConfigJson& json) {
    if (!json.is_object()) return;
    merge_member(json, "data", script, text_of);
    stale = false;
}

ConfigJson LuaScript::toJson() const {
    return {{"scriptCfg", {{"data", script}, {"page", nullptr}}}};
}

bool is_streaming_key_char(char c) {
    // Explicit ranges keep the answer independent of the locale; the bytes of a non-ASCII UTF-8
    // letter all fall outside them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string clean_streaming_key(const std::string& typed) {
    std::string key;
    for (const char c : typed) {
        if (!is_streaming_key_char(c)) continue;
        // Tested only at a character that would be kept, so removed ones don't use up the length:
        // "ab-cd" gives the four characters "abcd".
        if (key.size() == STREAMING_KEY_MAX_LENGTH) break;
        key += c;
    }
    return key;
}

std::string trimmed_link_text(const std::string& typed) {
    std::string text;
    // Line breaks go wherever they stand, also in the middle: "my\nnet" becomes "mynet".
    for (const char c : typed)
        if (c != '\n' && c != '\r') text += c;
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // A non-blank character is known to exist here, so the second search can't fail. For " home "
    // first is 1 and the last is 4, which gives a length of 4.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An empty key has no problem by this test, and length plays no part in it.
std::string streaming_key_problem(const std::string& key) {
    for (const char c : key)
        if (!is_streaming_key_char(c)) return "Only numbers / letters allowed";
    return {};
}

bool acceptable_ap_password(const std::string& password) {
    // Length is counted in bytes: seven are refused, eight are accepted.
    return password.empty() || password.size() >= WIFI_CONFIG_MINIMUM_AP_PASSWORD_LENGTH;
}

}  // namespace dravik
