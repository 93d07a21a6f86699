/*
 * Holds the simulated logger's configuration as JSON in two copies: the working one that requests
 * read and change, and the flashed one that survives a revert and goes to disk. apply sends a
 * write request to its handler, which edits a copy of the section, brings the values into range
 * and puts the copy back at the end, so a refused request leaves the section as it was. Lists and
 * scripts sent in several messages collect in pending buffers until the last step. load_file
 * passes a file's sections through the same checks and then flashes the result.
 */
#include "sim/config_store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "core/file_util.h"
#include "core/logging.h"
#include "sim/text_util.h"

namespace dravik::sim {
namespace {

using Json = ConfigStore::Json;

// Both kinds of track hold 20 points in all: 19 sector points and one start/finish, or 18 and a
// separate start and finish.
constexpr int kCircuitSectors = 19;
constexpr int kStageSectors = 18;
constexpr double kDefaultRadius = 0.0001;

const char* kDefaultScript =
    "-- Runs on the logger once a second.\n"
    "local laps = 0\n"
    "function on_tick()\n"
    "  local lap = getChannel(\"LapCount\")\n"
    "  if lap ~= nil and lap > laps then\n"
    "    laps = lap\n"
    "    println(\"lap \" .. laps .. \" done\")\n"
    "  end\n"
    "end\n";

// Copies the members of `src` that `target` already has, keeping each
// member's kind: a flag stays a flag, a number a number. Unknown members and
// members of the wrong kind are ignored, as the logger's firmware does.
void merge_known(Json& target, const Json& src) {
    // Guards the recursion too: a plain value sent for a nested object changes nothing.
    if (!target.is_object() || !src.is_object()) return;
    for (const auto& [key, value] : src.items()) {
        auto it = target.find(key);
        if (it == target.end()) continue;
        Json& t = *it;
        if (t.is_object()) {
            // Nested objects follow the same rule, so a partial object changes just the members it
            // names.
            merge_known(t, value);
        } else if (t.is_boolean()) {
            // Numbers are accepted for flags and flags for numbers: 1 written to false gives true,
            // and true written to 0 gives 1.
            if (value.is_boolean())
                t = value;
            else if (value.is_number())
                t = value.get<double>() != 0;
        } else if (t.is_number()) {
            // The number is taken as sent, including a fraction or a value out of range. Limits
            // are left to the callers.
            if (value.is_number())
                t = value;
            else if (value.is_boolean())
                t = value.get<bool>() ? 1 : 0;
        } else if (t.is_string()) {
            if (value.is_string()) t = value;
        } else if (t.is_array()) {
            // Arrays are replaced whole, and neither their length nor their elements are checked
            // here.
            if (value.is_array()) t = value;
        } else if (t.is_null()) {
            // A null member has no kind to keep, so it takes whatever is sent.
            t = value;
        }
    }
}

// 1 for a true value (true, or a number other than 0), else 0.
int flag_of(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number()) return v.get<double>() != 0 ? 1 : 0;
    return 0;
}

int clamp_rate(const Json& v, int max) {
    if (!v.is_number()) return 0;
    const double r = std::round(v.get<double>());
    return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(max)));
}

// Stores a rate even if none was present, so that "sr" exists as an integer afterwards.
void sanitize_rate(Json& channel, int max) {
    channel["sr"] = clamp_rate(channel.value("sr", Json(0)), max);
}

// The members common to the channel kinds. merge_known accepts only what a default already holds,
// so a setting left out of these builders cannot be written later.
Json channel(const std::string& nm, const std::string& ut, double min, double max, int prec,
             int sr) {
    return {{"nm", nm}, {"ut", ut}, {"min", min}, {"max", max}, {"prec", prec}, {"sr", sr}};
}

// The first eight inputs have preset sensors; from the ninth on they are plain voltages named by
// number, index 8 being "Analog9", with rate 0.
Json analog_channel(int index) {
    struct Known {
        const char* nm;
        const char* ut;
        double min, max;
        int prec, sr, mode;
        double scaling, offset;
    };
    // Apart from Battery, the linear rows map 0.5..4.5 V onto their whole range: for OilPress 0.5
    // * 37.5 - 18.75 = 0 and 4.5 * 37.5 - 18.75 = 150. The two rows of mode 2 leave scaling and
    // offset at 0 because their map is used instead.
    static const Known known[] = {
        {"Battery", "Volts", 0, 20, 2, 1, 1, 4.0, 0.0},
        {"OilPress", "PSI", 0, 150, 1, 10, 1, 37.5, -18.75},
        {"EngineTemp", "F", 0, 300, 0, 1, 2, 0, 0},
        {"OilTemp", "F", 0, 300, 0, 1, 2, 0, 0},
        {"TPS", "%", 0, 100, 0, 10, 1, 25.0, -12.5},
        {"FuelLevel", "%", 0, 100, 0, 1, 1, 25.0, -12.5},
        {"FuelPress", "PSI", 0, 100, 1, 10, 1, 25.0, -12.5},
        {"Brake", "PSI", 0, 2000, 0, 10, 1, 500.0, -250.0},
    };
    Json ch;
    // Five points on both sides, the size apply_channels keeps when a map is written.
    Json map = {{"raw", {0.0, 0.0, 0.0, 0.0, 0.0}}, {"scal", {0.0, 0.0, 0.0, 0.0, 0.0}}};
    if (index < 8) {
        const Known& k = known[index];
        ch = channel(k.nm, k.ut, k.min, k.max, k.prec, k.sr);
        ch["scalMod"] = k.mode;
        ch["scaling"] = k.scaling;
        ch["offset"] = k.offset;
        if (k.mode == 2) {  // a thermistor curve
            // raw has to rise for the interpolation in analog_scaled, while scal falls: a higher
            // voltage means a lower temperature.
            map = {{"raw", {0.5, 1.5, 2.5, 3.5, 4.5}},
                   {"scal", {300.0, 230.0, 180.0, 130.0, 60.0}}};
        }
    } else {
        ch = channel("Analog" + std::to_string(index + 1), "Volts", 0, 5, 2, 0);
        ch["scalMod"] = 0;
        ch["scaling"] = 1.0;
        ch["offset"] = 0.0;
    }
    ch["alpha"] = 0.5;
    ch["map"] = map;
    return ch;
}

Json timer_channel(int index) {
    // The first timer input is the engine speed at 10 samples a second; the others are plain
    // frequencies and start switched off.
    Json ch = index == 0 ? channel("RPM", "", 0, 10000, 0, 10)
                         : channel("Timer" + std::to_string(index + 1), "Hz", 0, 1000, 0, 0);
    ch["mode"] = index == 0 ? 0 : 1;
    ch["speed"] = 1;
    ch["ppr"] = 2;
    ch["st"] = 0;
    ch["alpha"] = 0.5;
    return ch;
}

Json gpio_channel(int index) {
    Json ch = channel("GPIO" + std::to_string(index + 1), "", 0, 1, 0, 0);
    ch["mode"] = 0;
    return ch;
}

Json pwm_channel(int index) {
    Json ch = channel("PWM" + std::to_string(index + 1), "%", 0, 100, 0, 0);
    ch["outMode"] = 0;
    // Log mode 1 makes channel_value report stDutyCyc.
    ch["logMode"] = 1;
    ch["stDutyCyc"] = 0;
    ch["stPeriod"] = 100;
    return ch;
}

// The order of the names has to match the axis numbers in imu_axis, since "chan" starts out as the
// index. The index must stay below 6, the size of the name table.
Json imu_channel(int index) {
    static const char* names[] = {"AccelX", "AccelY", "AccelZ", "Yaw", "Pitch", "Roll"};
    Json ch = index < 3 ? channel(names[index], "G", -3, 3, 2, 25)
                        : channel(names[index], "Deg/Sec", -120, 120, 0, 25);
    ch["mode"] = 1;
    ch["chan"] = index;
    ch["zeroVal"] = 0;
    ch["alpha"] = 0.2;
    return ch;
}

// Shared by the CAN and OBD-II channels, so a member added here can be set in both.
Json mapping_defaults() {
    return {{"bm", false}, {"type", 0},          {"bus", 0},    {"id", 0},  {"subId", -1},
            {"idMask", 0}, {"bigEndian", false}, {"offset", 0}, {"len", 1}, {"mult", 1.0},
            {"div", 1.0},  {"add", 0.0},         {"filtId", 0}};
}

Json can_channel_template() {
    Json ch = channel("Unknown", "", 0, 100, 0, 0);
    // Kept in a variable because items() refers to the object it was called on; a temporary would
    // be gone before the loop ran.
    const Json mapping = mapping_defaults();
    for (const auto& [k, v] : mapping.items()) ch[k] = v;
    return ch;
}

Json pid_template() {
    Json ch = channel("Unknown", "", 0, 100, 0, 0);
    ch["pid"] = 1;
    ch["mode"] = 1;
    ch["pass"] = false;
    const Json mapping = mapping_defaults();
    for (const auto& [k, v] : mapping.items()) ch[k] = v;
    return ch;
}

// Starts from the full template, so members without an argument here keep their defaults.
Json pid(const std::string& nm, const std::string& ut, double max, int sr, int pid_number, int len,
         double mult, double div, double add) {
    Json p = pid_template();
    p["nm"] = nm;
    p["ut"] = ut;
    p["max"] = max;
    p["sr"] = sr;
    p["pid"] = pid_number;
    p["id"] = 2024;  // 11-bit OBD-II response identifier
    p["bigEndian"] = true;
    // The value of an OBD-II reply starts at byte 3, after the length, the mode and the PID.
    p["offset"] = 3;
    p["len"] = len;
    p["mult"] = mult;
    p["div"] = div;
    p["add"] = add;
    return p;
}

// Used for both logging and the camera. Starting takes a higher speed than stopping, 15 against
// 10.
Json auto_control() {
    return {{"channel", "Speed"},
            {"en", false},
            {"start", {{"thresh", 15.0}, {"gt", true}, {"time", 5}}},
            {"stop", {{"thresh", 10.0}, {"gt", false}, {"time", 10}}}};
}

Json point(LatLon p) {
    // Six decimals of a degree are about 11 cm in latitude.
    auto r6 = [](double v) { return std::round(v * 1e6) / 1e6; };
    return Json::array({r6(p.lat), r6(p.lon)});
}

bool is_point(const Json& v) {
    // Elements after the first two are allowed; normalize_track drops them.
    return v.is_array() && v.size() >= 2 && v[0].is_number() && v[1].is_number();
}

// Line breaks are removed anywhere in the text, spaces and tabs just at the ends: " my\nnet "
// becomes "mynet".
std::string trim(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    const auto b = s.find_first_not_of(" \t");
    // Text of blanks alone has no first character to cut at, and substr would throw on npos.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The section value in a write payload: {"lapCfg": {...}} or the bare object.
const Json& inner(const Json& payload, const char* key) {
    // Returns a reference into the payload, which therefore has to outlive it. If the named member
    // is not an object, the payload itself is taken as the section.
    if (payload.is_object() && payload.contains(key) && payload[key].is_object())
        return payload[key];
    return payload;
}

}  // namespace

const std::vector<std::string>& ConfigStore::section_keys() {
    static const std::vector<std::string> keys = {
        "analogCfg", "imuCfg",  "gpsCfg",       "lapCfg",     "timerCfg", "gpioCfg",
        "pwmCfg",    "canCfg",  "canChanCfg",   "obd2Cfg",    "trackCfg", "trackDb",
        "connCfg",   "wifiCfg", "sdLogCtrlCfg", "camCtrlCfg", "scriptCfg"};
    return keys;
}

ConfigStore::ConfigStore(const Identity& identity, const CircuitLibrary& circuits,
                         const Circuit& home)
    : identity_(identity), circuits_(circuits), home_(home) {
    // defaults() reads the identity, the circuits and the home circuit, so these have to be set
    // first. Both copies start out equal, with nothing left to flash.
    working_ = defaults();
    flashed_ = working_;
}

Json ConfigStore::track_from_circuit(const Circuit& circuit) {
    Json sec = Json::array();
    // Three sectors yield two dividing points; the remaining 17 of the 19 slots are filled with
    // [0, 0].
    for (const LatLon& p : circuit.sector_points(3)) sec.push_back(point(p));
    while (sec.size() < kCircuitSectors) sec.push_back(Json::array({0.0, 0.0}));
    return {{"id", circuit.track_id()},
            {"type", 0},
            {"sec", sec},
            {"sf", point(circuit.start_finish())}};
}

// Refuses just an empty value or one that is not an object. Other errors are repaired, so a
// returned track has its full set of members and sector slots.
std::optional<Json> ConfigStore::normalize_track(const Json& track) {
    if (!track.is_object() || track.empty()) return std::nullopt;
    // Compared as Json, so a type of the wrong kind counts as a circuit instead of throwing.
    const bool stage = track.value("type", Json(0)) == 1;
    Json out;
    const Json id = track.value("id", Json());
    out["id"] = id.is_number() ? id : Json(0);
    out["type"] = stage ? 1 : 0;
    const int count = stage ? kStageSectors : kCircuitSectors;
    Json sec = Json::array();
    for (const auto& p : track.value("sec", Json::array())) {
        // Points beyond the last slot are dropped.
        if (static_cast<int>(sec.size()) == count) break;
        // A bad entry becomes [0, 0] and is not left out, so the points after it keep their slots.
        sec.push_back(is_point(p) ? Json::array({p[0], p[1]}) : Json::array({0.0, 0.0}));
    }
    while (static_cast<int>(sec.size()) < count) sec.push_back(Json::array({0.0, 0.0}));
    out["sec"] = sec;
    auto pt = [&](const char* key) {
        // A missing point reads as null, fails is_point and becomes [0, 0].
        const Json v = track.value(key, Json());
        return is_point(v) ? Json::array({v[0], v[1]}) : Json::array({0.0, 0.0});
    };
    if (stage) {
        out["st"] = pt("st");
        out["fin"] = pt("fin");
    } else {
        out["sf"] = pt("sf");
    }
    return out;
}

// Builds every section from the limits of the model. These defaults also decide what can be
// written later, as merge_known skips members that are not here.
Json ConfigStore::defaults() const {
    const ModelSpec& m = identity_.model;
    Json cfg;
    // Keys are the channel numbers as text, without gaps, which is what build_channels walks. A
    // model without such inputs gets an empty object.
    auto per_channel = [](int count, Json (*make)(int)) {
        Json section = Json::object();
        for (int i = 0; i < count; ++i) section[std::to_string(i)] = make(i);
        return section;
    };
    cfg["analogCfg"] = per_channel(m.analog, analog_channel);
    // A model with an IMU has all six channels, whatever the number in m.imu.
    cfg["imuCfg"] = per_channel(m.imu > 0 ? 6 : 0, imu_channel);
    // A starting rate, not the limit: a model capable of 25 starts at 10 and one capable of 5 at
    // 5, but apply_gps allows up to the model's own rate.
    const int gps_rate = std::min(10, m.gps_rate);
    cfg["gpsCfg"] = {
        {"sr", gps_rate}, {"pos", 1},  {"speed", 1}, {"alt", 1},
        {"sats", 1},      {"qual", 1}, {"dop", 1},   {"units", {{"speed", "kph"}, {"alt", "m"}}}};
    // The member names are the keys that build_channels and channel_value look for. The best lap
    // starts switched off.
    cfg["lapCfg"] = {{"lapCount", channel("LapCount", "", 0, 0, 0, gps_rate)},
                     {"lapTime", channel("LapTime", "Min", 0, 0, 4, gps_rate)},
                     {"predTime", channel("PredTime", "Min", 0, 0, 4, std::min(5, gps_rate))},
                     {"sector", channel("Sector", "", 0, 0, 0, gps_rate)},
                     {"sectorTime", channel("SectorTime", "Min", 0, 0, 4, gps_rate)},
                     {"elapsedTime", channel("ElapsedTime", "Min", 0, 0, 4, gps_rate)},
                     {"bestLap", channel("BestLap", "Min", 0, 0, 4, 0)},
                     {"currentLap", channel("CurrentLap", "", 0, 0, 0, gps_rate)},
                     {"dist", channel("Distance", "km", 0, 0, 2, gps_rate)},
                     {"sessionTime", channel("SessionTime", "Min", 0, 0, 4, gps_rate)}};
    cfg["timerCfg"] = per_channel(m.timer, timer_channel);
    cfg["gpioCfg"] = per_channel(m.gpio, gpio_channel);
    cfg["pwmCfg"] = per_channel(m.pwm, pwm_channel);

    // Loggers without engine inputs read the engine over OBD-II.
    const bool obd = m.analog == 0 && m.timer == 0 && m.can > 0;
    // One entry per CAN bus: two buses give [500000, 500000]. apply_can never changes the length
    // of these lists, so it is settled here.
    cfg["canCfg"] = {{"en", obd ? 1 : 0},
                     {"baud", Json(std::vector<int>(static_cast<std::size_t>(m.can), 500000))},
                     {"term", Json(std::vector<int>(static_cast<std::size_t>(m.can), 0))}};
    cfg["canChanCfg"] = {{"en", 0}, {"chans", Json::array()}};
    Json pids = Json::array();
    if (obd) {
        // The numbers follow the OBD-II formulas: engine speed is the two-byte value divided by 4,
        // temperatures are the byte less 40, and the throttle is the byte * 100 / 255. A raw 6000
        // is thus 1500 rpm.
        pids.push_back(pid("RPM", "", 10000, 10, 12, 2, 1.0, 4.0, 0.0));
        pids.push_back(pid("EngineTemp", "C", 150, 1, 5, 1, 1.0, 1.0, -40.0));
        pids.push_back(pid("TPS", "%", 100, 10, 17, 1, 100.0, 255.0, 0.0));
        pids.push_back(pid("IntakeTemp", "C", 100, 1, 15, 1, 1.0, 1.0, -40.0));
    }
    cfg["obd2Cfg"] = {{"en", obd ? 1 : 0}, {"pids", pids}};

    cfg["trackCfg"] = {
        {"rad", kDefaultRadius}, {"autoDetect", 1}, {"track", track_from_circuit(home_)}};
    Json tracks = Json::array();
    for (const Circuit* c : circuits_.all()) {
        // Circuits beyond the model's track memory are left out.
        if (static_cast<int>(tracks.size()) >= m.tracks) break;
        tracks.push_back(track_from_circuit(*c));
    }
    // "size" repeats the length of the list, so whoever changes the list has to set it as well.
    cfg["trackDb"] = {{"size", tracks.size()}, {"tracks", tracks}};

    cfg["connCfg"] = {{"btCfg", {{"btEn", m.has_flag("bt") ? 1 : 0}}},
                      {"cellCfg",
                       {{"cellEn", m.has_flag("cell") ? 1 : 0},
                        {"apnHost", ""},
                        {"apnUser", ""},
                        {"apnPass", ""}}},
                      {"telCfg", {{"deviceId", ""}, {"bgStream", 0}}}};
    // The one flag switches on both the section and its access point. The network name joins the
    // first three characters of the model's fname, or fewer if it is shorter, with the serial
    // number.
    const bool wifi = m.has_flag("wifi");
    // An open access point until the owner sets a password, as the logger
    // ships; there is no built-in password.
    cfg["wifiCfg"] = {{"active", wifi},
                      {"client", {{"active", false}, {"ssid", ""}, {"password", ""}}},
                      {"ap",
                       {{"active", wifi},
                        {"ssid", m.fname.substr(0, 3) + "_" + identity_.serial},
                        {"password", ""},
                        {"channel", 6},
                        {"encryption", "none"}}}};
    cfg["sdLogCtrlCfg"] = auto_control();
    Json cam = auto_control();
    cam["makeModel"] = 0;
    cfg["camCtrlCfg"] = cam;
    cfg["scriptCfg"] = {{"data", m.script > 0 ? kDefaultScript : ""}, {"page", 0}};
    return cfg;
}

// Returns a copy of the working state, unflashed changes included; editing it does not touch the
// store. An unknown section gives nullopt.
std::optional<Json> ConfigStore::get(const std::string& section, std::optional<int> index) const {
    auto it = working_.find(section);
    if (it == working_.end()) return std::nullopt;
    Json value = *it;
    if (section == "connCfg") {
        // The logger never reports its Bluetooth name or passcode.
        value["btCfg"] = {{"btEn", value["btCfg"].value("btEn", 0)}};
    }
    if (index) {
        const std::string key = std::to_string(*index);
        // An index makes sense just for sections keyed by channel number. An entry without "nm" is
        // no channel, and the request gets nullopt.
        if (!value.is_object() || !value.contains(key) || !value[key].contains("nm"))
            return std::nullopt;
        // Stays wrapped in its number, the same shape that apply_channels takes.
        return Json{{key, value[key]}};
    }
    return value;
}

// Must list the same names as apply: a request added to one has to be added to the other.
bool ConfigStore::is_write_request(const std::string& r) {
    static const std::vector<std::string> writes = {
        "setAnalogCfg", "setTimerCfg",     "setGpioCfg",    "setPwmCfg",   "setImuCfg",
        "setGpsCfg",    "setLapCfg",       "setCanCfg",     "setTrackCfg", "setConnCfg",
        "setWifiCfg",   "setSdLogCtrlCfg", "setCamCtrlCfg", "setObd2Cfg",  "setCanChanCfg",
        "setScriptCfg", "addTrackDb"};
    return std::find(writes.begin(), writes.end(), r) != writes.end();
}

bool ConfigStore::apply(const std::string& r, const Json& payload) {
    const ModelSpec& m = identity_.model;
    // Reading a JSON member of the wrong type throws. Caught here, it becomes a refusal, and the
    // handler's half-edited copy of the section is dropped.
    try {
        if (r == "setAnalogCfg") return apply_channels("analogCfg", m.analog, payload);
        if (r == "setTimerCfg") return apply_channels("timerCfg", m.timer, payload);
        if (r == "setGpioCfg") return apply_channels("gpioCfg", m.gpio, payload);
        if (r == "setPwmCfg") return apply_channels("pwmCfg", m.pwm, payload);
        // The limits passed here match the counts in defaults(), so an accepted index has an entry
        // to merge into.
        if (r == "setImuCfg") return apply_channels("imuCfg", m.imu > 0 ? 6 : 0, payload);
        if (r == "setGpsCfg") return apply_gps(payload);
        if (r == "setLapCfg") return apply_lap(payload);
        if (r == "setCanCfg") return apply_can(payload);
        if (r == "setTrackCfg") return apply_track_cfg(payload);
        if (r == "setConnCfg") return apply_conn(payload);
        if (r == "setWifiCfg") return apply_wifi(payload);
        if (r == "setSdLogCtrlCfg") return apply_auto_control("sdLogCtrlCfg", payload);
        if (r == "setCamCtrlCfg") return apply_auto_control("camCtrlCfg", payload);
        if (r == "setObd2Cfg") return apply_list_step("obd2Cfg", "pids", kObd2MaxPids, payload);
        if (r == "setCanChanCfg")
            return apply_list_step("canChanCfg", "chans", m.can_channel, payload);
        if (r == "setScriptCfg") return apply_script_page(payload);
        if (r == "addTrackDb") return apply_track_db_step(payload);
    } catch (const Json::exception& e) {
        log::warning("Sim: refused {}: {}", r, e.what());
        return false;
    }
    return false;
}

// Takes an object keyed by channel number, such as {"0": {...}, "3": {...}}. One bad entry refuses
// the whole payload.
bool ConfigStore::apply_channels(const std::string& key, int count, const Json& payload) {
    if (!payload.is_object() || payload.empty()) return false;
    const ModelSpec& m = identity_.model;
    Json section = working_[key];
    for (const auto& [k, value] : payload.items()) {
        // At most three digits, so stoi can neither throw nor overflow.
        if (k.empty() || k.size() > 3 || !std::all_of(k.begin(), k.end(), ::isdigit)) return false;
        const int index = std::stoi(k);
        if (index >= count || !value.is_object()) return false;
        Json& ch = section[k];
        merge_known(ch, value);
        // The rate is limited after the merge, so a value from the payload and one kept from
        // before are treated alike.
        sanitize_rate(ch, m.sensor_rate);
        // Just the analog channels have a map. A side with fewer than five points is filled up
        // with zeros, [1, 2] becoming [1, 2, 0, 0, 0]; a longer one is refused.
        if (ch.contains("map")) {
            for (const char* side : {"raw", "scal"}) {
                Json& list = ch["map"][side];
                if (!list.is_array() || list.size() > 5) return false;
                while (list.size() < 5) list.push_back(0.0);
            }
        }
    }
    // Stored after the last channel has passed, so that a refusal halfway changes nothing.
    working_[key] = section;
    changed();
    return true;
}

bool ConfigStore::apply_gps(const Json& payload) {
    if (!payload.is_object()) return false;
    const Json& body = inner(payload, "gpsCfg");
    Json gps = working_["gpsCfg"];
    // Kept so that an unknown unit can be undone after the merge.
    const Json units_before = gps["units"];
    merge_known(gps, body);
    // Units may also stand beside "gpsCfg" in the payload. Merged second, they win over units
    // inside the section.
    if (payload.contains("units")) merge_known(gps["units"], payload["units"]);
    // The merge may have left any number, for example 5; the flags are stored as 0 or 1.
    for (const char* k : {"pos", "speed", "alt", "sats", "qual", "dop"}) gps[k] = flag_of(gps[k]);
    gps["sr"] = clamp_rate(gps["sr"], identity_.model.gps_rate);
    const std::string speed = gps["units"].value("speed", "");
    const std::string alt = gps["units"].value("alt", "");
    // An unknown unit falls back to the former one and does not refuse the rest of the write. The
    // two units are judged separately.
    if (speed != "kph" && speed != "mph") gps["units"]["speed"] = units_before["speed"];
    if (alt != "m" && alt != "ft") gps["units"]["alt"] = units_before["alt"];
    working_["gpsCfg"] = gps;
    changed();
    return true;
}

bool ConfigStore::apply_lap(const Json& payload) {
    const Json& body = inner(payload, "lapCfg");
    if (!body.is_object()) return false;
    Json lap = working_["lapCfg"];
    for (const auto& [k, value] : body.items()) {
        // Unknown or malformed members are passed over, and the rest of the payload still applies.
        if (!lap.contains(k) || !value.is_object()) continue;
        // Names, ranges and precision are the logger's own; rates and the
        // distance units are the user's.
        if (value.contains("sr")) lap[k]["sr"] = clamp_rate(value["sr"], identity_.model.gps_rate);
        if (k == "dist" && value.contains("ut") && value["ut"].is_string()) {
            const std::string ut = to_lower(value["ut"]);
            // Whatever is not miles becomes kilometres, the same split as in channel_value.
            lap[k]["ut"] = (ut == "mi") ? "mi" : "km";
        }
    }
    working_["lapCfg"] = lap;
    changed();
    return true;
}

bool ConfigStore::apply_can(const Json& payload) {
    const Json& body = inner(payload, "canCfg");
    if (!body.is_object()) return false;
    Json can = working_["canCfg"];
    // Only 1 and true switch the bus on; other values switch it off.
    if (body.contains("en")) can["en"] = body["en"] == 1 || body["en"] == true ? 1 : 0;
    for (const char* key : {"baud", "term"}) {
        if (!body.contains(key)) continue;
        if (!body[key].is_array()) return false;
        Json& list = can[key];
        // Runs to the end of the shorter list: extra entries are ignored, and buses not mentioned
        // keep their values.
        for (std::size_t i = 0; i < body[key].size() && i < list.size(); ++i) {
            const Json& v = body[key][i];
            if (!v.is_number()) return false;
            const int n = clamp_to_int(v.get<double>(), 0, 100000000);
            // Termination is a switch, so any number above 0 is stored as 1; a baud rate is kept
            // as a number.
            list[i] = std::string(key) == "term" ? (n ? 1 : 0) : std::max(0, n);
        }
    }
    working_["canCfg"] = can;
    changed();
    return true;
}

bool ConfigStore::apply_track_cfg(const Json& payload) {
    const Json& body = inner(payload, "trackCfg");
    if (!body.is_object()) return false;
    Json cfg = working_["trackCfg"];
    if (body.contains("rad")) {
        // A radius that is not a positive number gives the default radius instead of a refusal.
        const double rad = body["rad"].is_number() ? body["rad"].get<double>() : 0.0;
        cfg["rad"] = rad > 0 ? rad : kDefaultRadius;
    }
    if (body.contains("autoDetect")) cfg["autoDetect"] = flag_of(body["autoDetect"]);
    // An empty track means that no track was sent, and the current one stays. A filled value that
    // is not an object is refused by normalize_track.
    if (body.contains("track") && !body["track"].empty()) {
        auto track = normalize_track(body["track"]);
        if (!track) return false;
        cfg["track"] = *track;
    }
    working_["trackCfg"] = cfg;
    changed();
    return true;
}

// The Bluetooth name and passcode go to members of their own and not into the section, so neither
// get nor the saved file contains them.
bool ConfigStore::apply_conn(const Json& payload) {
    const Json& body = inner(payload, "connCfg");
    if (!body.is_object()) return false;
    Json conn = working_["connCfg"];
    if (body.contains("btCfg") && body["btCfg"].is_object()) {
        const Json& bt = body["btCfg"];
        if (bt.contains("btEn")) conn["btCfg"]["btEn"] = bt["btEn"] == 1 ? 1 : 0;
        // An empty or missing name or passcode means no change.
        const std::string name = bt.value("name", "");
        const std::string pass = bt.value("pass", "");
        if (!name.empty()) {
            // Up to 14 letters, digits and underscores.
            const bool ok =
                name.size() <= 14 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
                    // Takes an unsigned char, because isalnum is undefined for the negative values
                    // that bytes beyond ASCII may have as a plain char.
                    return std::isalnum(c) || c == '_';
                });
            if (!ok) return false;
            bt_name_ = name;
        }
        if (!pass.empty()) {
            if (pass.size() != 4 || !std::all_of(pass.begin(), pass.end(), ::isdigit)) return false;
            bt_pass_ = pass;
        }
    }
    if (body.contains("cellCfg")) {
        merge_known(conn["cellCfg"], body["cellCfg"]);
        // The merge has already turned true into 1, so comparing with 1 covers both forms. Any
        // other number means off.
        conn["cellCfg"]["cellEn"] = conn["cellCfg"]["cellEn"] == 1 ? 1 : 0;
    }
    if (body.contains("telCfg") && body["telCfg"].is_object()) {
        // The merge alone would keep the old bgStream when none is sent. The assignment after it
        // reads the payload instead, so a write with just a deviceId sets it to 0.
        merge_known(conn["telCfg"], body["telCfg"]);
        // An absent value reads as off.
        conn["telCfg"]["bgStream"] = flag_of(body["telCfg"].value("bgStream", Json(0)));
    }
    working_["connCfg"] = conn;
    changed();
    return true;
}

bool ConfigStore::apply_wifi(const Json& payload) {
    const Json& body = inner(payload, "wifiCfg");
    if (!body.is_object()) return false;
    Json wifi = working_["wifiCfg"];
    merge_known(wifi, body);
    Json& ap = wifi["ap"];
    // Trimmed before it is cut, so leading blanks do not use up the 24 characters.
    ap["ssid"] = trim(ap.value("ssid", "")).substr(0, 24);
    const std::string password = trim(ap.value("password", ""));
    // An empty password is allowed; any other has to have 8 to 24 characters after trimming.
    if (!password.empty() && (password.size() < 8 || password.size() > 24)) return false;
    ap["password"] = password;
    ap["channel"] = clamp_to_int(ap.value("channel", 1.0), 1, 11);
    // Follows the length check, so a password of the wrong length is refused even when encryption
    // is off.
    if (ap.value("encryption", "") == "none") ap["password"] = "";
    working_["wifiCfg"] = wifi;
    changed();
    return true;
}

// Serves the logging and the camera sections, which share their start and stop parts. Other
// members, such as the camera's makeModel, are covered by the merge.
bool ConfigStore::apply_auto_control(const std::string& key, const Json& payload) {
    const Json& body = inner(payload, key.c_str());
    if (!body.is_object()) return false;
    Json ctl = working_[key];
    merge_known(ctl, body);
    // Both sides are brought into range after the merge, also when the payload names just one of
    // them.
    for (const char* side : {"start", "stop"}) {
        Json& s = ctl[side];
        s["thresh"] = s.value("thresh", 0.0);
        s["time"] = clamp_to_int(s.value("time", 0.0), 0, 86400);
    }
    working_[key] = ctl;
    changed();
    return true;
}

// Receives a list one item per message. Index 0 starts over, later steps add an item, and the step
// marked "last" hands the collected list to assign_list_section. Until then the working section is
// unchanged.
bool ConfigStore::apply_list_step(const std::string& key, const char* list_member, int max,
                                  const Json& payload) {
    if (!payload.is_object() || !payload.contains("index") ||
        !payload["index"].is_number_integer()) {
        return false;
    }
    // Separate buffers, so an OBD-II transfer and a CAN transfer under way together do not mix.
    Pending& pending = key == "obd2Cfg" ? obd2_pending_ : can_pending_;
    const int index = payload["index"].get<int>();
    // Cleared ahead of the range check, so that a new transfer can begin whatever was left by an
    // earlier one.
    if (index == 0) pending.items = Json::array();
    // A step sent again (its reply was lost) replaces what it sent before.
    if (index < 0 || index > static_cast<int>(pending.items.size())) return false;
    // Overwritten at each step, so the value in the last message counts.
    pending.en = flag_of(payload.value("en", Json(0)));
    const Json list = payload.value(list_member, Json::array());
    if (!list.is_array()) return false;
    // Just the first element of the list is used. A step may also come without one: index 0 with
    // an empty list and "last" set empties the section.
    if (!list.empty()) {
        if (!list[0].is_object()) return false;
        // Starting from the template fills in the members the message leaves out.
        Json item = key == "obd2Cfg" ? pid_template() : can_channel_template();
        merge_known(item, list[0]);
        if (index < static_cast<int>(pending.items.size()))
            pending.items[static_cast<std::size_t>(index)] = item;
        else
            pending.items.push_back(item);
        if (static_cast<int>(pending.items.size()) > max) return false;
    }
    if (payload.value("last", false)) {
        // The buffer is kept after this, so a last step that is sent again stores the same list
        // again.
        return assign_list_section(key, {{"en", pending.en}, {list_member, pending.items}});
    }
    return true;
}

// Collects a script page by page and stores it when a page arrives with mode 2.
// script_page_offsets_ remembers where each page starts, so a page can be sent again.
bool ConfigStore::apply_script_page(const Json& payload) {
    const int storage = identity_.model.script;
    if (storage <= 0 || !payload.is_object() || !payload.contains("page")) return false;
    // Missing data counts as an empty page; data of another type is refused.
    if (!payload["page"].is_number_integer() || !payload.value("data", Json("")).is_string())
        return false;
    const int page = payload["page"].get<int>();
    if (page == 0) {
        script_pending_.clear();
        script_page_offsets_.clear();
    }
    if (page < 0 || page > static_cast<int>(script_page_offsets_.size())) return false;
    // A repeated page cuts the text back to where that page began. With pages starting at 0, 100
    // and 200, sending page 1 again keeps 100 bytes and forgets page 2, which then has to follow
    // again.
    if (page < static_cast<int>(script_page_offsets_.size())) {
        script_pending_.resize(script_page_offsets_[static_cast<std::size_t>(page)]);
        script_page_offsets_.resize(static_cast<std::size_t>(page));
    }
    // The start has to be noted before the text is appended.
    script_page_offsets_.push_back(script_pending_.size());
    script_pending_ += payload.value("data", "");
    // Checked at each page against the script storage of the model, counted in bytes.
    if (static_cast<int>(script_pending_.size()) > storage) return false;
    if (payload.value("mode", 0) == 2) {
        working_["scriptCfg"]["data"] = script_pending_;
        changed();
    }
    return true;
}

// The same scheme as apply_list_step, but with a single track per message and mode 2 as the mark
// of the last step.
bool ConfigStore::apply_track_db_step(const Json& payload) {
    if (!payload.is_object() || !payload.contains("index") ||
        !payload["index"].is_number_integer()) {
        return false;
    }
    const int index = payload["index"].get<int>();
    if (index == 0) track_db_pending_.items = Json::array();
    if (index < 0 || index > static_cast<int>(track_db_pending_.items.size())) return false;
    // Without a track the step adds nothing, yet it can still finish the transfer.
    const Json track = payload.value("track", Json::array());
    if (track.is_object() && !track.empty()) {
        auto normalized = normalize_track(track);
        if (!normalized) return false;
        // An index already held replaces that track, so a message sent twice does not store it
        // twice.
        if (index < static_cast<int>(track_db_pending_.items.size())) {
            track_db_pending_.items[static_cast<std::size_t>(index)] = *normalized;
        } else {
            track_db_pending_.items.push_back(*normalized);
        }
        if (static_cast<int>(track_db_pending_.items.size()) > identity_.model.tracks) return false;
    }
    if (payload.value("mode", 0) == 2) {
        return assign_list_section("trackDb", {{"tracks", track_db_pending_.items}});
    }
    return true;
}

// Replaces a whole list section at once, for the last step of a transfer and for load_file.
// Everything is checked here again, because lists from a file have not been through the step
// handlers. A missing list counts as empty and clears the section.
bool ConfigStore::assign_list_section(const std::string& key, const Json& value) {
    if (!value.is_object()) return false;
    const ModelSpec& m = identity_.model;
    if (key == "obd2Cfg" || key == "canChanCfg") {
        const bool obd = key == "obd2Cfg";
        const char* member = obd ? "pids" : "chans";
        const int max = obd ? kObd2MaxPids : m.can_channel;
        Json items = Json::array();
        for (const auto& item : value.value(member, Json::array())) {
            if (!item.is_object()) return false;
            Json ch = obd ? pid_template() : can_channel_template();
            merge_known(ch, item);
            // The step handlers merge rates unchecked; for both paths they are limited here.
            sanitize_rate(ch, m.sensor_rate);
            items.push_back(ch);
        }
        if (static_cast<int>(items.size()) > max) return false;
        working_[key] = {{"en", flag_of(value.value("en", Json(0)))}, {member, items}};
    } else if (key == "trackDb") {
        Json tracks = Json::array();
        for (const auto& t : value.value("tracks", Json::array())) {
            auto track = normalize_track(t);
            // One track that cannot be used refuses the whole database.
            if (!track) return false;
            tracks.push_back(*track);
        }
        if (static_cast<int>(tracks.size()) > m.tracks) return false;
        working_["trackDb"] = {{"size", tracks.size()}, {"tracks", tracks}};
    } else if (key == "scriptCfg") {
        const Json data = value.value("data", Json(""));
        // A script longer than the model's storage is refused, not cut. Missing data clears the
        // script, while "page" stays as it is.
        if (!data.is_string() || static_cast<int>(data.get<std::string>().size()) > m.script)
            return false;
        working_["scriptCfg"]["data"] = data;
    } else {
        return false;
    }
    changed();
    return true;
}

// From here on the current settings are what a revert returns to and what save_file writes.
void ConfigStore::flash() { flashed_ = working_; }

void ConfigStore::revert_to_flashed() {
    // The comparison has to come before the copy, since afterwards the two are equal. Without a
    // difference changed() is not called.
    if (working_ != flashed_) changed();
    working_ = flashed_;
    // Half-received transfers are dropped as well, so their next step has to start at index or
    // page 0 again.
    obd2_pending_ = can_pending_ = track_db_pending_ = Pending{};
    script_pending_.clear();
    script_page_offsets_.clear();
}

// Resets the flashed copy too, so a later revert does not bring the old settings back.
void ConfigStore::factory_reset() {
    working_ = defaults();
    flashed_ = working_;
    bt_name_.clear();
    bt_pass_.clear();
    changed();
}

// Fails only when the file cannot be read or has no "dvxCfg" object. A refused section is skipped
// and named in the log, and the rest still loads.
bool ConfigStore::load_file(const std::string& path, std::string& error) {
    const auto text = read_file(path);
    if (!text) {
        error = "cannot read " + path;
        return false;
    }
    const Json doc = Json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("dvxCfg") ||
        !doc["dvxCfg"].is_object()) {
        error = path + " holds no configuration ({\"dvxCfg\": {...}})";
        return false;
    }
    const Json& cfg = doc["dvxCfg"];
    const ModelSpec& m = identity_.model;
    std::vector<std::string> refused;
    auto take = [&](const std::string& key, bool ok) {
        if (!ok) refused.push_back(key);
    };
    // Channels beyond this model's count are left out rather than refused.
    auto channels_of = [](const Json& section, int count) {
        // apply_channels refuses the whole section over a single index that is too high. A file
        // with channels 0 to 7 on a model with four inputs is therefore cut to 0 to 3 first.
        Json out = Json::object();
        for (int i = 0; i < count; ++i) {
            const std::string k = std::to_string(i);
            if (section.is_object() && section.contains(k)) out[k] = section[k];
        }
        return out;
    };
    const std::pair<const char*, int> per_channel[] = {{"analogCfg", m.analog},
                                                       {"timerCfg", m.timer},
                                                       {"gpioCfg", m.gpio},
                                                       {"pwmCfg", m.pwm},
                                                       {"imuCfg", m.imu > 0 ? 6 : 0}};
    for (const auto& [key, count] : per_channel) {
        const Json channels = channels_of(cfg.value(key, Json()), count);
        // An empty payload would be refused, so a section missing from the file is passed over and
        // not logged as refused.
        if (!channels.empty()) take(key, apply_channels(key, count, channels));
    }
    if (cfg.contains("gpsCfg")) take("gpsCfg", apply_gps(cfg["gpsCfg"]));
    if (cfg.contains("lapCfg")) take("lapCfg", apply_lap(cfg["lapCfg"]));
    if (cfg.contains("canCfg")) take("canCfg", apply_can(cfg["canCfg"]));
    if (cfg.contains("trackCfg")) take("trackCfg", apply_track_cfg(cfg["trackCfg"]));
    if (cfg.contains("connCfg")) take("connCfg", apply_conn(cfg["connCfg"]));
    if (cfg.contains("wifiCfg")) take("wifiCfg", apply_wifi(cfg["wifiCfg"]));
    for (const char* key : {"sdLogCtrlCfg", "camCtrlCfg"}) {
        if (cfg.contains(key)) take(key, apply_auto_control(key, cfg[key]));
    }
    for (const char* key : {"obd2Cfg", "canChanCfg", "trackDb", "scriptCfg"}) {
        // Lists in a file are complete, so they skip the step handlers and their buffers.
        if (cfg.contains(key)) take(key, assign_list_section(key, cfg[key]));
    }
    if (!refused.empty()) {
        std::string list;
        for (const auto& k : refused) list += (list.empty() ? "" : ", ") + k;
        log::warning("Sim: {}: kept the defaults of {}", path, list);
    }
    // The loaded state becomes the flashed one, so a revert returns to the file and not to the
    // defaults.
    flash();
    return true;
}

// Writes the flashed copy, so changes not yet flashed are not saved. The result has the form
// load_file reads.
bool ConfigStore::save_file(const std::string& path, std::string& error) const {
    const Json doc = {{"dvxCfg", flashed_}};
    error = write_file_atomically(path, doc.dump(2) + "\n");
    // An empty text from write_file_atomically means success.
    if (!error.empty()) return false;
    // The file may contain the network passwords, so access is cut to the owner. With an error
    // code the call does not throw, and a file system without such permissions does not fail a
    // save whose data is already written.
    std::error_code ec;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
    return true;
}

}  // namespace dravik::sim
