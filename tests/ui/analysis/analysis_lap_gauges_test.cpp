// The analysis screen hands its gauges what the lap tables know: the Time
// Slip ends at the store's lap-time difference and the Sector Times reads the
// session's sectors and best possible laps off the GUI thread.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "analysis_fixture.h"
#include "ui/gauges/sector_times_gauge.h"
#include "ui/gauges/time_slip_gauge.h"
#include "ui/pages/gauge_host.h"

namespace dravik {
namespace {

using nlohmann::json;

TEST(AnalysisLapGauges, SlipAndSectorsComeFromTheSessionsLaps) {
    test::AnalysisFixture f;
    const json slip = {{"config", {{"Gauge Type", {{"gauge", "Time Slip"}}}}}};
    const json sectors = {{"config", {{"Gauge Type", {{"gauge", "Sector Times"}}}}}};
    // Stored before the screen opens, because an empty section would be seeded with the default
    // pages instead. The nested array puts both gauges into one group on the section's only page,
    // so that page is the current one below.
    f.prefs.set_pref_dict(ui::ANALYSIS_SECTION, "analysis_laps",
                          {{"dash_type", "flowgauge"},
                           {"dash_name", "Laps"},
                           {"gauges", json::array({json::array({slip, sectors})})}});
    test::AnalysisLogOptions options;
    options.laps = 3;
    // Laps of unequal length give the slip a difference to show; with equal laps the expected
    // value would be zero.
    options.lap_growth = 0.05;
    options.sectors = 3;
    options.crossings = {0.1, 0.8};
    const std::int64_t id = f.import("Spa practice", options);
    f.open({800, 480});
    f.view->add_session(id);  // lap 1 is selected
    f.settle(200);
    QCheckBox* lap2 = f.list().lap_item(SourceRef(2, id));
    ASSERT_TRUE(lap2);
    // Clicks near the left edge, on the tick box; the default position, the widget's centre, may
    // lie beyond the label. Lap 1 stays selected, so both gauges now have two laps.
    QTest::mouseClick(lap2, Qt::LeftButton, {}, QPoint(8, lap2->height() / 2));
    f.settle(400);

    ui::TimeSlipGauge* slip_gauge = nullptr;
    ui::SectorTimesGauge* sector_gauge = nullptr;
    for (ui::GaugeHost* host : f.view->current_page()->hosts()) {
        if (auto* g = dynamic_cast<ui::TimeSlipGauge*>(host->gauge())) slip_gauge = g;
        if (auto* g = dynamic_cast<ui::SectorTimesGauge*>(host->gauge())) sector_gauge = g;
    }
    ASSERT_TRUE(slip_gauge && sector_gauge);
    ASSERT_EQ(slip_gauge->plots().size(), 2u);
    // The expected slip comes from the log generator's lap times, independently of the store. The
    // trace's last value must match it within 0.01 s.
    const double difference = test::analysis_lap_seconds(f.spa, options, 2) -
                              test::analysis_lap_seconds(f.spa, options, 1);
    EXPECT_NEAR(slip_gauge->plots()[1].trace.slip_s.back(), difference, 0.01);

    // The totals arrive from a worker, so this polls, draining the store each time, instead of
    // settling for a fixed time.
    ASSERT_TRUE(f.wait([&] { return !sector_gauge->totals().empty(); }));
    ASSERT_EQ(sector_gauge->rows().size(), 2u);
    EXPECT_EQ(sector_gauge->header().size(), 5u) << "three sectors and the lap time";
    ASSERT_EQ(sector_gauge->totals().size(), 2u);
    ASSERT_TRUE(sector_gauge->totals()[0].seconds);
    EXPECT_NEAR(*sector_gauge->totals()[0].seconds, test::analysis_lap_seconds(f.spa, options, 1),
                0.01);
    test::save_picture(f.window, "analysis_slip_and_sectors_800x480.png");
}

}  // namespace
}  // namespace dravik
