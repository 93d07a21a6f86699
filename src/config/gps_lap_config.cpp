/*
 * Reads the GPS and lap statistics settings from JSON, writes them back and lists the channels
 * they produce. GpsConfig builds its channels afresh on each call, while LapConfig creates ten
 * channel objects once and hands out shared pointers to them, so an edit made through a pointer
 * reaches the section itself. The kLapFields table drives the lap code, which loops over it to
 * build, read, sanitize, write and list. A completed read clears stale, and set_primary_stats sets
 * it.
 */
#include "config/gps_lap_config.h"

#include <algorithm>

namespace dravik {
namespace {

// The reader keeps only the pointer, so pass text that outlives it, such as a literal.
auto whole_int(const char* what) {
    return [what](const ConfigJson& v) { return json_int(v, what); };
}
// A value that isn't a string becomes its JSON text instead of throwing: the number 5 gives "5".
std::string text_of(const ConfigJson& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

// ---- GpsConfig ----

void GpsConfig::fromJson(const ConfigJson& json) {
    if (!json_present(json) || !json.is_object()) return;
    // Members are replaced one at a time, so a bad "alt" throws with the rate, position and speed
    // already changed and stale not cleared.
    merge_member(json, "sr", sampleRate, whole_int("sr"));
    merge_member(json, "pos", positionEnabled, whole_int("pos"));
    merge_member(json, "speed", speedEnabled, whole_int("speed"));
    merge_member(json, "alt", altitudeEnabled, whole_int("alt"));
    merge_member(json, "sats", satellitesEnabled, whole_int("sats"));
    merge_member(json, "qual", qualityEnabled, whole_int("qual"));
    merge_member(json, "dop", DOPEnabled, whole_int("dop"));
    // Units are looked up inside the object passed in, though toJson puts them beside "gpsCfg";
    // without them the current units stay.
    if (auto units = json.find("units"); units != json.end() && units->is_object()) {
        merge_member(*units, "speed", speed_units, text_of);
        merge_member(*units, "alt", altitude_units, text_of);
    }
    stale = false;
}

ConfigJson GpsConfig::toJson() const {
    ConfigJson gps{{"sr", sampleRate},       {"pos", positionEnabled},    {"speed", speedEnabled},
                   {"alt", altitudeEnabled}, {"sats", satellitesEnabled}, {"qual", qualityEnabled},
                   {"dop", DOPEnabled}};
    return ConfigJson{{"gpsCfg", gps},
                      {"units", {{"speed", speed_units}, {"alt", altitude_units}}}};
}

std::vector<std::shared_ptr<BaseChannel>> GpsConfig::channels() const {
    std::vector<std::shared_ptr<BaseChannel>> out;
    auto add = [&](const char* name, const std::string& units, int min, int max, int prec) {
        out.push_back(std::make_shared<BaseChannel>(name, units, min, max, prec, sampleRate));
    };
    if (positionEnabled) {
        add("Latitude", "Degrees", -180, 180, 6);
        add("Longitude", "Degrees", -180, 180, 6);
    }
    if (speedEnabled) add("Speed", speed_units, 0, 150, 2);
    if (altitudeEnabled) add("Altitude", altitude_units, 0, 4000, 1);
    if (satellitesEnabled) add("GPSSats", "", 0, 20, 0);
    if (qualityEnabled) add("GPSQual", "", 0, 5, 0);
    if (DOPEnabled) add("GPSDOP", "", 0, 20, 1);
    return out;
}

// ---- LapConfig ----

namespace {

// The member pointer lets one loop reach each channel; primary marks those that set_primary_stats
// switches together.
struct LapField {
    std::shared_ptr<BaseChannel> LapConfig::*member;
    const char* key;
    const char* name;
    const char* units;
    int precision;
    bool primary;
};

// In channel-list order; `dist` units are decided by sanitize_config.
constexpr LapField kLapFields[] = {
    {&LapConfig::lapCount, "lapCount", "LapCount", "", 0, true},
    {&LapConfig::lapTime, "lapTime", "LapTime", "Min", 4, true},
    {&LapConfig::predTime, "predTime", "PredTime", "Min", 4, false},
    {&LapConfig::sector, "sector", "Sector", "", 0, true},
    {&LapConfig::sectorTime, "sectorTime", "SectorTime", "Min", 4, true},
    {&LapConfig::elapsedTime, "elapsedTime", "ElapsedTime", "Min", 4, true},
    {&LapConfig::session_time, "sessionTime", "SessionTime", "Min", 4, true},
    {&LapConfig::best_lap_time, "bestLap", "BestLap", "Min", 4, false},
    {&LapConfig::currentLap, "currentLap", "CurrentLap", "", 0, true},
    {&LapConfig::distance, "dist", "Distance", "km", 2, true},
};

}  // namespace

// Fills every pointer, which the other methods then dereference without a null check. Rates start
// at 0.
LapConfig::LapConfig() {
    for (const auto& f : kLapFields)
        this->*f.member = std::make_shared<BaseChannel>(f.name, f.units, 0, 0, f.precision, 0);
}

void LapConfig::fromJson(const ConfigJson& json) {
    if (!json_present(json) || !json.is_object()) return;
    for (const auto& f : kLapFields) {
        // An incoming "bestLap" is ignored, because its channel takes the fixed values below.
        if (f.member == &LapConfig::best_lap_time) continue;
        auto it = json.find(f.key);
        if (it != json.end() && json_present(*it)) (this->*f.member)->fromJson(*it);
    }
    best_lap_time->fromJson(ConfigJson::parse(
        R"({"nm": "BestLap", "ut": "Min", "min": 0.0, "max": 0.0, "prec": 4, "sr": 10})"));
    // Must follow the merge: it overwrites the names, ranges, precisions and units just read,
    // keeping only a valid distance unit.
    sanitize_config();
    stale = false;
}

void LapConfig::sanitize_config() {
    for (const auto& f : kLapFields) {
        if (f.member == &LapConfig::best_lap_time) continue;
        BaseChannel& c = *(this->*f.member);
        c.name = f.name;
        c.min = 0;
        c.max = 0;
        c.precision = f.precision;
        if (f.member == &LapConfig::distance) {
            std::string units = c.units;
            std::transform(units.begin(), units.end(), units.begin(),
                           [](unsigned char ch) { return std::tolower(ch); });
            // "MI" is kept as "mi", while "miles" or an empty unit falls back to "km".
            c.units = (units == "mi" || units == "km") ? units : "km";
        } else {
            c.units = f.units;
        }
    }
}

ConfigJson LapConfig::toJson() const {
    // The logger's own member order.
    ConfigJson inner = ConfigJson::object();
    // This list sets the written order, which differs from the table: sessionTime is seventh there
    // and last here.
    for (const char* key : {"lapCount", "lapTime", "predTime", "sector", "sectorTime",
                            "elapsedTime", "bestLap", "currentLap", "dist", "sessionTime"}) {
        for (const auto& f : kLapFields)
            if (std::string(f.key) == key) inner[key] = (this->*f.member)->toBaseJson();
    }
    return ConfigJson{{"lapCfg", inner}};
}

std::vector<std::shared_ptr<BaseChannel>> LapConfig::channels() const {
    std::vector<std::shared_ptr<BaseChannel>> out;
    for (const auto& f : kLapFields) out.push_back(this->*f.member);
    return out;
}

std::vector<std::shared_ptr<BaseChannel>> LapConfig::primary() const {
    std::vector<std::shared_ptr<BaseChannel>> out;
    for (const auto& f : kLapFields)
        if (f.primary) out.push_back(this->*f.member);
    return out;
}

// One running primary channel is enough. BestLap, set to rate 10 by a read, and PredTime don't
// count.
bool LapConfig::primary_stats_enabled() const {
    for (const auto& c : primary())
        if (c->sampleRate > 0) return true;
    return false;
}

// Marks the section stale even when the rates already matched; PredTime and BestLap keep theirs.
void LapConfig::set_primary_stats(int rate) {
    for (auto& c : primary()) c->sampleRate = rate;
    stale = true;
}

}  // namespace dravik
