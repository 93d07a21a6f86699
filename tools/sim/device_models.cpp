/*
 * Holds the fixed table of logger models and builds the JSON in which a simulated logger reports
 * itself. find_model() picks a row by key, and an Identity carries its own copy of such a row
 * together with a serial number and a firmware version. ver_json() and capabilities_json() only
 * read that Identity, so a change to it shows in the next call. Version text is read and written
 * here too, and what text() makes of a parsed version can be parsed again.
 */
#include "sim/device_models.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "sim/text_util.h"

namespace dravik::sim {

// Exact comparison, letter case included, unlike the fallback in find_model().
bool ModelSpec::has_flag(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// The table is built on the first call and lives until the program ends, so pointers from
// find_model() stay valid. Rows are filled by position in the field order of ModelSpec; a field
// inserted in the middle of the struct shifts the values after it in every row.
const std::vector<ModelSpec>& all_models() {
    // key, name, analog, imu, gpio, timer, pwm, can, CAN channels, sensor rate,
    // GPS rate, tracks, script, flags
    static const std::vector<ModelSpec> models = {
        {"DVX_MK2",
         "DVX MK2",
         8,
         6,
         3,
         3,
         4,
         2,
         100,
         1000,
         50,
         240,
         10240,
         {"bt", "cell", "usb", "gps", "sd", "telemstream"}},
        {"DVX_MK3",
         "DVX MK3",
         8,
         6,
         3,
         3,
         4,
         2,
         100,
         1000,
         50,
         240,
         20480,
         {"bt", "cell", "usb", "gps", "wifi", "sd", "telemstream", "camctl", "can_term"}},
        {"DVX_MK4",
         "DVX MK4",
         12,
         6,
         4,
         4,
         4,
         2,
         200,
         1000,
         50,
         400,
         65536,
         {"bt", "cell", "usb", "gps", "wifi", "sd", "telemstream", "camctl", "can_term"}},
        {"DVX_Ostra",
         "DVX Ostra",
         4,
         6,
         2,
         2,
         2,
         1,
         50,
         500,
         25,
         100,
         10240,
         {"bt", "usb", "gps", "wifi", "sd", "camctl"}},
        {"DVQ_MK1", "DVQ MK1", 0, 6, 0, 0, 0, 1, 30, 100, 10, 50, 0, {"bt", "usb", "gps"}},
        {"DVQ_MK2",
         "DVQ MK2",
         0,
         6,
         0,
         0,
         0,
         1,
         40,
         200,
         25,
         100,
         10240,
         {"bt", "usb", "gps", "wifi"}},
        {"DVQ_MK3",
         "DVQ MK3",
         2,
         6,
         1,
         1,
         0,
         1,
         60,
         500,
         25,
         100,
         20480,
         {"bt", "usb", "gps", "wifi", "sd", "can_term"}},
        {"VB_MK1",
         "VB MK1",
         0,
         6,
         0,
         0,
         0,
         1,
         50,
         100,
         10,
         100,
         0,
         {"cell", "usb", "gps", "telemstream"}},
        {"VB_MK2",
         "VB MK2",
         0,
         6,
         0,
         0,
         0,
         2,
         100,
         200,
         25,
         200,
         10240,
         {"cell", "usb", "gps", "wifi", "telemstream", "can_term"}},
    };
    return models;
}

const ModelSpec* find_model(const std::string& key) {
    for (const auto& m : all_models()) {
        if (m.key == key) return &m;
    }
    // Tried only after the exact search over all rows has failed, so an exact key wins over one
    // that differs in case. Both sides are lowered because table keys have mixed case: "dvx_ostra"
    // finds "DVX_Ostra".
    for (const auto& m : all_models()) {
        if (to_lower(m.key) == to_lower(key)) return &m;
    }
    return nullptr;
}

std::string FirmwareVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(bugfix);
}

bool FirmwareVersion::parse(const std::string& text, FirmwareVersion& out) {
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    while (i < text.size() && count < 3) {
        std::size_t j = i;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        // An empty part is refused, and six digits at most keep std::stoi within int, so it cannot
        // throw.
        if (j == i || j - i > 6) return false;
        parts[count++] = std::stoi(text.substr(i, j - i));
        if (j == text.size()) {
            // Moves i to the end, which is how the check after the loop knows that all the text
            // was used.
            i = j;
            break;
        }
        if (text[j] != '.') return false;
        i = j + 1;
        if (i == text.size()) return false;
    }
    if (i != text.size() || count < 2) return false;
    out = {parts[0], parts[1], parts[2]};
    return true;
}

nlohmann::ordered_json Identity::ver_json() const {
    // ordered_json keeps the keys in the order written here. The braces become an object because
    // each inner pair starts with a string; an entry that does not would turn the whole value into
    // an array.
    return {{"name", model.key},       {"fname", model.fname},    {"serial", serial},
            {"major", firmware.major}, {"minor", firmware.minor}, {"bugfix", firmware.bugfix},
            {"git_info", git_info}};
}

nlohmann::ordered_json Identity::capabilities_json() const {
    const ModelSpec& m = model;
    // Key names differ from field names in places, as with can_channel, which goes out as
    // "canChan".
    return {{"channels",
             {{"analog", m.analog},
              {"imu", m.imu},
              {"gpio", m.gpio},
              {"timer", m.timer},
              {"pwm", m.pwm},
              {"can", m.can},
              {"canChan", m.can_channel}}},
            {"sampleRates", {{"sensor", m.sensor_rate}, {"gps", m.gps_rate}}},
            {"db", {{"tracks", m.tracks}, {"script", m.script}}},
            {"flags", m.flags}};
}

}  // namespace dravik::sim
