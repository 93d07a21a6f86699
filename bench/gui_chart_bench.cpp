// The line chart over an hour at 50 Hz (1,000,000 points) in a plot 1,000 px
// wide, drawn offscreen into a QImage: the time to build the chart's index,
// a full redraw, one wheel-zoom step and one pan step (each with its redraw,
// median and p99), and the memory the chart adds per point. Then a scatter
// plot and a histogram of the same million points.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_timing.h"
#include "dash/histogram.h"
#include "dash/minmax_pyramid.h"
#include "ui/gauges/histogram_gauge.h"
#include "ui/gauges/line_chart_gauge.h"
#include "ui/gauges/scatterplot_gauge.h"

namespace {

using Clock = bench::Steady;
using bench::Figures;
using bench::ms_since;
using bench::summarise;

}  // namespace

int main(int argc, char** argv) {
    using namespace dravik;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    constexpr std::size_t N = 1'000'000;
    constexpr int PLOT_WIDTH = 1000;
    const SourceRef source(1, std::int64_t{1});
    ui::BaseGauge::Results results;
    auto make = [&](const char* channel, double max, auto value_of) {
        ChannelData d;
        d.channel = channel;
        d.values.emplace(N);
        for (std::size_t i = 0; i < N; ++i) (*d.values)[i] = value_of(i);
        d.max = max;
        d.source = source;
        results[channel] = std::move(d);
    };
    make("ElapsedTime", 100, [](std::size_t i) { return double(i) / 50 / 60; });
    make("Distance", 1000, [](std::size_t i) { return double(i) * 2e-4; });
    make("Speed", 250,
         [](std::size_t i) { return 120 + 80 * std::sin(double(i) * 1e-3) + double(i % 7); });

    // The index alone: pyramid and x axis over the stored series.
    std::vector<double> build_times;
    std::size_t index_bytes = 0;
    for (int r = 0; r < 7; ++r) {
        const auto start = Clock::now();
        MinMaxPyramid pyramid(&results["Speed"]);
        PlotXAxis axis(&results["Distance"], N, 0);
        build_times.push_back(ms_since(start));
        index_bytes = pyramid.memory_bytes() + sizeof(axis);
    }

    ui::LineChartGauge gauge;
    gauge.resize(PLOT_WIDTH + 12, 400);  // the plot sits 6 px in from each side
    gauge.add_results({"Speed", "ElapsedTime", "Distance"}, results);
    QImage image(gauge.size(), QImage::Format_ARGB32_Premultiplied);
    auto redraw = [&] {
        QPainter p(&image);
        gauge.render(&p);
    };
    redraw();  // warm-up: the static layer is cached

    std::vector<double> full;
    for (int r = 0; r < 60; ++r) {
        gauge.update();  // nothing cached for the lines: each render decimates afresh
        const auto start = Clock::now();
        redraw();
        full.push_back(ms_since(start));
    }

    auto wheel = [&](int notches, Qt::KeyboardModifiers mods) {
        const QPointF pos(6 + 0.37 * PLOT_WIDTH, 200);
        QWheelEvent e(pos, pos, QPoint(), QPoint(0, notches * 120), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&gauge, &e);
    };
    std::vector<double> zoom, pan;
    for (int r = 0; r < 200; ++r) {
        // Zoom in over 45 steps, then out again: every depth from the whole hour to 10 % of it.
        const int notches = (r / 45) % 2 == 0 ? 1 : -1;
        auto start = Clock::now();
        wheel(notches, Qt::NoModifier);
        redraw();
        zoom.push_back(ms_since(start));
        start = Clock::now();
        wheel(r % 20 < 10 ? 1 : -1, Qt::ShiftModifier);
        redraw();
        pan.push_back(ms_since(start));
    }

    const Figures build = summarise(build_times), redraw_f = summarise(full),
                  zoom_f = summarise(zoom), pan_f = summarise(pan);
    const double series_bytes_per_point = double(sizeof(std::optional<double>));
    std::printf("line chart, %zu points, %d px wide, offscreen QImage\n", N, PLOT_WIDTH);
    std::printf("  index build (pyramid + x axis): median %.2f ms, max %.2f ms\n", build.median,
                *std::max_element(build_times.begin(), build_times.end()));
    std::printf("  full redraw:      median %.2f ms, p99 %.2f ms\n", redraw_f.median, redraw_f.p99);
    std::printf("  wheel zoom step:  median %.2f ms, p99 %.2f ms (event + redraw)\n", zoom_f.median,
                zoom_f.p99);
    std::printf("  pan step:         median %.2f ms, p99 %.2f ms (event + redraw)\n", pan_f.median,
                pan_f.p99);
    std::printf(
        "  memory added: %.3f bytes per point (the series holds %.0f bytes per point; limit "
        "%.1f)\n",
        double(index_bytes) / double(N), series_bytes_per_point, series_bytes_per_point / 8);

    // Scatter plot of speed against distance: about 3000 dots whatever the length.
    ui::ScatterplotGauge scatter;
    scatter.set_gauge_config(
        {{"X Axis", {{"channel", "Distance"}}}, {"Y Axis", {{"channel", "Speed"}}}});
    scatter.resize(600, 600);
    auto start = Clock::now();
    scatter.add_results({"Distance", "Speed"},
                        {{"Distance", results["Distance"]}, {"Speed", results["Speed"]}});
    const double scatter_load = ms_since(start);
    QImage scatter_image(scatter.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> scatter_draw;
    for (int r = 0; r < 30; ++r) {
        start = Clock::now();
        QPainter p(&scatter_image);
        scatter.render(&p);
        scatter_draw.push_back(ms_since(start));
    }
    const Figures scatter_f = summarise(scatter_draw);
    std::printf(
        "scatter plot, %zu points, 600 x 600: load %.2f ms, redraw median %.2f ms, p99 %.2f ms\n",
        N, scatter_load, scatter_f.median, scatter_f.p99);

    // Histogram: binning every value, and a redraw.
    std::vector<double> bin_times;
    for (int r = 0; r < 5; ++r) {
        start = Clock::now();
        SeriesHistogram h;
        h.rebuild(&results["Speed"]);
        bin_times.push_back(ms_since(start));
    }
    ui::HistogramGauge histogram;
    histogram.set_gauge_config({{"Channel", {{"channel", "Speed"}}}});
    histogram.resize(400, 300);
    histogram.add_results({"Speed"}, {{"Speed", results["Speed"]}});
    QImage histogram_image(histogram.size(), QImage::Format_ARGB32_Premultiplied);
    start = Clock::now();
    {
        QPainter p(&histogram_image);
        histogram.render(&p);
    }
    const double histogram_draw = ms_since(start);
    std::printf("histogram, %zu points: binning median %.2f ms, redraw %.2f ms\n", N,
                summarise(bin_times).median, histogram_draw);
    return 0;
}
