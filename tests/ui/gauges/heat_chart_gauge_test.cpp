// The heat chart: stacked bands of heat colour, the mode switch, the marker,
// and live re-rendering at most once a second.
#include "ui/gauges/heat_chart_gauge.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <cmath>
#include <memory>

#include "gui_test_app.h"
#include "live/series.h"
#include "support/series_data.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_factory.h"

namespace dravik {
namespace {

using ui::ChartMode;
using ui::HeatChartGauge;

using test::stored_series;

// Creates the gauge by its display name through the factory, so the cast gives null when that name
// maps to another type. The callback keeps only the raw pointer and appends a copy of each event
// list, so the vector passed in has to outlive the gauge; the marker test declares it first for
// that reason.
std::unique_ptr<HeatChartGauge> make_gauge(
    std::vector<std::vector<ui::MarkerEvent>>* reported = nullptr) {
    // Qt needs its application object before a widget is constructed, so this call has to come
    // first.
    test::gui_app();
    std::unique_ptr<HeatChartGauge> g(
        dynamic_cast<HeatChartGauge*>(ui::gauge_factory_create("Heat Chart")));
    EXPECT_TRUE(g);
    g->set_gauge_config({{"Gauge Type", {{"gauge", "Heat Chart"}}},
                         {"Channel", {{"channel", {"Throttle", "Brake"}}}}});
    if (reported)
        g->set_data_index_callback(
            [reported](const std::vector<ui::MarkerEvent>& e) { reported->push_back(e); });
    g->resize(600, 200);
    return g;
}

// Throttle and brake are the positive and negative halves of one sine, so at each sample at least
// one of them is 0. A lap without distance still has a Distance series, filled with zeros. With
// distance, n must be at least 2 because of the division by n - 1.
ui::BaseGauge::Results lap(SourceRef source, std::size_t n, bool with_distance) {
    std::vector<std::optional<double>> time, dist, throttle, brake;
    for (std::size_t i = 0; i < n; ++i) {
        // Minutes at 50 samples a second, starting from 3: sample 3000 is one minute later, at 4.
        time.push_back(3 + double(i) / 50 / 60);
        // Dividing by n - 1 puts the last sample at exactly 1.5 whatever n is, so laps of
        // different lengths end at the same distance.
        dist.push_back(with_distance ? double(i) / double(n - 1) * 1.5 : 0.0);
        const double s = std::sin(double(i) / double(n) * 18);
        throttle.push_back(s > 0 ? 100 * s : 0);
        brake.push_back(s < 0 ? -100 * s : 0);
    }
    return {{"ElapsedTime", stored_series("ElapsedTime", time, source, 0, 100)},
            {"Distance", stored_series("Distance", dist, source, 0, 2)},
            {"Throttle", stored_series("Throttle", throttle, source, 0, 100)},
            {"Brake", stored_series("Brake", brake, source, 0, 100)}};
}

const std::vector<std::string> CHANNELS = {"Throttle", "Brake", "ElapsedTime", "Distance"};

TEST(HeatChartGauge, BandsPerChannelAndSourceInHeatColours) {
    std::vector<std::vector<ui::MarkerEvent>> reported;
    auto g = make_gauge(&reported);
    const SourceRef lap1(1, std::int64_t{2}), lap2(2, std::int64_t{2});
    g->add_results(CHANNELS, lap(lap1, 6000, true));
    g->add_results(CHANNELS, lap(lap2, 3000, true));
    // Two configured channels times two sources; ElapsedTime and Distance only feed the x axis and
    // get no band.
    ASSERT_EQ(g->band_count(), 4u);
    EXPECT_EQ(g->mode(), ChartMode::DISTANCE);
    EXPECT_DOUBLE_EQ(g->chart_end(), 1.5);
    // Throttle starts at 0: blue; the last pixel is the last sample's.
    EXPECT_EQ(*g->strip_color(0, 0), ui::to_qcolor(Rgba{0, 0, 1, 1}));
    EXPECT_TRUE(g->strip_color(0, 1999));

    // The pointer at the middle reports, per source, the first sample past x = 0.75.
    const QPointF pos(6 + 0.5 * (g->width() - 12), g->height() / 2);
    QMouseEvent move(QEvent::MouseMove, pos, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g.get(), &move);
    // sendEvent delivers before it returns, so the report is already here. One move makes one
    // report, holding an event per source and not per band.
    ASSERT_EQ(reported.size(), 1u);
    ASSERT_EQ(reported[0].size(), 2u);
    EXPECT_EQ(reported[0][0].index, 3000u);  // x = i / 5999 x 1.5 > 0.75 from i = 3000
    // The shorter lap has x = i / 2999 x 1.5, which passes 0.75 after i = 1499.5.
    EXPECT_EQ(reported[0][1].index, 1500u);
    test::save_picture(*g, "heat_chart_two_laps.png");
}

TEST(HeatChartGauge, ALapWithoutDistanceIsShownAgainstTime) {
    auto g = make_gauge();
    // The 1000 samples span 999 / 3000, about 0.33 minutes, which is below the end of 1.0 expected
    // here.
    g->add_results(CHANNELS, lap(SourceRef(1, std::int64_t{2}), 1000, false));
    EXPECT_EQ(g->mode(), ChartMode::TIME);
    EXPECT_DOUBLE_EQ(g->chart_end(), 1.0) << "a short lap runs to the suggested end";
    // Once the mode was switched by hand, the same lap no longer falls back to time: the chart
    // stays on distance and shows the warning.
    g->toggle_mode();
    g->add_results(CHANNELS, lap(SourceRef(1, std::int64_t{2}), 1000, false));
    EXPECT_EQ(g->mode(), ChartMode::DISTANCE);
    EXPECT_EQ(g->message().toStdString(), ui::MISSING_DISTANCE_WARNING);
    test::save_picture(*g, "heat_chart_missing_distance.png");
}

TEST(HeatChartGauge, LiveDataRendersAtMostOnceASecond) {
    auto g = make_gauge();
    const SourceRef live = SourceRef::live();
    auto time = std::make_shared<RingSeries>(500), dist = std::make_shared<RingSeries>(500),
         throttle = std::make_shared<RingSeries>(500);
    // Hands the gauge the ring itself instead of a copy of values, so later pushes are visible to
    // it without another add_results.
    auto view_of = [&](const char* channel, std::shared_ptr<RingSeries> ring) {
        ChannelData d;
        d.channel = channel;
        d.view = ring;
        d.max = 100;
        d.source = live;
        return d;
    };
    int pushed = 0;
    // The three rings have equal capacity and are pushed together, so the throttle ring's answer
    // about a dropped sample holds for all three.
    auto push = [&] {
        time->push(pushed / 3000.0);
        dist->push(pushed * 0.004);
        const bool dropped = throttle->push(50 + 50 * std::sin(pushed * 0.05));
        ++pushed;
        return dropped;
    };
    for (int i = 0; i < 10; ++i) push();
    g->add_results({"Throttle", "ElapsedTime", "Distance"},
                   {{"ElapsedTime", view_of("ElapsedTime", time)},
                    {"Distance", view_of("Distance", dist)},
                    {"Throttle", view_of("Throttle", throttle)}});
    // Taken after add_results, so renders caused by loading the first ten samples stay out of the
    // count.
    const std::size_t renders = g->render_count();
    // 600 samples at 50 Hz: 12 seconds, so 12 renders, not 600.
    for (int i = 0; i < 600; ++i) {
        test::gui_clock().advance(20);
        const bool dropped = push();
        g->update_data(live, 1, dropped ? 1 : 0);
    }
    EXPECT_EQ(g->render_count() - renders, 12u);
    // The end only grows while live.
    EXPECT_EQ(g->mode(), ChartMode::DISTANCE);
    // 10 + 600 samples were pushed, so the newest has number 609. The end is its own distance,
    // 2.436, although the ring has let go of the oldest 110 samples by then.
    EXPECT_DOUBLE_EQ(g->chart_end(), 609 * 0.004);
    test::save_picture(*g, "heat_chart_live.png");
}

}  // namespace
}  // namespace dravik
