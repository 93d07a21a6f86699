// The Time Slip gauge over laps imported into a real session store: at the
// finish it shows the lap-time difference of the store's lap times (the timer
// crossed between two rows), a wider line at the same pace slips nothing, the
// marker's rows go to the screen and come back from it, and what it says
// without laps. Pictures of the gauge and of the "Lap Compare" page.
#include "ui/gauges/time_slip_gauge.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <cmath>

#include "core/dravik_user_prefs.h"
#include "dash/dashboard_io.h"
#include "library/track_manager.h"
#include "stored_lap_gauges.h"
#include "ui/pages/flow_gauge_view.h"
#include "ui/pages/gauge_host.h"

namespace dravik {
namespace {

struct SlipFixture : test::StoredLapGauge<ui::TimeSlipGauge> {
    SlipFixture() : StoredLapGauge("Time Slip") {}
    void move_to(double fraction) {
        const QPointF pos(6 + fraction * (gauge->width() - 13), gauge->height() / 2.0);
        QMouseEvent e(QEvent::MouseMove, pos, gauge->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(gauge.get(), &e);
    }
};

double worst_slip(const SlipTrace& trace) {
    double worst = 0;
    for (double s : trace.slip_s) worst = std::max(worst, std::abs(s));
    return worst;
}

TEST(TimeSlipGauge, TheFinishIsTheLapTimeDifferenceOfTheStoresLapTimes) {
    SlipFixture f;
    // The second lap 10 % slower on the same line; the timer crossed 0.02 s
    // after lap 1's last row and 0.09 s after lap 2's.
    test::AnalysisLogOptions options;
    options.laps = 3;
    options.lap_growth = 0.1;
    options.sectors = 3;
    options.crossings = {0.2, 0.9};
    const std::int64_t session = f.import("slower", options);
    ASSERT_GT(session, 0);
    const SourceRef first(1, session), second(2, session);
    f.add_lap(first);
    f.add_lap(second);

    ASSERT_EQ(f.gauge->plots().size(), 2u);
    const SlipTrace& reference = f.gauge->plots()[0].trace;
    const SlipTrace& slower = f.gauge->plots()[1].trace;
    EXPECT_EQ(worst_slip(reference), 0.0) << "the reference lap is level with itself";
    const double difference = test::analysis_lap_seconds(f.spa, options, 2) -
                              test::analysis_lap_seconds(f.spa, options, 1);
    ASSERT_GT(difference, 1.0);
    EXPECT_NEAR(slower.slip_s.back(), difference, 0.01);
    EXPECT_NEAR(slower.distance_m.back(), reference.distance_m.back(), 1e-6);
    EXPECT_GT(slower.at(reference.distance_m.back() / 2), difference / 4) << "behind is above 0";
    EXPECT_GT(f.gauge->y_max(), difference);
    EXPECT_NE(f.gauge->plots()[0].color, f.gauge->plots()[1].color) << "one colour per lap";
    EXPECT_TRUE(f.gauge->hint().isEmpty());

    // The marker tells the screen each lap's row at the same place on the lap.
    f.move_to(0.5);
    ASSERT_EQ(f.reported.size(), 1u);
    ASSERT_EQ(f.reported[0].size(), 2u);
    EXPECT_EQ(f.reported[0][0].source, first);
    EXPECT_EQ(f.reported[0][1].source, second);
    const double rows_1 = double(f.spa.size()), rows_2 = rows_1 * 1.1;
    const std::size_t row_1 = f.reported[0][0].index, row_2 = f.reported[0][1].index;
    EXPECT_NEAR(reference.distance_m[row_1] / reference.distance_m.back(), 0.5, 0.02);
    EXPECT_NEAR(double(row_1) / rows_1, double(row_2) / rows_2, 0.01) << "the same place";
    EXPECT_EQ(f.gauge->plots()[0].value_text, " +0.00 s ");
    EXPECT_TRUE(f.gauge->plots()[1].value_text.startsWith(" +"));
    EXPECT_TRUE(f.gauge->marker_text().endsWith(" km"));
    test::save_picture(*f.gauge, "gauge_time_slip_two_laps.png");

    // A row from the screen puts the marker where that row is on the lap.
    f.gauge->update_data_index(second, static_cast<std::size_t>(rows_2) - 1);
    ASSERT_TRUE(f.gauge->marker_fraction());
    EXPECT_GT(*f.gauge->marker_fraction(), 0.97);
    f.gauge->update_data_index(first, 0);
    EXPECT_LT(*f.gauge->marker_fraction(), 0.01);
    EXPECT_EQ(f.reported.size(), 1u) << "a row from the screen is not sent back";

    // The order of adding makes the reference: the slower lap first, the other ahead.
    f.gauge->clear_data(first);
    f.add_lap(first);
    ASSERT_EQ(f.gauge->plots().size(), 2u);
    EXPECT_EQ(f.gauge->plots()[0].source, second);
    EXPECT_NEAR(f.gauge->plots()[1].trace.slip_s.back(), -difference, 0.01);
}

TEST(TimeSlipGauge, AWiderLineAtTheSamePaceSlipsNothing) {
    SlipFixture f;
    test::AnalysisLogOptions options;
    options.laps = 3;
    options.widen = 0.03;  // lap 2 runs 3 % wider, in as many rows
    options.sectors = 3;
    options.crossings = {0.4, 0.4};
    const std::int64_t session = f.import("wider", options);
    f.add_lap(SourceRef(1, session));
    f.add_lap(SourceRef(2, session));
    ASSERT_EQ(f.gauge->plots().size(), 2u);
    const SlipTrace& wider = f.gauge->plots()[1].trace;
    EXPECT_LT(worst_slip(wider), 0.05);
    EXPECT_NEAR(wider.slip_s.back(), 0.0, 0.01);
    test::save_picture(*f.gauge, "gauge_time_slip_wider_line.png");
}

TEST(TimeSlipGauge, WithoutLapsOrPositionsItSaysSo) {
    SlipFixture f;
    EXPECT_TRUE(f.gauge->plots().empty());
    EXPECT_FALSE(f.gauge->showing_no_data());
    EXPECT_EQ(f.gauge->hint(), "Select laps to compare");
    f.move_to(0.5);  // nothing to mark: nothing reported
    EXPECT_TRUE(f.reported.empty());
    test::save_picture(*f.gauge, "gauge_time_slip_empty.png");

    test::AnalysisLogOptions options;
    options.crossings = {0.5};
    const std::int64_t session = f.import("one", options);
    f.add_lap(SourceRef(1, session));
    ASSERT_EQ(f.gauge->plots().size(), 1u);
    EXPECT_EQ(f.gauge->hint(), "Select another lap to compare");
    test::save_picture(*f.gauge, "gauge_time_slip_one_lap.png");

    // A lap recorded without a fix has nothing to chart.
    SlipFixture g;
    options.gps = false;
    g.add_lap(SourceRef(1, g.import("no_gps", options)));
    EXPECT_TRUE(g.gauge->plots().empty());
    EXPECT_TRUE(g.gauge->showing_no_data());
}

// The shipped "Lap Compare" page with two laps, at the window sizes a racer uses.
TEST(TimeSlipGauge, OnTheLapComparePageAtEveryWindowSize) {
    SlipFixture f;
    DravikUserPrefs prefs(f.dir.path(), f.dir.path());
    prefs.load();
    TrackManager tracks(f.dir.file("data"), f.dir.file("base"), "http://127.0.0.1:1");
    test::AnalysisLogOptions options;
    options.laps = 3;
    options.lap_growth = 0.02;
    options.sectors = 3;
    options.crossings = {0.3, 0.6};
    const std::int64_t session = f.import("compare", options);
    std::string error;
    const auto pages = load_default_pages(test::resource_base(), error, DEFAULT_ANALYSIS_PAGES);
    ASSERT_TRUE(pages) << error;
    const std::string key = "analysis_1_lap_compare";
    ui::GaugeContext context = f.context();
    context.track_manager = &tracks;
    context.prefs = &prefs;
    // The page's height in each window: the analysis screen's toolbar and playback strip above.
    for (const QSize window : {QSize(800, 480), QSize(1024, 576), QSize(1280, 800)}) {
        SCOPED_TRACE(window.width());
        prefs.set_pref_dict("analysis", key, (*pages)[key]);
        ui::FlowGaugeView page(&prefs, "analysis", key, &f.page_store, context);
        page.resize(window.width(), window.height() * 466 / 576);
        page.init_view();
        page.show();
        page.add_lap(SourceRef(1, session));
        page.add_lap(SourceRef(2, session));
        for (int i = 0; i < 10; ++i) {
            f.store.wait_idle();
            test::advance_gui(100);
        }
        ui::TimeSlipGauge* slip = nullptr;
        for (ui::GaugeHost* host : page.hosts())
            if (auto* g = dynamic_cast<ui::TimeSlipGauge*>(host->gauge())) slip = g;
        ASSERT_TRUE(slip) << "the page has a Time Slip";
        ASSERT_EQ(slip->plots().size(), 2u);
        page.update_index_mark(SourceRef(2, session), f.spa.size() * 3 / 5);
        test::advance_gui(300);
        EXPECT_TRUE(slip->marker_fraction());
        test::save_picture(page, fmt::format("gauge_time_slip_lap_compare_{}x{}.png",
                                             window.width(), window.height()));
    }
}

}  // namespace
}  // namespace dravik
