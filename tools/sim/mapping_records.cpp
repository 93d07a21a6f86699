/*
 * Builds a fixed list of presets, each a JSON body wrapped in a record with an id, texts, times
 * and a type. Small helpers make the bodies: pages from nested rows of gauges, channel sets from
 * the configuration types, and whole configurations from a ConfigStore set up for a simulated
 * model. They run while the table in mapping_records is filled, so an exception from one of them
 * leaves the caller with no list at all.
 */
#include "sim/mapping_records.h"

#include <stdexcept>

#include "config/can_config.h"
#include "config/sensor_channels.h"
#include "sim/config_store.h"
#include "sim/device_models.h"

namespace dravik::sim {
namespace {

using json = nlohmann::json;

// A gauge entry of a grouped page: its record and the row height it keeps.
json gauge(const std::string& type, const json& channels = json::object()) {
    json config = {{"Gauge Type", {{"gauge", type}}}, {"Splitter height", 200}};
    // The argument is stored whole, so {"channel": "Speed"} ends up as config.channel.channel. A
    // gauge without channels gets no such key, rather than an empty object.
    if (!channels.empty()) config["channel"] = channels;
    return {{"config", config}};
}

// rows is an array of rows, each itself an array of gauges, even when the page has a single gauge.
json page(const std::string& name, const json& rows) {
    return {{"dash_type", "flowgauge"}, {"dash_name", name}, {"locked", false}, {"gauges", rows}};
}

json oil_pressure_scaling() {
    AnalogChannel c;
    c.name = "OilPress";
    c.units = "bar";
    c.min = 0;
    c.max = 10;
    c.precision = 1;
    c.sampleRate = 10;
    c.scalingMode = ANALOG_SCALING_MODE_LINEAR;
    // 0 to 10 bar over 0.5 to 4.5 V is 10 / 4 = 2.5 bar per volt, and the offset is -0.5 * 2.5 =
    // -1.25. So 0.5 V gives 0 bar and 4.5 V gives 11.25 - 1.25 = 10 bar.
    c.linearScaling = 2.5;
    c.linearOffset = -1.25;
    // Passing through text yields a plain nlohmann::json whatever JSON type toJson returns; the
    // other helpers do the same.
    return json::parse(c.toJson().dump());
}

json can_set() {
    CANChannels set;
    set.enabled = 1;
    struct Field {
        const char* name;
        const char* units;
        long long id;
        int offset, length;
        double mult;
        double max;
    };
    // The multiplier turns a raw count into the unit: 6400 * 0.15625 = 1000 rpm, 10000 * 0.01 =
    // 100 km/h, and 255 * 0.390625 is about 99.6 %.
    for (const Field& f : {Field{"EngineRPM", "rpm", 0x316, 2, 2, 0.15625, 9000},
                           Field{"WheelSpeed", "km/h", 0x1F0, 0, 2, 0.01, 300},
                           Field{"ThrottlePos", "%", 0x329, 5, 1, 0.390625, 100}}) {
        auto c = std::make_shared<CANChannel>();
        c->name = f.name;
        c->units = f.units;
        c->max = f.max;
        c->sampleRate = 25;
        c->mapping.can_id = f.id;
        c->mapping.offset = f.offset;
        c->mapping.length = f.length;
        c->mapping.multiplier = f.mult;
        set.channels.push_back(c);
    }
    return json::parse(set.inner().dump());
}

// Takes the first four names in the order the preset list gives them, or fewer if it is shorter.
// Each PidConfig is copied, so the set shares none of these objects with presets.
json obd2_set(const std::string& resource_dir) {
    OBD2Settings presets(resource_dir);  // throws when the preset file cannot be read
    Obd2Config set;
    set.enabled = 1;
    for (const auto& name : presets.getChannelNames()) {
        if (set.pids.size() == 4) break;
        set.pids.push_back(std::make_shared<PidConfig>(*presets.obd2channelInfo.at(name)));
    }
    return json::parse(set.inner().dump());
}

// The tick rate is also stated in the notes of the script preset below, so change both together.
const char* kLapScript =
    "-- Runs ten times a second; a starting point for the user's own logic\n"
    "setTickRate(10)\n"
    "function onTick()\n"
    "end\n";

// The factory configuration of a simulated model, as a configuration document.
json device_configuration(const std::string& model_key, const CircuitLibrary& circuits) {
    const ModelSpec* model = find_model(model_key);
    if (!model) throw std::runtime_error("no simulated model " + model_key);
    Identity identity;
    identity.model = *model;
    identity.serial = "0";
    ConfigStore store(identity, circuits, circuits.default_circuit());
    json sections = json::object();
    for (const auto& key : ConfigStore::section_keys())
        sections[key] = json::parse(store.section(key).dump());
    // Every model's sections go under the same dvxCfg key, DVQ and VB included; the record's
    // mapping type tells them apart.
    return {{"dvxCfg", sections}};
}

}  // namespace

json lap_timing_page(const std::string& name) {
    // json::array is spelled out because a braced list of pairs that start with a string would
    // become an object.
    return page(name, json::array({json::array({gauge("Lap Time"), gauge("Time Delta")}),
                                   json::array({gauge("Digital", {{"channel", "Speed"}}),
                                                gauge("Digital", {{"channel", "RPM"}})})}));
}

std::vector<json> mapping_records(const std::string& resource_dir, const CircuitLibrary& circuits) {
    struct Entry {
        const char* type;
        int type_id;
        const char* name;
        const char* notes;
        json mapping;
    };
    // Position decides the id: "Lap timing" gets 7001 and the last entry 7009. Add new presets at
    // the end, since inserting one earlier would renumber all that follow.
    const std::vector<Entry> entries = {
        {"dvk_dash", 9, "Lap timing", "Lap time and the gap to the best lap, with speed and RPM",
         lap_timing_page("Lap timing")},
        {"dvk_analysis", 6, "Lap comparison", "Speed of the chosen laps over distance",
         page("Lap comparison", json::array({json::array({gauge(
                                    "Line Chart", {{"channel", json::array({"Speed"})}})})}))},
        {"analog", 1, "Oil pressure 0-10 bar", "A linear 0.5-4.5 V oil pressure sender",
         oil_pressure_scaling()},
        {"can", 2, "Engine CAN basics",
         "Engine speed, wheel speed and throttle from a common engine bus", can_set()},
        {"obd2", 3, "OBD-II essentials", "The first four OBD-II channels of the preset list",
         obd2_set(resource_dir)},
        {"Script",
         10,
         "Empty tick script",
         "A script that runs ten times a second, to start from",
         {{"scriptCfg", {{"data", kLapScript}}}}},
        {"DVX", 7, "DVX MK3 factory settings", "The whole configuration of a new DVX MK3",
         device_configuration("DVX_MK3", circuits)},
        {"DVQ", 8, "DVQ MK2 factory settings", "The whole configuration of a new DVQ MK2",
         device_configuration("DVQ_MK2", circuits)},
        {"VB", 5, "VB MK1 factory settings", "The whole configuration of a new VB MK1",
         device_configuration("VB_MK1", circuits)},
    };
    std::vector<json> out;
    std::int64_t id = kFirstMappingId;
    for (const auto& e : entries) {
        out.push_back({{"id", id++},
                       {"name", e.name},
                       {"notes", e.notes},
                       {"created", kMappingTime},
                       {"updated", kMappingTime},
                       {"more_info_url", ""},
                       {"image_url", ""},
                       {"mapping", e.mapping},
                       {"mapping_type", e.type},
                       {"mapping_type_id", e.type_id}});
    }
    return out;
}

}  // namespace dravik::sim
