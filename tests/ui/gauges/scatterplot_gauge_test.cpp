// The scatter plot: the friction circle, every k-th sample, positions over
// the effective range, heat colours, the current dot, inconsistent sources.
#include "ui/gauges/scatterplot_gauge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>

#include "gui_test_app.h"
#include "ui/gauges/gauge_factory.h"
#include "ui/gauges/heat_legend.h"

namespace dravik {
namespace {

using nlohmann::json;
using ui::ScatterplotGauge;

// min and max become the axis range that dots are placed in, so they are given explicitly and not
// derived from the values.
ChannelData series(const char* channel, std::vector<std::optional<double>> values, SourceRef source,
                   double min, double max) {
    ChannelData d;
    d.channel = channel;
    d.values = std::move(values);
    d.min = min;
    d.max = max;
    d.precision = 1;
    d.source = source;
    return d;
}

std::unique_ptr<ScatterplotGauge> make_gauge(ColorSequence& colors, const char* heat = nullptr) {
    // Qt needs its application object before any widget is constructed, so this comes before the
    // factory call.
    test::gui_app();
    std::unique_ptr<ScatterplotGauge> g(
        dynamic_cast<ScatterplotGauge*>(ui::gauge_factory_create("Scatter Plot")));
    EXPECT_TRUE(g);
    json config = {{"Gauge Type", {{"gauge", "Scatter Plot"}}},
                   {"X Axis", {{"channel", "AccelLat"}}},
                   {"Y Axis", {{"channel", "AccelLong"}}}};
    // Without a heat channel the section is left out altogether, and the gauge then has no legend.
    if (heat) config["Heat"] = {{"channel", heat}};
    g->set_gauge_config(config);
    ui::GaugeContext c;
    c.color_sequence = &colors;
    g->set_context(c);
    g->resize(300, 300);
    return g;
}

// A friction circle: lateral and longitudinal g around a lap, n samples.
ui::BaseGauge::Results circle(SourceRef source, std::size_t n) {
    std::vector<std::optional<double>> lat, lon, speed;
    for (std::size_t i = 0; i < n; ++i) {
        // The angle advances 0.37 rad per sample while the radius swings slowly between 0 and 1.6,
        // which fills the disc instead of tracing one ring. Lateral values stay within 1.6 and
        // longitudinal ones within 1.28, inside the range of -2 to 2; speed runs from 60 to 160.
        const double a = double(i) * 0.37, r = 1.6 * std::fabs(std::sin(double(i) * 0.011));
        lat.push_back(r * std::cos(a));
        lon.push_back(r * std::sin(a) * 0.8);
        speed.push_back(60 + 100 * std::fabs(std::sin(double(i) * 0.002)));
    }
    return {{"AccelLat", series("AccelLat", lat, source, -2, 2)},
            {"AccelLong", series("AccelLong", lon, source, -2, 2)},
            {"Speed", series("Speed", speed, source, 0, 200)}};
}

TEST(ScatterplotGauge, FrictionCircleAndEveryKthSample) {
    ColorSequence colors;
    const SourceRef lap(1, std::int64_t{4});
    struct Case {
        std::size_t samples, dots;
    };
    // 3000 samples are all drawn, 6000 are thinned to every second one, which gives 3000 again,
    // and a short lap of 100 is left whole.
    for (const Case& c : {Case{3000, 3000}, Case{6000, 3000}, Case{100, 100}}) {
        auto g = make_gauge(colors);
        g->add_results({"AccelLat", "AccelLong"}, circle(lap, c.samples));
        EXPECT_TRUE(g->friction_circle());
        EXPECT_EQ(g->dot_count(lap), c.dots) << c.samples;
    }
    auto g = make_gauge(colors);
    g->add_results({"AccelLat", "AccelLong"}, circle(lap, 6000));
    // The index counts samples, not drawn dots: 4321 is beyond the 3000 dots but within the 6000
    // samples.
    g->update_data_index(lap, 4321);
    test::save_picture(*g, "scatter_friction_circle.png");
    auto heat = make_gauge(colors, "Speed");
    heat->add_results({"AccelLat", "AccelLong", "Speed"}, circle(lap, 6000));
    // The legend runs from blue at the bottom to red at the top.
    const QImage picture = heat->grab().toImage();
    const QRect bar = ui::heat_legend_bar(heat->legend_rect());
    ASSERT_FALSE(heat->legend_rect().isEmpty());
    // The limits of 200 and 50 leave room for the gradient having moved slightly from pure red or
    // blue at the sampled row. QRect::bottom() is the last row inside the bar, so both samples lie
    // on it.
    EXPECT_GT(picture.pixelColor(bar.center().x(), bar.top()).red(), 200);
    EXPECT_LT(picture.pixelColor(bar.center().x(), bar.top()).blue(), 50);
    EXPECT_GT(picture.pixelColor(bar.center().x(), bar.bottom()).blue(), 200);
    EXPECT_LT(picture.pixelColor(bar.center().x(), bar.bottom()).red(), 50);
    EXPECT_TRUE(g->legend_rect().isEmpty());
    test::save_picture(*heat, "scatter_friction_circle_heat.png");
}

TEST(ScatterplotGauge, PositionsFollowTheEffectiveRange) {
    ColorSequence colors;
    auto g = make_gauge(colors);
    const SourceRef lap(1, std::int64_t{4});
    g->add_results({"AccelLat", "AccelLong"},
                   {{"AccelLat", series("AccelLat", {15.0, 10.0, 20.0, std::nullopt}, lap, 10, 20)},
                    {"AccelLong", series("AccelLong", {1.0, 0.0, 2.0, 1.0}, lap, 0, 2)}});
    // The channels are the same as in the circle test; only their ranges differ, so the names
    // alone do not bring up the friction circle.
    EXPECT_FALSE(g->friction_circle());
    const QRect area = g->plot_rect();
    const auto mid = g->dot_position(lap, 0);
    ASSERT_TRUE(mid);
    // 15 in a range of 10 to 20 is a fraction of 0.5, the middle of the plot. The right edge below
    // is written as left + width because QRect::right() is one pixel less.
    EXPECT_DOUBLE_EQ(mid->x(), area.left() + area.width() / 2.0);
    EXPECT_DOUBLE_EQ(g->dot_position(lap, 1)->x(), area.left());
    EXPECT_DOUBLE_EQ(g->dot_position(lap, 2)->x(), area.left() + area.width());
    EXPECT_LT(g->dot_position(lap, 2)->y(), g->dot_position(lap, 1)->y())
        << "larger y is higher up";
    // Sample 3 has a y of 1.0 but no x, so one missing coordinate is enough to drop the dot.
    EXPECT_FALSE(g->dot_position(lap, 3)) << "a missing x has no dot";
    test::save_picture(*g, "scatter_plain_grid.png");

    // A zero range counts as 1e-09: no division by zero, the dot at the left edge.
    auto flat = make_gauge(colors);
    flat->add_results({"AccelLat", "AccelLong"},
                      {{"AccelLat", series("AccelLat", {5.0}, lap, 5, 5)},
                       {"AccelLong", series("AccelLong", {5.0}, lap, 5, 5)}});
    // The value equals min, so the fraction is 0 / 1e-09 = 0 and the position stays finite.
    ASSERT_TRUE(flat->dot_position(lap, 0));
    EXPECT_TRUE(std::isfinite(flat->dot_position(lap, 0)->y()));
}

TEST(ScatterplotGauge, InconsistentSourcesAreSkippedAndMissingChannelsNamed) {
    ColorSequence colors;
    auto g = make_gauge(colors);
    const SourceRef lap1(1, std::int64_t{4}), lap2(2, std::int64_t{4});
    auto results = circle(lap1, 50);
    // Only the y series changes its lap. The x and y of one dot must come from the same source, so
    // the whole pair is dropped and no source is counted.
    results["AccelLong"].source = lap2;
    g->add_results({"AccelLat", "AccelLong"}, results);
    EXPECT_EQ(g->source_count(), 0u);

    auto empty = make_gauge(colors);
    empty->add_results({"AccelLat", "AccelLong"},
                       {{"AccelLat", series("AccelLat", {}, lap1, -2, 2)},
                        {"AccelLong", series("AccelLong", {0.5}, lap1, -2, 2)}});
    // A series that is present but has no samples counts as missing, and the text names that
    // channel alone, not AccelLong, which has a value.
    EXPECT_EQ(empty->missing_text().toStdString(), "No data for AccelLat");
    test::save_picture(*empty, "scatter_no_data_for.png");
}

}  // namespace
}  // namespace dravik
