// The Time Gap gauge over two stored laps: the slower lap below zero, the
// marker's gaps and indexes, wheel zoom staying inside the laps, an answer
// without distance, and a picture.
#include "ui/gauges/time_gap_gauge.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "gui_test_app.h"
#include "live/system_channels.h"
#include "support/series_data.h"
#include "support/test_support.h"
#include "ui/gauges/gauge_factory.h"

namespace dravik {
namespace {

using test::stored_series;

// A 2 km lap of n samples, `minutes` long, slower in the middle by `sag` minutes.
ui::BaseGauge::Results lap(SourceRef source, std::size_t n, double minutes, double sag,
                           bool with_distance = true) {
    // The fraction f runs from 0 to 1 with both ends included, so n must be at least 2; a single
    // sample would divide zero by zero. The sine is zero at both ends, so the sag changes the time
    // within the lap but not its total.
    std::vector<std::optional<double>> time, dist;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = double(i) / double(n - 1);
        time.push_back(f * minutes + sag * std::sin(f * M_PI));
        dist.push_back(f * 2.0);
    }
    ui::BaseGauge::Results r{
        {"ElapsedTime", stored_series("ElapsedTime", time, source, 0, 100, "Practice")}};
    if (with_distance) r["Distance"] = stored_series("Distance", dist, source, 0, 100, "Practice");
    return r;
}

// The list names ElapsedTime twice while an answer, keyed by name, holds it once; the gauge has to
// cope with the repeat.
const std::vector<std::string> CHANNELS = {"ElapsedTime", "Distance", "ElapsedTime"};

// Member order matters. The application comes first because widgets need it, and the gauge last so
// that it is destroyed before the catalogue, the colours and the reported list that its context
// and callback point to.
struct GapFixture {
    bool app = (test::gui_app(), true);
    SystemChannels catalogue{test::resource_base()};
    ColorSequence colors;
    std::vector<std::vector<ui::MarkerEvent>> reported;
    std::unique_ptr<ui::TimeGapGauge> gauge;
    GapFixture() {
        gauge.reset(dynamic_cast<ui::TimeGapGauge*>(ui::gauge_factory_create("Time Gap")));
        EXPECT_TRUE(gauge);
        ui::GaugeContext c;
        c.catalogue = &catalogue;
        c.color_sequence = &colors;
        gauge->set_context(c);
        gauge->set_data_index_callback(
            [this](const std::vector<ui::MarkerEvent>& e) { reported.push_back(e); });
        gauge->resize(640, 260);
    }
    // Hovers at a fraction of the plot width, leaving 6 pixels on the left and 7 on the right: 0.5
    // at width 640 is 6 + 0.5 * 627 = 319.5. sendEvent delivers at once, so a test can check
    // reported straight after.
    void move_to(double fraction) {
        const QPointF pos(6 + fraction * (gauge->width() - 13), gauge->height() / 2.0);
        QMouseEvent e(QEvent::MouseMove, pos, gauge->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(gauge.get(), &e);
    }
    // Qt counts 120 units for one wheel notch; a negative number turns the wheel the other way.
    void wheel(int notches) {
        const QPointF pos(gauge->width() / 2.0, gauge->height() / 2.0);
        QWheelEvent e(pos, gauge->mapToGlobal(pos), QPoint(), QPoint(0, notches * 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(gauge.get(), &e);
    }
};

TEST(TimeGapGauge, SlowerLapBelowZeroMarkerGapsAndZoom) {
    GapFixture f;
    const SourceRef first(1, std::int64_t{3}), second(2, std::int64_t{3});
    // The lap added first is the reference, so the gaps of the second are measured against it.
    f.gauge->add_results(CHANNELS, lap(first, 600, 1.50, 0));
    f.gauge->add_results(CHANNELS, lap(second, 600, 1.52, 0.01));
    ASSERT_EQ(f.gauge->plots().size(), 2u);
    const auto& reference = f.gauge->plots()[0].gap;
    const auto& slower = f.gauge->plots()[1].gap;
    for (double g : reference.gap) EXPECT_EQ(g, 0.0);
    // Both laps start at time zero, so sample 0 has no gap and the check begins at 1.
    for (std::size_t i = 1; i < slower.gap.size(); ++i) EXPECT_LT(slower.gap[i], 0.0) << i;
    // Gaps are in seconds though the laps are in minutes: at the finish 1.50 - 1.52 = -0.02
    // minutes, or -1.2 seconds, and the sag pushes the lowest point a little further down.
    EXPECT_LT(f.gauge->y_min(), -1.0);
    EXPECT_EQ(f.gauge->y_max(), 0.0);
    EXPECT_NEAR(f.gauge->view().full(), 2.0, 1e-9);
    EXPECT_NE(f.gauge->plots()[0].color, f.gauge->plots()[1].color) << "one colour per lap";

    f.move_to(0.5);
    ASSERT_EQ(f.reported.size(), 1u);
    ASSERT_EQ(f.reported[0].size(), 2u);
    EXPECT_EQ(f.reported[0][0].source, first);
    EXPECT_EQ(f.reported[0][1].source, second);
    const std::size_t index = f.reported[0][1].index;
    // Halfway along 2 km is 1.0 km. Samples lie 2 / 599, about 0.003 km, apart, so the nearest one
    // is well within the tolerance.
    EXPECT_NEAR(slower.distance[index], 1.0, 0.01);
    EXPECT_EQ(f.gauge->plots()[0].value_text, " 0.00 ");
    EXPECT_TRUE(f.gauge->plots()[1].value_text.startsWith(" -"))
        << f.gauge->plots()[1].value_text.toStdString();
    EXPECT_EQ(f.gauge->marker_text().left(3), "1.0");
    test::save_picture(*f.gauge, "gauge_time_gap_two_laps.png");

    // Zooming around the marker never leaves the laps nor inverts.
    for (int notches : {5, 5, 20, -3, -100, 40}) {
        // Runs to both extremes and back, checking after each step, since a limit applied only at
        // the end could hide a range that left the lap or turned over in between.
        f.wheel(notches);
        EXPECT_GE(f.gauge->view().start(), 0.0);
        EXPECT_LE(f.gauge->view().end(), f.gauge->view().full());
        EXPECT_LT(f.gauge->view().start(), f.gauge->view().end());
    }

    // An index from the screen moves the marker to that sample's distance.
    f.gauge->update_data_index(first, 150);
    ASSERT_TRUE(f.gauge->marker_text().size() > 0);
    // Sample 150 of 600 lies at 150 / 599 * 2, about 0.501 km; the tolerance leaves room for
    // rounding in the text.
    EXPECT_NEAR(f.gauge->marker_text().toDouble(), reference.distance[150], 0.01);
}

TEST(TimeGapGauge, AnswerWithoutDistanceAddsNoPlot) {
    GapFixture f;
    const SourceRef source(1, std::int64_t{4});
    f.gauge->add_results(CHANNELS, lap(source, 100, 1.5, 0, false));
    EXPECT_TRUE(f.gauge->plots().empty());
    f.move_to(0.5);  // nothing to mark: no crash, nothing reported
    EXPECT_TRUE(f.reported.empty());
    // One lap alone is its own reference: a flat line at zero.
    f.gauge->add_results(CHANNELS, lap(SourceRef(2, std::int64_t{4}), 100, 1.5, 0));
    // The earlier answer without distance left nothing behind, so this lap is the first plot and
    // becomes the reference.
    ASSERT_EQ(f.gauge->plots().size(), 1u);
    EXPECT_EQ(f.gauge->plots()[0].gap.max_gap, 0.0);
}

}  // namespace
}  // namespace dravik
