// Sector times from where a lap's Sector index changes, the best of each
// column, "Best sectors" and "Best rolling" (a lap's length starting anywhere).
#include "dash/sector_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dravik {
namespace {

struct Row {
    int lap, sector;
    double elapsed_s;
};

using S = std::vector<std::optional<double>>;

// Equal to the microsecond (elapsed times are stored in minutes).
::testing::AssertionResult near(const S& got, const S& want) {
    bool same = got.size() == want.size();
    for (std::size_t i = 0; same && i < got.size(); ++i)
        same = got[i].has_value() == want[i].has_value() &&
               (!got[i] || std::abs(*got[i] - *want[i]) < 1e-6);
    if (same) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const auto& v : got) failure << (v ? std::to_string(*v) : "none") << " ";
    return failure;
}

SectorRows rows_of(const std::vector<Row>& rows) {
    SectorRows out;
    for (const Row& r : rows) {
        out.current_lap.push_back(r.lap);
        out.sector.push_back(r.sector);
        out.elapsed_min.push_back(r.elapsed_s / 60);
    }
    return out;
}

TEST(SectorTable, SectorTimesBestOfEachColumnAndBestSectors) {
    const SectorRows rows = rows_of({{1, 0, 0},
                                     {1, 0, 10},
                                     {1, 1, 30},
                                     {1, 2, 60},
                                     {2, 0, 0},
                                     {2, 1, 28},
                                     {2, 2, 60},
                                     {3, 0, 0},
                                     {3, 1, 31},
                                     {4, 0, 0}});  // lap 3 missed sector 3's start
    const SectorTable table = build_sector_table(
        rows, {{0, 0.0}, {1, 90 / 60.0}, {2, 88 / 60.0}, {3, 95 / 60.0}, {4, {}}});
    ASSERT_EQ(table.laps.size(), 3u) << "lap 0 and the unfinished lap 4 are not laps";
    ASSERT_EQ(table.sector_count(), 3u);
    EXPECT_TRUE(near(table.laps[0].sector_s, {30, 30, 30}));
    EXPECT_TRUE(near(table.laps[1].sector_s, {28, 32, 28}));
    EXPECT_TRUE(near(table.laps[2].sector_s, {31, std::nullopt, std::nullopt}));
    EXPECT_TRUE(near(table.best_s, {28, 30, 28}));
    EXPECT_TRUE(near({table.best_lap_s}, {88}));
    ASSERT_TRUE(table.best_sectors_s);
    EXPECT_NEAR(*table.best_sectors_s, 86, 1e-9);
    EXPECT_EQ(format_sector_table(table),
              "Lap\tS1\tS2\tS3\tLap time\n"
              "1\t0:30.00\t0:30.00*\t0:30.00\t1:30.00\n"
              "2\t0:28.00*\t0:32.00\t0:28.00*\t1:28.00*\n"
              "3\t0:31.00\t-\t-\t1:35.00\n"
              "Best sectors: 1:26.00\n"
              "Best rolling: -\n");
}

TEST(SectorTable, BestRollingFindsTheFastestLapLengthStartingAnywhere) {
    // A straight 1,000 m "lap" run twice: slow then fast, then fast then slow.
    // From the middle of the first lap to the middle of the second is fast all the way.
    std::vector<GeoPoint> points;
    std::vector<double> times;
    double t = 0;
    const auto run = [&](double first_half_mps, double second_half_mps, double offset_m) {
        for (int m = 0; m < 1000; m += 5) {
            points.emplace_back(45.0 + (offset_m + m) / 111320.0, 7.0);
            times.push_back(t);
            t += 5 / (m < 500 ? first_half_mps : second_half_mps);
        }
    };
    run(20, 40, 0);
    run(40, 20, 1000);
    const auto best = best_rolling_time(points, times, 1000);
    ASSERT_TRUE(best);
    EXPECT_NEAR(*best, 1000 / 40.0, 0.2);
    EXPECT_FALSE(best_rolling_time(points, times, 10000)) << "longer than the data";
    EXPECT_FALSE(best_rolling_time({}, {}, 1000));
}

}  // namespace
}  // namespace dravik
