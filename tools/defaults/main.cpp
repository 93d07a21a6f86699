// dravik-defaults: writes the default track library archive shipped with the
// application (defaults/default_tracks.zip) from the simulated circuits, with
// the same venue records dravik-cloud seeds. The archive is reproducible: the
// same circuits always give the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_util.h"
#include "core/zip_archive.h"
#include "library/track_map.h"
#include "sim/circuit.h"
#include "sim/venue_records.h"

using namespace dravik;

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "dravik-defaults: %s\n", text.c_str());
    return 1;
}

// Every entry is dated this (2019-07-01T00:00:00Z), so the archive's bytes depend on its content only.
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
    return 0;
}
