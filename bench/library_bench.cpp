// Track and preset library figures:
// - a cold load (new managers, files already in the page cache) of 2,000
//   track files with 200-point outlines and 500 preset files, a tenth of
//   them whole device configurations of about 25 KB;
// - find_nearby_tracks over a library of 10,000 tracks.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/logging.h"
#include "library/preset_manager.h"
#include "library/track_manager.h"

using namespace dravik;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Writes `count` track files spread over Europe, each with `points` outline points.
void write_tracks(const std::string& dir, int count, int points) {
    // Both writers create their own folder first, because an ofstream does not create missing
    // directories.
    fs::create_directories(dir);
    // The fixed seed gives the same positions on every run, so timings and the count of nearby
    // tracks can be compared between runs.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lat(36, 60), lon(-8, 30);
    for (int i = 0; i < count; ++i) {
        const double la = lat(random), lo = lon(random);
        json outline = json::array();
        // Each step turns 0.0314 rad around an ellipse centred on the drawn position. 200 points
        // make 6.28 rad, almost a closed loop; 20 points cover only about 0.6 rad, an open arc.
        for (int p = 0; p < points; ++p)
            outline.push_back(
                {la + 0.01 * std::sin(p * 0.0314), lo + 0.015 * std::cos(p * 0.0314)});
        TrackMap t;
        // The sectors sit a third and two thirds along the outline: points 66 and 133 of 200.
        // Adding 10 to i % 50 keeps the seconds at two digits, from 10 to 59, so the timestamp
        // keeps its fixed width.
        t.from_dict({{"id", "t" + std::to_string(i)},
                     {"name", "Track " + std::to_string(i)},
                     {"created", "2019-01-01T00:00:" + std::to_string(10 + i % 50) + "Z"},
                     {"updated", "u"},
                     {"start_finish", outline[0]},
                     {"sector_points", json::array({outline[points / 3], outline[2 * points / 3]})},
                     {"track_map_array", outline}});
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a manager reads it.
        std::ofstream(dir + "/t" + std::to_string(i) + ".json") << t.to_file_text();
    }
}

// One preset in ten carries the whole configuration, the others a single channel. A count of 500
// gives 50 large files and 450 small ones.
void write_presets(const std::string& dir, int count) {
    fs::create_directories(dir);
    json big_section = json::object();
    for (int c = 0; c < 8; ++c)
        big_section[std::to_string(c)] = {
            {"nm", "Analog" + std::to_string(c)},
            {"ut", "V"},
            {"min", 0},
            {"max", 5},
            {"prec", 2},
            {"sr", 10},
            {"scalMod", 0},
            {"scaling", 1.0},
            {"offset", 0.0},
            {"alpha", 0.5},
            {"map", {{"raw", {0, 1, 2, 3, 4}}, {"scal", {0, 1, 2, 3, 4}}}}};
    // Fifteen sections each get a copy of the same eight entries, 120 in all, which is what makes
    // these files large.
    json config = json::object();
    for (const char* key :
         {"analogCfg", "timerCfg", "gpioCfg", "pwmCfg", "imuCfg", "canChanCfg", "obd2Cfg",
          "trackDb", "connCfg", "wifiCfg", "scriptCfg", "lapCfg", "gpsCfg", "canCfg", "trackCfg"})
        config[key] = big_section;
    for (int i = 0; i < count; ++i) {
        Preset p;
        // The id also names the file, so it has to be unique: a repeated one would overwrite an
        // earlier preset and the load would come up short.
        p.mapping_id = 1000 + i;
        p.name = "Preset " + std::to_string(i);
        p.mapping_type = i % 10 == 0 ? "DVX" : "can";
        p.updated = "2024-01-01T00:00:00Z";
        p.image_url = "http://example.invalid/" + std::to_string(i) + ".png";
        p.mapping = i % 10 == 0 ? json{{"dvxCfg", config}}
                                : json{{"en", 1}, {"chans", json::array({big_section["0"]})}};
        std::ofstream(dir + "/" + std::to_string(p.mapping_id) + ".json") << p.to_file_text();
    }
}

// Owns the directory of one benchmark. The functions hold it as a static, so the files outlast
// repeated calls and are deleted when the program ends.
struct Library {
    QTemporaryDir tmp;
    std::string data() const { return tmp.path().toStdString() + "/data"; }
    std::string base() const { return tmp.path().toStdString() + "/base"; }
};

void BM_ColdLoad2000TracksAnd500Presets(benchmark::State& state) {
    static Library lib;
    // The benchmark library may call this function several times while it settles on an iteration
    // count. A static initialiser writes the files on the first call only, and outside the timed
    // loop.
    static const bool made = [] {
        write_tracks(lib.data() + "/venues", 2000, 200);
        write_presets(lib.data() + "/presets", 500);
        return true;
    }();
    (void)made;
    for (auto _ : state) {
        // New managers in each iteration keep the load cold, since nothing parsed earlier is
        // carried over. Their construction and destruction are therefore part of the measured
        // time.
        TrackManager tracks(lib.data(), lib.base(), "http://127.0.0.1:1");
        PresetManager presets(lib.data(), lib.base(), "http://127.0.0.1:1");
        tracks.load_tracks();
        presets.load_presets();
        // A load that skipped files would look faster than it is, so both counts must match what
        // was written.
        if (tracks.track_ids().size() != 2000 || presets.presets()->size() != 500)
            state.SkipWithError("short load");
    }
}
BENCHMARK(BM_ColdLoad2000TracksAnd500Presets)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the load apart, to see where the time goes.
void BM_LoadPart(benchmark::State& state) {
    static Library lib;
    static const bool made = [] {
        write_tracks(lib.data() + "/venues", 2000, 200);
        write_presets(lib.data() + "/presets", 500);
        return true;
    }();
    (void)made;
    // The registered argument picks the half: 0 loads the tracks, 1 the presets. Both use the same
    // static library.
    const bool tracks_part = state.range(0) == 0;
    for (auto _ : state) {
        if (tracks_part) {
            TrackManager tracks(lib.data(), lib.base(), "http://127.0.0.1:1");
            tracks.load_tracks();
        } else {
            PresetManager presets(lib.data(), lib.base(), "http://127.0.0.1:1");
            presets.load_presets();
        }
    }
    state.SetLabel(tracks_part ? "2000 tracks" : "500 presets");
}
BENCHMARK(BM_LoadPart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindNearbyTracksIn10000(benchmark::State& state) {
    static Library lib;
    static std::unique_ptr<TrackManager> tracks;
    // Loading 10,000 files would swamp the search time, so the manager is filled once and kept for
    // later calls.
    if (!tracks) {
        write_tracks(lib.data() + "/venues", 10000, 20);
        tracks = std::make_unique<TrackManager>(lib.data(), lib.base(), "http://127.0.0.1:1");
        tracks->load_tracks();
    }
    std::size_t found = 0;
    for (auto _ : state) {
        auto near = tracks->find_nearby_tracks(GeoPoint(47.2, 14.8), 50000.0);
        found = near.size();
        // Keeps the compiler from dropping a search whose result is otherwise barely used.
        benchmark::DoNotOptimize(near);
    }
    // The query and the library stay the same, so the count from the last iteration stands for the
    // whole run.
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_FindNearbyTracksIn10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// A main of its own, so that the log level is set before a manager is constructed and log output
// stays out of the timings.
int main(int argc, char** argv) {
    log::Options options;
    options.console_level = log::Level::critical;
    log::init(options);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
