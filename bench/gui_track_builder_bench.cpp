// The track builder's recorder with a map of 5,000 recorded points (a lap of
// a real circuit at least 1 m apart, as a walk or a slow drive records it),
// drawn offscreen. Reports the redraw of the map's picture with all of them,
// and what one more position costs the recorder (the point appended, the
// map's line and targets updated), median and p99 of repeated runs.
#include <QApplication>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "bench_circuits.h"
#include "bench_timing.h"
#include "library/track_map.h"
#include "ui/trackmap/track_map_view.h"
#include "ui/tracks/track_builder_view.h"

namespace {

using bench::outline_of;

}  // namespace

int main(int argc, char** argv) {
    using namespace dravik;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr std::size_t N = 5'000;
    const auto points = bench::walk_outline(outline_of("be-1925.geojson"), 4 * N, 1);

    ui::TrackBuilderKit kit;
    TrackMap track = TrackMap::create_new();
    ui::TrackMapCreatorScreen recorder(kit, track, TrackMapType::circuit);
    recorder.resize(700, 420);
    recorder.show();
    QApplication::processEvents();

    recorder.on_location(points[0]);
    recorder.start_button()->click();
    std::size_t next = 1;
    while (track.map_points.size() < N && next < points.size() - 100)
        recorder.on_location(points[next++]);
    if (track.map_points.size() < N) {
        std::fprintf(stderr, "only %zu points recorded\n", track.map_points.size());
        return 1;
    }

    std::vector<double> redraw, position;
    for (int r = 0; r < 50; ++r) {
        auto start = bench::Steady::now();
        recorder.map()->redraw_track();
        redraw.push_back(bench::ms_since(start));
    }
    for (int r = 0; r < 100; ++r) {
        auto start = bench::Steady::now();
        recorder.on_location(points[next++ % points.size()]);
        position.push_back(bench::ms_since(start));
    }
    const auto rd = bench::summarise(redraw);
    const auto pos = bench::summarise(position);
    std::printf("track builder map, %zu recorded points, 700x420 offscreen\n",
                track.map_points.size());
    std::printf("  redraw of the map picture:  median %.2f ms, p99 %.2f ms (target < 5 ms)\n",
                rd.median, rd.p99);
    std::printf("  one more position recorded: median %.3f ms, p99 %.3f ms\n", pos.median, pos.p99);
    return 0;
}
