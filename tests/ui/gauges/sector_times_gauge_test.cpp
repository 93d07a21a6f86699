// The Sector Times gauge over laps imported into a real session store: each
// listed lap's sectors and lap time, the best of each column marked, the
// session's best possible laps, what it says without laps or a store, and
// pictures at the sizes it takes on a page.
#include "ui/gauges/sector_times_gauge.h"

#include <gtest/gtest.h>

#include "core/value_format.h"
#include "stored_lap_gauges.h"

namespace dravik {
namespace {

struct SectorsFixture : test::StoredLapGauge<ui::SectorTimesGauge> {
    SectorsFixture() : StoredLapGauge("Sector Times") {}
};

QString shown_laptime(double seconds) {
    return QString::fromStdString(format_laptime(seconds / 60));
}

TEST(SectorTimesGauge, ListsTheLapsMarksTheBestAndTotalsTheSession) {
    SectorsFixture f;
    // Each lap 2 % slower than the one before, in three equal sectors: lap 1
    // is the session's best everywhere.
    test::AnalysisLogOptions options;
    options.laps = 4;
    options.lap_growth = 0.02;
    options.sectors = 3;
    options.crossings = {0.5, 0.5, 0.5};
    const std::int64_t session = f.import("sectors", options);
    ASSERT_GT(session, 0);
    // Laps 3 and 2 listed, lap 1 not: the marks go to lap 2, the totals to lap 1.
    f.add_lap(SourceRef(3, session));
    f.add_lap(SourceRef(2, session));

    EXPECT_EQ(f.gauge->header(), (std::vector<QString>{"Lap", "S1", "S2", "S3", "Lap time"}));
    const auto& rows = f.gauge->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Lap 3");
    EXPECT_EQ(rows[1].label, "Lap 2");
    for (const auto& row : rows) ASSERT_EQ(row.cells.size(), 4u) << row.label.toStdString();
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_FALSE(rows[0].cells[c].best) << c;
        EXPECT_TRUE(rows[1].cells[c].best) << c;
    }
    const double lap_1 = test::analysis_lap_seconds(f.spa, options, 1);
    const double lap_2 = test::analysis_lap_seconds(f.spa, options, 2);
    const double lap_3 = test::analysis_lap_seconds(f.spa, options, 3);
    EXPECT_EQ(rows[0].cells[3].text, shown_laptime(lap_3));
    EXPECT_EQ(rows[1].cells[3].text, shown_laptime(lap_2));
    // The first sector runs to the row where the second begins, a third of the rows on.
    const auto rows_2 = static_cast<std::size_t>(double(f.spa.size()) * 1.02);
    EXPECT_NEAR(rows[1].cells[0].text.mid(2).toDouble(), std::ceil(double(rows_2) / 3) * 0.1,
                0.011);

    const auto& totals = f.gauge->totals();
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].label, "Best sectors");
    EXPECT_EQ(totals[1].label, "Best rolling");
    ASSERT_TRUE(totals[0].seconds && totals[1].seconds);
    EXPECT_NEAR(*totals[0].seconds, lap_1, 0.01) << "lap 1's sectors, though it is not listed";
    EXPECT_EQ(totals[0].text, shown_laptime(*totals[0].seconds));
    // One lap's length at lap 1's pace, from anywhere: no slower than lap 1.
    EXPECT_LE(*totals[1].seconds, lap_1 + 0.1);
    EXPECT_GT(*totals[1].seconds, lap_1 * 0.97);
    EXPECT_TRUE(f.gauge->hint().isEmpty());

    // The sizes it takes in a page's row: half and whole of each window's width.
    for (const QSize size : {QSize(390, 165), QSize(800, 190), QSize(500, 220), QSize(630, 300)}) {
        f.gauge->resize(size);
        test::save_picture(
            *f.gauge, fmt::format("gauge_sector_times_{}x{}.png", size.width(), size.height()));
    }

    // A lap taken away (as its host does) leaves the table; the best moves to who is left.
    for (const auto& channel : gauge_factory_get_preset_channels("Sector Times"))
        f.gauge->remove_channel(channel, SourceRef(2, session));
    ASSERT_EQ(f.gauge->rows().size(), 1u);
    EXPECT_TRUE(f.gauge->rows()[0].cells[3].best);
    EXPECT_EQ(f.gauge->totals().size(), 2u) << "the session's totals stay";

    // After a recalculation the lap is cleared and sent again: the session is read again.
    f.gauge->clear_data(SourceRef(3, session));
    EXPECT_TRUE(f.gauge->totals().empty());
    f.add_lap(SourceRef(3, session));
    ASSERT_EQ(f.gauge->totals().size(), 2u);
    EXPECT_EQ(f.gauge->rows()[0].cells[3].text, shown_laptime(lap_3));
}

// A recalculation asks again while the first answer is still on its way:
// whichever comes last, the table shown is the one asked for last.
TEST(SectorTimesGauge, AnAnswerToAnOlderRequestIsDropped) {
    SectorsFixture f;
    std::vector<std::function<void(const SectorTable&)>> pending;
    ui::GaugeContext c = f.context();
    c.session_sectors = [&](std::int64_t, std::function<void(const SectorTable&)> done) {
        pending.push_back(std::move(done));
    };
    f.gauge->set_context(c);
    test::AnalysisLogOptions options;
    options.crossings = {0.5};
    const SourceRef lap(1, f.import("recalculated", options));
    f.add_lap(lap);
    f.gauge->clear_data(lap);
    f.add_lap(lap);
    ASSERT_EQ(pending.size(), 2u);
    SectorTable before, after;
    before.best_sectors_s = 90;
    after.best_sectors_s = 80;
    pending[1](after);
    pending[0](before);
    ASSERT_FALSE(f.gauge->totals().empty());
    EXPECT_EQ(f.gauge->totals()[0].seconds, 80.0);
    // And none reaches a gauge that is gone.
    f.gauge.reset();
    pending[1](before);
}

TEST(SectorTimesGauge, WithoutLapsOrAStoreItSaysSo) {
    SectorsFixture f;
    EXPECT_TRUE(f.gauge->rows().empty());
    EXPECT_EQ(f.gauge->hint(), "Select laps to list their sectors");
    test::save_picture(*f.gauge, "gauge_sector_times_empty.png");

    // The last lap has no time, and a log without a Sector column has one sector.
    test::AnalysisLogOptions options;
    options.crossings = {0.5};
    const std::int64_t session = f.import("plain", options);
    f.add_lap(SourceRef(2, session));
    ASSERT_EQ(f.gauge->rows().size(), 1u);
    EXPECT_EQ(f.gauge->header(), (std::vector<QString>{"Lap", "S1", "Lap time"}));
    EXPECT_EQ(f.gauge->rows()[0].cells[1].text, "-");

    // Over the live data (no stored session) there is nothing to read.
    ui::GaugeContext live = f.context();
    live.session_sectors = nullptr;
    ui::SectorTimesGauge dashboard;
    dashboard.set_context(live);
    ChannelData elapsed;
    elapsed.source = SourceRef::live();
    dashboard.add_results({"ElapsedTime"}, {{"ElapsedTime", elapsed}});
    EXPECT_EQ(dashboard.hint(), "Sector times need a stored session");
}

}  // namespace
}  // namespace dravik
