// The line chart over stored and live series: the mode switch and its warning,
// the marker and the indexes it reports, wheel zoom and pan, live appends and
// drops, a one-sample spike at every zoom, and pictures.
#include "ui/gauges/line_chart_gauge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <memory>

#include "gui_test_app.h"
#include "live/series.h"
#include "live/system_channels.h"
#include "support/series_data.h"
#include "support/test_support.h"
#include "ui/foundation/theme.h"
#include "ui/gauges/gauge_factory.h"

namespace dravik {
namespace {

using nlohmann::json;
using ui::ChartMode;
using ui::LineChartGauge;

// Series of a stored lap of the session "Practice".
ChannelData series(const char* channel, std::vector<std::optional<double>> values, SourceRef source,
                   double min = 0, double max = 100, const char* name = "Practice") {
    return test::stored_series(channel, std::move(values), source, min, max, name);
}

// A lap of n samples at 50 Hz: time in minutes, distance along a 2 km lap (or
// none), and speed.
ui::BaseGauge::Results lap(SourceRef source, std::size_t n, bool with_distance,
                           double speed_phase = 0) {
    std::vector<std::optional<double>> time, dist, speed;
    for (std::size_t i = 0; i < n; ++i) {
        // Starts at minute 10 instead of 0, so a chart that failed to subtract the lap's first
        // time would show a wrong range.
        time.push_back(10 + double(i) / 50 / 60);
        // Divides by n and not n - 1, so the last sample lies one step short of 2: with 500
        // samples the step is 0.004 and the end 1.996. The marker and range tests count on these
        // steps.
        dist.push_back(with_distance ? double(i) * 2.0 / double(n) : 0.0);
        // Swings between 60 and 180; the phase gives a second lap a different curve over the same
        // distance.
        speed.push_back(120 + 60 * std::sin(double(i) / double(n) * 12 + speed_phase));
    }
    return {{"ElapsedTime", series("ElapsedTime", time, source, 0, 100)},
            {"Distance", series("Distance", dist, source, 0, 3)},
            {"Speed", series("Speed", speed, source, 0, 200)}};
}

// What a chart asks for: the plotted channel followed by the two possible x axes.
const std::vector<std::string> CHANNELS = {"Speed", "ElapsedTime", "Distance"};

// Holds a chart with all it depends on. Members are destroyed in reverse order, so the gauge goes
// before the catalogue and the colour sequence its context points to. The callback captures this,
// so a fixture has to stay where it was constructed.
struct ChartFixture {
    // The comma expression runs gui_app while the first member is initialised, which puts the
    // application object in place before the gauge is created.
    bool app = (test::gui_app(), true);
    SystemChannels catalogue{test::resource_base()};
    ColorSequence colors;
    std::vector<std::vector<ui::MarkerEvent>> reported;
    std::unique_ptr<LineChartGauge> gauge;
    ChartFixture() {
        auto* g = dynamic_cast<LineChartGauge*>(ui::gauge_factory_create("Line Chart"));
        EXPECT_TRUE(g);
        gauge.reset(g);
        gauge->set_gauge_config(
            {{"Gauge Type", {{"gauge", "Line Chart"}}}, {"Channel", {{"channel", {"Speed"}}}}});
        ui::GaugeContext c;
        c.catalogue = &catalogue;
        c.color_sequence = &colors;
        gauge->set_context(c);
        // Each report is copied into the fixture; tests clear the list before a move when they
        // want to count the reports of that move alone.
        gauge->set_data_index_callback(
            [this](const std::vector<ui::MarkerEvent>& e) { reported.push_back(e); });
        gauge->resize(640, 260);
    }
    // Rounds to a whole pixel, so the marker may end up slightly off the requested fraction. At a
    // width of 640, fraction 1 gives 6 + 627 = 633, the last pixel of the plot area.
    QPoint at_fraction(double f) const {
        // The plot area starts 6 px in from each side.
        return QPoint(6 + int(std::lround(f * (gauge->width() - 13))), gauge->height() / 2);
    }
    void move_to(double fraction) {
        const QPointF pos = at_fraction(fraction);
        QMouseEvent e(QEvent::MouseMove, pos, gauge->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(gauge.get(), &e);
    }
    // Sends all notches as one event with the pointer at the middle of the plot; 120 is Qt's unit
    // for one notch. Positive counts zoom in, or pan towards the start when Shift is held.
    void wheel(int notches, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF pos = at_fraction(0.5);
        QWheelEvent e(pos, gauge->mapToGlobal(pos), QPoint(), QPoint(0, notches * 120),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(gauge.get(), &e);
    }
};

// The time axis starts at 0:00.00: a lap time of 0 means "none" on a lap
// gauge, but on an axis it is the start of the lap.
TEST(LineChartGauge, TheTimeAxisLabelsItsStartAsZero) {
    // Axis values are minutes, so 0.5 reads as 30 seconds; a negative value keeps its sign in
    // front of the whole time.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00.00"}, {0.5, "0:30.00"}, {1.5, "1:30.00"}, {-0.25, "-0:15.00"}};
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(ui::PlotFrame::x_text(ui::ChartMode::TIME, minutes).toStdString(), text)
            << minutes;
    EXPECT_EQ(ui::PlotFrame::x_text(ui::ChartMode::DISTANCE, 0).toStdString(), "0.00");
}

TEST(LineChartGauge, ALapWithoutDistanceSwitchesToTimeUnlessDistanceWasAsked) {
    ChartFixture f;
    const SourceRef source(1, std::int64_t{7});
    // Distance is the mode before there is any data, so the change to time below comes from the
    // lap itself.
    EXPECT_EQ(f.gauge->mode(), ChartMode::DISTANCE);
    f.gauge->add_results(CHANNELS, lap(source, 500, false));
    EXPECT_EQ(f.gauge->mode(), ChartMode::TIME);
    EXPECT_EQ(f.gauge->message().toStdString(), "Time");
    // The key joins the two numbers of the source and the channel name. Only Speed is plotted; the
    // other two channels serve as x values.
    EXPECT_EQ(f.gauge->plot_keys(), (std::vector<std::string>{"1_7_Speed"}));
    // In time mode x counts from the lap's first time.
    EXPECT_NEAR(f.gauge->view().full(), 499.0 / 50 / 60, 1e-9);

    int reloads = 0;
    // Must be set before the toggle, which calls it once. The chart only asks for data here; the
    // test plays the host and adds the results again further down.
    f.gauge->on_reload_data = [&] { ++reloads; };
    f.gauge->toggle_mode();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(f.gauge->message().toStdString(), "Distance");
    // The very same lap as before: what differs is that distance is now an explicit choice, so the
    // chart keeps it and warns instead of switching.
    f.gauge->add_results(CHANNELS, lap(source, 500, false));
    EXPECT_EQ(f.gauge->mode(), ChartMode::DISTANCE) << "the user asked for distance";
    EXPECT_EQ(f.gauge->message().toStdString(), ui::MISSING_DISTANCE_WARNING);
    test::save_picture(*f.gauge, "line_chart_missing_distance.png");

    // A lap with distance keeps distance mode without a word.
    ChartFixture g;
    g.gauge->add_results(CHANNELS, lap(source, 500, true));
    EXPECT_EQ(g.gauge->mode(), ChartMode::DISTANCE);
    EXPECT_TRUE(g.gauge->message().isEmpty());
    // The range ends at the last sample, 499 x 0.004 = 1.996, not at the nominal length of 2.
    EXPECT_NEAR(g.gauge->view().full(), 499 * 2.0 / 500, 1e-9);
}

TEST(LineChartGauge, TheMarkerReportsTheFirstSampleWithALargerXForEachSource) {
    ChartFixture f;
    const SourceRef lap1(1, std::int64_t{7}), lap2(2, std::int64_t{7});
    f.gauge->add_results(CHANNELS, lap(lap1, 1000, true));
    f.gauge->add_results(CHANNELS, lap(lap2, 500, true, 1.0));
    ASSERT_EQ(f.gauge->plot_count(), 2u);
    // Until a marker is set there is no sample to read, so the value is a placeholder.
    EXPECT_EQ(f.gauge->value_text(0).toStdString(), " ----.-- ");
    for (double fraction : {0.0, 0.25, 0.5, 0.999}) {
        f.reported.clear();
        f.move_to(fraction);
        ASSERT_EQ(f.reported.size(), 1u) << fraction;
        ASSERT_EQ(f.reported[0].size(), 2u) << "one event per source";
        // Reads the position back from the marker, because the pointer was rounded to a whole
        // pixel and the requested fraction would give a slightly different x.
        const double x = f.gauge->view().at_fraction(*f.gauge->marker_fraction());
        // Lap 1: distance i x 2 / 1000; lap 2: i x 2 / 500 (the full range is lap 1's).
        const auto first_larger = [](double x, double step, std::size_t n) {
            // The small addend keeps a quotient that should be whole from being floored one too
            // low. At x = 0.5 the steps 0.002 and 0.004 give samples 251 and 126. The cap at n - 1
            // covers an x at or past the last sample.
            return std::min<std::size_t>(std::size_t(std::floor(x / step + 1e-9)) + 1, n - 1);
        };
        EXPECT_EQ(f.reported[0][0].source, lap1);
        EXPECT_EQ(f.reported[0][0].index, first_larger(x, 0.002, 1000)) << fraction;
        EXPECT_EQ(f.reported[0][1].source, lap2);
        EXPECT_EQ(f.reported[0][1].index, first_larger(x, 0.004, 500)) << fraction;
    }
    EXPECT_NE(f.gauge->value_text(0).toStdString(), " ----.-- ");
    // An index from outside moves the marker without telling the host.
    f.reported.clear();
    // The inverse of the pointer rule: sample 251 is the first one past sample 250, so the marker
    // goes to the x of sample 250, which is 0.5.
    f.gauge->update_data_index(lap1, 251);
    EXPECT_TRUE(f.reported.empty());
    EXPECT_NEAR(f.gauge->view().at_fraction(*f.gauge->marker_fraction()), 250 * 0.002, 1e-9);
    f.gauge->update_data_index(lap1, 5000);  // beyond the series: ignored
    EXPECT_NEAR(f.gauge->view().at_fraction(*f.gauge->marker_fraction()), 250 * 0.002, 1e-9);
    test::save_picture(*f.gauge, "line_chart_two_laps_marker.png");
}

TEST(LineChartGauge, WheelSequencesKeepTheViewInsideTheData) {
    // A list of wheel moves applied in order to a fresh chart. Each list mixes or overdoes zooming
    // and panning, and the flag states whether the view should end up narrower than the data.
    struct Case {
        const char* name;
        std::vector<std::pair<int, bool>> notches;  // (notches, shift = pan)
        bool zoomed;                                // narrower than the full range at the end
    };
    const Case cases[] = {
        {"in", {{3, false}}, true},
        {"in and out", {{3, false}, {-3, false}}, false},
        {"far out", {{-40, false}}, false},
        {"far in", {{900, false}}, true},
        {"in, pan left past the start", {{20, false}, {50, true}}, true},
        {"in, pan right past the end", {{20, false}, {-50, true}}, true},
        {"pan without zoom", {{5, true}, {-5, true}}, false},
    };
    for (const Case& c : cases) {
        ChartFixture f;
        f.gauge->add_results(CHANNELS, lap(SourceRef(1, std::int64_t{7}), 2000, true));
        const double full = f.gauge->view().full();
        for (auto [n, pan] : c.notches) {
            f.wheel(n, pan ? Qt::ShiftModifier : Qt::NoModifier);
            // Checked after each move and not just at the end, so a view that leaves the data and
            // comes back still fails. The limits have no tolerance: the view must be clamped
            // exactly to them.
            const auto& v = f.gauge->view();
            ASSERT_GE(v.start(), 0) << c.name;
            ASSERT_LE(v.end(), full) << c.name;
            ASSERT_LT(v.start(), v.end()) << c.name;
        }
        // Zooming out again may leave a rounding error, so a span within 1e-12 of the full range
        // counts as not zoomed.
        EXPECT_EQ(f.gauge->view().span() < full - 1e-12, c.zoomed) << c.name;
    }
}

TEST(LineChartGauge, LiveAppendsAndDropsFollowTheRing) {
    ChartFixture f;
    const SourceRef live = SourceRef::live();
    // All three rings hold 500 samples and are filled together, so equal indexes belong to the
    // same moment and they begin to drop at the same push.
    auto time = std::make_shared<RingSeries>(500), dist = std::make_shared<RingSeries>(500),
         speed = std::make_shared<RingSeries>(500);
    // The returned data shares the ring with the test, so the chart sees new samples without a
    // second add_results; update_data tells it how many came and went.
    auto view_of = [&](const char* channel, std::shared_ptr<RingSeries> ring, double max) {
        ChannelData d;
        d.channel = channel;
        d.view = ring;
        d.max = max;
        d.source = live;
        return d;
    };
    std::size_t pushed = 0;
    auto push = [&] {
        time->push(double(pushed) / 50 / 60);
        dist->push(double(pushed) * 0.001);
        // Only this answer is returned, and it stands for the other two rings as well.
        const bool dropped = speed->push(100 + 50 * std::sin(double(pushed) / 40));
        ++pushed;
        return dropped;
    };
    for (int i = 0; i < 10; ++i) push();
    f.gauge->add_results(CHANNELS, {{"ElapsedTime", view_of("ElapsedTime", time, 100)},
                                    {"Distance", view_of("Distance", dist, 10)},
                                    {"Speed", view_of("Speed", speed, 200)}});
    ASSERT_EQ(f.gauge->mode(), ChartMode::DISTANCE);
    for (int i = 0; i < 700; ++i) {
        const bool dropped = push();
        f.gauge->update_data(live, 1, dropped ? 1 : 0);
        // With 10 samples already in place, the ring is full at i = 489 and drops from i = 490.
        // From then on the range stays at 499 x 0.001 = 0.499 while both of its ends move on.
        const std::size_t held = std::min<std::size_t>(pushed, 500);
        // The x range runs from the oldest held distance to the newest.
        ASSERT_NEAR(f.gauge->view().full(), double(held - 1) * 0.001, 1e-9) << i;
        // A chart that is not zoomed has to keep following the data as the range grows and then
        // slides.
        ASSERT_TRUE(f.gauge->view().showing_all()) << i;
    }
    // The marker set from the newest index reads the newest value.
    f.gauge->update_data_index(live, 499);
    // Expects the ring's own value in the shortest form that fmt gives a double, with a space on
    // either side.
    EXPECT_EQ(f.gauge->value_text(0).toStdString(), fmt::format(" {} ", *speed->at(499)));
    test::save_picture(*f.gauge, "line_chart_live.png");
}

TEST(LineChartGauge, ASingleSampleSpikeIsDrawnAtEveryZoom) {
    ChartFixture f;
    const SourceRef source(1, std::int64_t{7});
    // About 200,000 samples share some 628 pixel columns, over 300 to a column, so drawing only
    // one sample per column would most likely miss the spike.
    const std::size_t n = 200'000, spike = 123'457;
    std::vector<std::optional<double>> time(n), dist(n), speed(n);
    for (std::size_t i = 0; i < n; ++i) {
        time[i] = double(i) / 50 / 60;
        dist[i] = double(i) * 1e-3;
        speed[i] = 40 + 10 * std::sin(double(i) / 300);
    }
    // Written after the loop, which would otherwise overwrite it. The neighbours lie between 30
    // and 50.
    speed[spike] = 195;
    f.gauge->add_results(CHANNELS, {{"ElapsedTime", series("ElapsedTime", time, source)},
                                    {"Distance", series("Distance", dist, source)},
                                    {"Speed", series("Speed", speed, source, 0, 200)}});
    // Asks the same sequence the chart uses. The search compares for equality, so at least one
    // pixel must have the pure line colour, not one blended with the background.
    const QColor line = ui::to_qcolor(f.colors.get_color("Speed"));
    const double spike_x = double(spike) * 1e-3;
    // From the whole series down to the narrowest view, the wheel always turned over the spike.
    for (int step = 0; step < 14; ++step) {
        const QImage picture = f.gauge->grab().toImage();
        // Only the spike reaches the top tenth of the plot (the trace stays below 60 of 200).
        bool found = false;
        const int top = 22, bottom = picture.height() - 20;
        // At a height of 260 the plot runs from row 22 to 240, so the search covers rows 22 to 42,
        // where only values above roughly 180 of 200 are drawn.
        for (int y = top; y < top + (bottom - top) / 10 && !found; ++y)
            for (int x = 6; x < picture.width() - 6 && !found; ++x)
                found = picture.pixelColor(x, y) == line;
        EXPECT_TRUE(found) << "zoom step " << step << " span " << f.gauge->view().span();
        if (step == 0) test::save_picture(*f.gauge, "line_chart_spike_full.png");
        // Read anew in each step because the last wheel event changed it. Turning the wheel at the
        // spike's current position keeps it in view: in the full range its fraction is about
        // 0.617.
        const auto& v = f.gauge->view();
        const double fraction = (spike_x - v.start()) / v.span();
        const QPointF pos(6 + fraction * (f.gauge->width() - 12),
                          f.gauge->height() / 2);  // the plot is 6 px in from each side
        // Six coarse steps of 16 notches, then single ones, so pictures are also taken at closely
        // spaced zoom levels near the narrow end.
        QWheelEvent e(pos, pos, QPoint(), QPoint(0, step < 6 ? 16 * 120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.gauge.get(), &e);
    }
    // Neighbouring samples are 1e-3 apart, so the final view lies within one sample step.
    EXPECT_LT(f.gauge->view().span(), 1e-3) << "zoomed in to less than a sample";
    test::save_picture(*f.gauge, "line_chart_spike_zoomed.png");
}

TEST(LineChartGauge, GapsEmptySeriesAndMissingChannels) {
    ChartFixture f;
    const SourceRef source(1, std::int64_t{7});
    auto results = lap(source, 300, true);
    // A run of 20 missing samples, followed below by one NaN: two ways for a value to be absent
    // inside a series.
    for (std::size_t i = 100; i < 120; ++i) (*results["Speed"].values)[i] = std::nullopt;
    (*results["Speed"].values)[200] = std::numeric_limits<double>::quiet_NaN();
    f.gauge->add_results(CHANNELS, results);
    // The gap interrupts the line but does not split it into several plots.
    EXPECT_EQ(f.gauge->plot_count(), 1u);
    test::save_picture(*f.gauge, "line_chart_gap.png");

    ChartFixture g;
    // Speed has a sample but neither axis has one, so there is no x to place it at.
    g.gauge->add_results(CHANNELS, {{"ElapsedTime", series("ElapsedTime", {}, source)},
                                    {"Distance", series("Distance", {}, source)},
                                    {"Speed", series("Speed", {5.0}, source)}});
    // Nothing is asserted about the marker, the wheel or the painting here; they only have to cope
    // with empty axes.
    g.move_to(0.5);
    g.wheel(3);
    (void)g.gauge->grab();
    // With both axis channels absent from the answer altogether, the chart shows no data although
    // Speed did arrive.
    g.gauge->add_results(CHANNELS, {{"Speed", series("Speed", {5.0}, source)}});
    EXPECT_TRUE(g.gauge->showing_no_data());
    test::save_picture(*g.gauge, "line_chart_no_data.png");
}

}  // namespace
}  // namespace dravik
