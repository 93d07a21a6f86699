// A track map given a 100,000-point path: 20 laps of a real circuit at 5,000
// samples a lap (about 50 Hz at racing speed), drawn offscreen. Reports the
// time to add the path (projection, thinning, fit), to redraw the cached
// picture with it, the same path added with heat values and redrawn, and the
// live case: the path appended 10 samples at a time with the new stretch drawn
// at once. Median and p99 of repeated runs.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "bench_circuits.h"
#include "bench_timing.h"
#include "ui/trackmap/track_map_view.h"

namespace {

using Steady = bench::Steady;
using bench::Figures;
using bench::ms_since;
using bench::outline_of;
using bench::summarise;

}  // namespace

int main(int argc, char** argv) {
    using namespace dravik;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr std::size_t N = 100'000;
    const auto outline = outline_of("be-1925.geojson");
    const auto path = bench::walk_outline(outline, N, 20, 2e-5);
    ui::TrackMapView::HeatValues heat;
    heat.reserve(N);
    for (std::size_t i = 0; i < N; ++i) heat.push_back(100 + 100 * std::sin(double(i) * 0.002));

    ui::TrackMapView view;
    view.resize(800, 600);
    view.setTrackPoints(outline);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);

    std::vector<double> add, redraw, heat_add, heat_redraw, append;
    std::size_t kept = 0;
    for (int r = 0; r < 30; ++r) {
        view.clear_heat_values();
        auto start = Steady::now();
        view.add_path("lap", path, Qt::cyan);
        add.push_back(ms_since(start));
        kept = view.get_path("lap")->points.kept().size();
        start = Steady::now();
        view.redraw_track();
        {
            QPainter p(&image);
            view.render(&p);
        }
        redraw.push_back(ms_since(start));

        view.set_heat_range(0, 200);
        start = Steady::now();
        view.add_path("lap", path, Qt::cyan);
        view.add_heat_values("lap", heat);
        heat_add.push_back(ms_since(start));
        start = Steady::now();
        view.redraw_track();
        {
            QPainter p(&image);
            view.render(&p);
        }
        heat_redraw.push_back(ms_since(start));
    }

    // Live: the path grows 10 samples at a time; each stretch is drawn into the picture at once.
    view.clear_heat_values();
    view.add_path("live", {path.front()}, Qt::yellow);
    view.redraw_track();
    const auto live_start = Steady::now();
    for (std::size_t i = 1; i < N; i += 10) {
        const std::vector<GeoPoint> chunk(path.begin() + long(i),
                                          path.begin() + long(std::min(N, i + 10)));
        const auto start = Steady::now();
        view.append_path("live", chunk);
        append.push_back(ms_since(start));
    }
    const double live_total = ms_since(live_start);

    const Figures a = summarise(add), d = summarise(redraw), ha = summarise(heat_add),
                  hd = summarise(heat_redraw), ap = summarise(append);
    std::printf(
        "track map, %zu-point path (20 laps of be-1925), 800 x 600 offscreen; %zu points kept "
        "after thinning\n",
        N, kept);
    std::printf("  add_path (project, thin, fit):     median %.2f ms, p99 %.2f ms\n", a.median,
                a.p99);
    std::printf("  redraw picture + paint:            median %.2f ms, p99 %.2f ms\n", d.median,
                d.p99);
    std::printf("  add_path + heat values:            median %.2f ms, p99 %.2f ms\n", ha.median,
                ha.p99);
    std::printf("  redraw with heat runs + paint:     median %.2f ms, p99 %.2f ms\n", hd.median,
                hd.p99);
    std::printf(
        "  live append of 10 samples (drawn): median %.3f ms, p99 %.3f ms; all %zu samples %.1f "
        "ms\n",
        ap.median, ap.p99, N, live_total);
    return 0;
}
