/*
 * Fills an empty store with demo content that belongs together: users first, then the records that
 * carry their ids. Each add() returns an id that later records use as owner or parent, so the
 * order of the calls matters. Pictures, circuits and mappings are read from the resource folder.
 * The random generator is seeded from the options, so the same seed draws the same lap times
 * again.
 */
#include "cloud/cloud_seed.h"

#include <cctype>
#include <random>

#include "cloud/vantor_records.h"
#include "core/file_util.h"
#include "sim/circuit.h"
#include "sim/mapping_records.h"
#include "sim/venue_records.h"

namespace dravik::cloud {
namespace {

using json = nlohmann::json;

// The index i goes into venue_record() together with the circuit, so the order of library.all()
// has a part in the records.
void seed_venues(CloudStore& store, const sim::CircuitLibrary& library) {
    const auto circuits = library.all();
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        json venue = sim::venue_record(*circuits[i], i);
        StoredRecord r{"venue"};
        r.id = venue["id"].get<std::int64_t>();
        r.created = venue["created"].get<std::string>();
        r.updated = venue["updated"].get<std::string>();
        // These three live in fields of the record, and render() in the service puts them back
        // into each answer. A copy in the body would be a second value to keep in step.
        for (const char* served_apart : {"id", "created", "updated"}) venue.erase(served_apart);
        // The first point of the track map serves as the centre; a venue without a map gets null,
        // as index 0 of an empty array may not be read.
        venue["centerpoint"] =
            venue["track_map_array"].empty() ? json(nullptr) : venue["track_map_array"][0];
        r.body = std::move(venue);
        store.add(r);
    }
}

// The same presets the application ships as its defaults, so a fresh library is up to date.
bool seed_mappings(CloudStore& store, const std::string& resource_dir,
                   const sim::CircuitLibrary& library, std::string& error) {
    // All mappings are built before the first is stored, so a failure in building them adds none.
    std::vector<json> mappings;
    try {
        mappings = sim::mapping_records(resource_dir, library);
    } catch (const std::exception& e) {
        error = std::string("cannot seed mappings: ") + e.what();
        return false;
    }
    for (auto& mapping : mappings) {
        StoredRecord r{"mapping"};
        r.id = mapping["id"].get<std::int64_t>();
        r.kind = mapping["mapping_type"].get<std::string>();
        r.created = mapping["created"].get<std::string>();
        r.updated = mapping["updated"].get<std::string>();
        for (const char* served_apart : {"id", "created", "updated"}) mapping.erase(served_apart);
        r.body = std::move(mapping);
        store.add(r);
    }
    return true;
}

}  // namespace

void set_demo_streaming_key(CloudStore& store, const std::string& key) {
    auto device = store.first("device");
    // Does nothing without a device or when the key is already right, which spares a write at each
    // start.
    if (!device || device->body.value("streaming_key", std::string()) == key) return;
    device->body["streaming_key"] = key;
    store.update(*device);
}

bool seed_store(CloudStore& store, const CloudOptions& options, std::string& error) {
    sim::CircuitLibrary library;
    // Loaded before anything is written, so a missing or broken tracks folder leaves the store
    // untouched.
    if (!library.load(join_path(options.resource_dir, "sim/tracks"), error)) {
        error = "cannot seed venues: " + error;
        return false;
    }
    std::mt19937 random(options.seed);
    const std::int64_t demo = store.add_user(kDemoEmail, "demo", options.demo_password);
    const std::int64_t rival = store.add_user(kRivalEmail, "rival", options.demo_password);

    StoredRecord device{"device", 0, demo, true};
    device.body = {{"name", "Demo logger"}, {"serial", "DVX3-000123"}};
    const std::int64_t device_id = store.add(device);

    StoredRecord event{"event", 0, demo};
    event.body = {{"title", "Track day"},
                  {"start_time", "2024-05-04T09:00:00Z"},
                  {"end_time", "2024-05-04T17:00:00Z"}};
    const std::int64_t event_id = store.add(event);

    // The fifth value is the parent: the event here, and this event device for the laps below. The
    // service follows these links to decide who may see a lap.
    StoredRecord ed{"eventdevice", 0, demo, false, event_id};
    ed.kind = "live";
    ed.body = {{"device_id", device_id},
               {"name", "Car 7"},
               {"comp_number", "7"},
               {"event_title", "Track day"},
               {"channels", json::array({"Speed", "RPM", "LapTime"})}};
    const std::int64_t ed_id = store.add(ed);

    std::uniform_real_distribution<double> lap_minutes(1.40, 1.55);
    for (int n = 1; n <= 3; ++n) {
        StoredRecord lap{"lap", 0, demo, false, ed_id};
        const double t = lap_minutes(random);
        // End times lie 90 seconds apart, whatever lap time was drawn.
        lap.body = {{"lap_number", n},
                    {"lap_time", t},
                    {"end_time", 1714813200 + n * 90},
                    {"aggregates", nullptr}};
        store.add(lap);
    }
    StoredRecord alert{"alertmessage", 0, demo, false, event_id, ed_id};
    alert.body = {{"message", "Box this lap"},
                  {"priority", 1},
                  {"send_time", "2024-05-04T10:15:00Z"},
                  {"ack_time", nullptr},
                  {"device_uri", nullptr}};
    store.add(alert);

    // Shared dashboard pages that a dashboard can add, with a preview picture;
    // a few carry ratings.
    const auto preview = read_file(join_path(options.resource_dir, "sim/preset_preview.png"));
    for (int i = 1; i <= 30; ++i) {
        // Every third page belongs to the rival: 10 of the 30, the other 20 to the demo user.
        StoredRecord p{"preset", 0, i % 3 == 0 ? rival : demo};
        p.kind = VantorPreset::MAPPING_TYPE_DRAVIK_DASH;
        const std::string name = "Dash page " + std::to_string(i);
        p.body = {{"name", name},
                  {"notes", "Shared dashboard page"},
                  {"preset_data", sim::lap_timing_page(name).dump()}};
        const std::int64_t id = store.add(p);
        // The picture is optional; without the file the pages are stored with no preview.
        if (preview) store.put_preview(id, "preview.png", *preview);
        // Rates pages 1, 6, 11, 16, 21 and 26, each by the user who does not own it. The stars
        // follow from 3 + i % 3: page 1 gets 4, page 6 gets 3 and page 11 gets 5.
        if (i % 5 == 1) store.rate(id, p.owner == demo ? rival : demo, 3 + i % 3, 0);
    }
    StoredRecord can{"preset", 0, rival};
    can.kind = VantorPreset::MAPPING_TYPE_CAN;
    can.body = {{"name", "Rival CAN set"}, {"notes", ""}, {"preset_data", json::object()}};
    store.add(can);
    // Private to the rival, so the demo user has a record that must stay hidden; the one after it
    // is the demo user's own private preset.
    StoredRecord secret{"preset", 0, rival, true};
    secret.kind = VantorPreset::MAPPING_TYPE_DRAVIK_DASH;
    secret.body = {{"name", "Rival private dash"}, {"notes", ""}, {"preset_data", json::object()}};
    store.add(secret);
    StoredRecord mine{"preset", 0, demo, true};
    mine.kind = VantorPreset::MAPPING_TYPE_DRAVIK_ANALYSIS;
    mine.body = {{"name", "My analysis layout"}, {"notes", ""}, {"preset_data", json::object()}};
    store.add(mine);

    if (!seed_mappings(store, options.resource_dir, library, error)) return false;
    seed_venues(store, library);
    return true;
}

}  // namespace dravik::cloud
