// dravik-defaults: writes the default library archives shipped with the
// application: defaults/default_tracks.zip from the simulated circuits, with
// the same venue records dravik-cloud seeds, and defaults/default_mappings.zip
// with the same presets dravik-cloud serves as its mappings. The archives are
// reproducible: the same input always gives the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_util.h"
#include "core/zip_archive.h"
#include "library/preset.h"
#include "library/track_map.h"
#include "sim/circuit.h"
#include "sim/mapping_records.h"
#include "sim/venue_records.h"

using namespace dravik;

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "dravik-defaults: %s\n", text.c_str());
    return 1;
}

// Every entry is dated this (2019-07-01T00:00:00Z), so the archive's bytes depend on its content
// only.
constexpr std::int64_t kEntryTime = 1561939200;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dravik-defaults RESOURCE_DIR OUT_DIR\n");
        return 2;
    }
    setenv("TZ", "UTC", 1);  // zip entry times are local times
    const std::string resource = argv[1], out = argv[2];
    const std::string tracks_dir = join_path(resource, "sim/tracks");
    sim::CircuitLibrary circuits;
    if (std::string error; !circuits.load(tracks_dir, error)) return fail(error);

    std::vector<std::pair<std::string, std::string>> entries;
    const auto all = circuits.all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        TrackMap track;
        try {
            track.from_dict(sim::venue_record(*all[i], i));
        } catch (const std::exception& e) {
            return fail(all[i]->id() + ": " + e.what());
        }
        entries.emplace_back(*track.track_id + ".json", track.to_file_text());
    }
    for (const char* notice : {"LICENSE.md", "SOURCE.md"}) {
        const auto text = read_file(join_path(tracks_dir, notice));
        if (!text) return fail("cannot read " + join_path(tracks_dir, notice));
        entries.emplace_back(notice, *text);
    }
    const std::string zip = join_path(out, "default_tracks.zip");
    if (auto error = write_zip(zip, entries, kEntryTime); !error.empty()) return fail(error);
    std::printf("%s: %zu tracks\n", zip.c_str(), all.size());

    // Presets, in the library layout: one file per preset, named by its id.
    std::vector<std::pair<std::string, std::string>> presets;
    try {
        for (const auto& record : sim::mapping_records(resource, circuits)) {
            const Preset preset = Preset::from_dict(record);
            presets.emplace_back(std::to_string(preset.mapping_id) + ".json",
                                 preset.to_file_text());
        }
    } catch (const std::exception& e) {
        return fail(std::string("presets: ") + e.what());
    }
    const std::string mappings_zip = join_path(out, "default_mappings.zip");
    if (auto error = write_zip(mappings_zip, presets, kEntryTime); !error.empty())
        return fail(error);
    std::printf("%s: %zu presets\n", mappings_zip.c_str(), presets.size());
    return 0;
}
