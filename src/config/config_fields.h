#pragma once
// The configuration's fields, each described once: where it sits in the
// logger's JSON, what kind of value it holds, how an editor labels and bounds
// it, and when it is shown. The configuration check, the section list, the
// masking of secrets and the editors' forms all read this table.
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/base_channel.h"
#include "config/capabilities.h"

namespace dravik {

// Limits the configuration editors enforce, which every value a user can pick
// or type meets; a file may not exceed them either.
inline constexpr std::size_t CHANNEL_UNITS_MAX_LENGTH = 7;
inline constexpr int CHANNEL_PRECISION_MAX = 7;
inline constexpr std::size_t WIFI_AP_TEXT_MAX_LENGTH = 24;
inline constexpr std::size_t BLUETOOTH_NAME_MAX_LENGTH = 14;
inline constexpr std::size_t STREAMING_KEY_MAX_LENGTH =
    34;  // a longer key is cut to this when entered

// The sample rates the rate pickers offer (0: disabled).
inline constexpr int CONFIG_SAMPLE_RATES[] = {0, 1, 5, 10, 25, 50, 100, 200, 500, 1000};

enum class FieldKind {
    object,    // members described by the rows below it
    channels,  // members "0" .. count-1, each described by the rows under "*"
    list,      // a list whose elements are described by the rows under "#"
    flag,      // true/false or 1/0
    whole,     // a whole number
    real,      // any number
    text,
    choice,  // a whole number from `choices`
    rate,    // a sample rate the pickers offer, up to the logger's limit
    point,   // [latitude, longitude]
    secret,  // text never shown in a message, a log line or a list of changes
    custom,  // checked by its rows and relation; edited by a registered custom row
};

struct FieldChoice {
    ConfigJson value;
    std::string label;
};

// What the logger's capabilities bound: a rate limit, a count, a length.
using CapabilityLimit = std::function<double(const Capabilities&)>;
// Whether a row is shown, given the object holding it.
using ShownWhen = std::function<bool(const ConfigJson& parent, const Capabilities&)>;
// A rule between members of one object (a map's voltages, a mapping's
// offset in byte mode): calls `report(member path, message)` per problem.
using FieldRelation =
    std::function<void(const ConfigJson& object, const std::string& path,
                       const std::function<void(const std::string&, const std::string&)>& report)>;

inline constexpr double FIELD_UNBOUNDED = std::numeric_limits<double>::max();

struct ConfigField {
    // Below dvxCfg, members joined by ".": "analogCfg.*.sr" ("*" any channel
    // number, "#" any list index).
    std::string path;
    FieldKind kind = FieldKind::text;
    std::string label;  // as the editors show it: "Sample Rate"
    std::string unit;   // shown after the field: "Hz"
    // Whole and real numbers: the range (unbounded when left so). Whole
    // numbers are held in an int unless `wide`.
    double lo = -FIELD_UNBOUNDED, hi = FIELD_UNBOUNDED;
    bool wide = false;
    // Replaces `hi` by what the logger has: a rate limit, a channel count,
    // a list's or a text's length.
    CapabilityLimit limit = {};
    // Text: length in characters, and the characters allowed.
    std::size_t max_length = std::numeric_limits<std::size_t>::max();
    bool (*allowed)(char) = nullptr;
    const char* allowed_text = "";
    // Lists and channels: why they are bounded ("the logger holds 1 tracks");
    // channels: the kind in messages ("analog").
    std::function<std::string(const Capabilities&)> reason = {};
    std::vector<FieldChoice> choices = {};
    int precision = -1;  // decimals an editor shows; -1: as typed
    ShownWhen shown = {};
    FieldRelation relation = {};

    double upper(const Capabilities& caps) const { return limit ? limit(caps) : hi; }
    std::size_t length_limit(const Capabilities& caps) const;
    bool is_leaf() const {
        return kind != FieldKind::object && kind != FieldKind::channels && kind != FieldKind::list;
    }
};

// One section of the configuration (a member of dvxCfg).
struct ConfigSectionInfo {
    const char* key;    // "analogCfg"
    const char* title;  // "Analog Sensors"
    // Sent to the logger (not the identity or the capabilities, which are its own).
    bool writable;
    // Per-channel: stale marks are kept per channel.
    bool per_channel;
};

// Every section, in the order a configuration is applied.
std::span<const ConfigSectionInfo> config_sections();
const ConfigSectionInfo* find_config_section(std::string_view key);

// Every row, in order: a section's rows follow its own, a container's rows
// follow the container.
const std::vector<ConfigField>& config_fields();
// The row describing `path` (numbers standing for "*" and "#"), or null.
const ConfigField* find_config_field(std::string_view path);
// The rows directly below `path` (a row's path or a pattern), in order.
std::vector<const ConfigField*> child_fields(std::string_view pattern);

// The JSON pointer of a path of members joined by "." ("0.sr" -> "/0/sr"; "" -> "").
ConfigJson::json_pointer config_pointer(const std::string& path);

// `path` below dvxCfg ("wifiCfg.ap.password") holds a secret.
bool is_secret_field(std::string_view path);
// `document` with every secret replaced by "(hidden)"; `root` is the path of
// `document` below dvxCfg ("" for a dvxCfg object, "wifiCfg" for a section).
ConfigJson mask_secrets(const ConfigJson& document, const std::string& root = "");

// Equal as a configuration value: numbers by value, true/false as 1/0.
bool same_config_value(const ConfigJson& a, const ConfigJson& b);
// The choice's label, or null when `value` is none of them.
const FieldChoice* find_choice(const ConfigField& field, const ConfigJson& value);

// The rate choices a rate row offers under `limit` ("Disabled", "1Hz", ...).
std::vector<FieldChoice> rate_choices(int limit);

}  // namespace dravik
