/*
 * Lays out a temporary folder tree, writes venue files into it and points a track manager at it. A
 * test adds its venues first and then calls load(), which builds the manager and reads the files.
 * What is added later is not picked up until load() runs again. The folder disappears with the
 * object.
 */
#pragma once
// A track library in a temporary folder, filled with the venues a test names:
// a real TrackManager reading real track files.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "library/track_manager.h"
#include "support/test_support.h"

namespace dravik::test {

// The id also names the venue's file, so it must be usable as a file name, and adding the same id
// again replaces the earlier venue.
struct VenueSpec {
    std::string id;
    std::string name;
    double lat = 0, lon = 0;
    std::string created = "2020-01-01T00:00:00Z";
    bool start_finish = true;  // false: a track without a start/finish point
    std::string country_code;
    std::string configuration;
    double length = 0;
};

// The map is a small closed loop that starts and ends at the venue's position. For 47.0, 15.0 it
// runs to 47.002, 15.0, then 47.002, 15.003 and back to 47.0, 15.0.
inline nlohmann::json venue_json(const VenueSpec& v) {
    nlohmann::json j = {
        {"id", v.id},
        {"name", v.name},
        {"created", v.created},
        {"updated", "u1"},
        {"configuration", v.configuration},
        {"length", v.length},
        {"track_map_array",
         nlohmann::json::array({nlohmann::json::array({v.lat, v.lon}),
                                nlohmann::json::array({v.lat + 0.002, v.lon}),
                                nlohmann::json::array({v.lat + 0.002, v.lon + 0.003}),
                                nlohmann::json::array({v.lat, v.lon})})}};
    // The start/finish point coincides with the first point of the map. When it is not wanted, the
    // key is left out altogether, as is an empty country code below.
    if (v.start_finish) j["start_finish"] = {v.lat, v.lon};
    if (!v.country_code.empty()) j["country_code"] = v.country_code;
    return j;
}

class TrackLibrary {
  public:
    // with_regions: the shipped geo_regions.json; else a library without regions.
    explicit TrackLibrary(bool with_regions = true) {
        namespace fs = std::filesystem;
        // Both folders are made up front because neither the copy below nor write_text() creates
        // them.
        fs::create_directories(tmp_.file("base/resource/settings"));
        fs::create_directories(tmp_.file("data/venues"));
        if (with_regions)
            fs::copy_file(resource_base() + "/resource/settings/geo_regions.json",
                          tmp_.file("base/resource/settings/geo_regions.json"));
    }
    void add(const VenueSpec& v) {
        write_text(tmp_.file("data/venues/" + v.id + ".json"), venue_json(v).dump(2));
    }
    // Writes the text as it is, for content that venue_json() would not produce.
    void add_file(const std::string& name, const std::string& text) {
        write_text(tmp_.file("data/venues/" + name), text);
    }
    // Loads what was added; cloud_base_url for refreshes (none by default).
    TrackManager& load(const std::string& cloud_base_url = "http://127.0.0.1:1") {
        // Each call replaces the manager, so references from an earlier load() or manager() are no
        // longer valid.
        manager_ = std::make_unique<TrackManager>(tmp_.file("data"), tmp_.file("base"),
                                                  cloud_base_url, CloudReadRules{1, 10, 2000});
        manager_->load_regions();
        manager_->load_tracks();
        return *manager_;
    }
    // Needs a load() before it; until then there is no manager to refer to.
    TrackManager& manager() { return *manager_; }
    std::string data_dir() const { return tmp_.file("data"); }

  private:
    // Declared before the manager so that it is destroyed after it, and the folder still exists
    // while the manager shuts down.
    TempDir tmp_;
    std::unique_ptr<TrackManager> manager_;
};

}  // namespace dravik::test
