// Time slip along the reference lap: a wider line at the same pace slips
// nothing, a slow sector shows where the time went, and at the finish the
// slip is the lap-time difference.
#include "dash/time_slip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace dravik {
namespace {

constexpr double kLat = 45.0, kLon = 7.0;

// A lap round a circle of `radius` metres from angle 0, sampled every `dt`
// seconds, at the speed `pace(fraction of the lap)` in m/s; three sectors.
SlipLap circle_lap(double radius, double dt, const std::function<double(double)>& pace) {
    SlipLap lap;
    const double length = 2 * M_PI * radius;
    const double m_per_deg_lat = 111320, m_per_deg_lon = 111320 * std::cos(kLat * M_PI / 180);
    double s = 0, t = 0;
    int next_sector = 1;
    while (s < length) {
        const double a = s / radius;
        lap.points.emplace_back(kLat + radius * std::sin(a) / m_per_deg_lat,
                                kLon + radius * (1 - std::cos(a)) / m_per_deg_lon);
        lap.time_s.push_back(t);
        if (next_sector < 3 && s >= length * next_sector / 3) {
            lap.sector_starts.push_back(lap.points.size() - 1);
            ++next_sector;
        }
        const double v = pace(s / length);
        s += v * dt;
        t += dt;
    }
    // The crossing between the last sample and the next.
    const double over = s - length;
    lap.lap_time_s = t - over / pace(1.0);
    return lap;
}

TEST(TimeSlip, AWiderLineAtTheSamePaceSlipsNothing) {
    const auto ref = circle_lap(300, 0.1, [](double) { return 30.0; });
    // 3 % longer, 3 % faster: the same time everywhere, on more metres.
    const auto wide = circle_lap(309, 0.1, [](double) { return 30.9; });
    const auto traces = compute_time_slip({ref, wide});
    ASSERT_EQ(traces.size(), 2u);
    for (double s : traces[0].slip_s) EXPECT_EQ(s, 0.0);
    double worst = 0;
    for (double s : traces[1].slip_s) worst = std::max(worst, std::abs(s));
    EXPECT_LT(worst, 0.02);
    EXPECT_NEAR(traces[1].slip_s.back(), wide.lap_time_s - ref.lap_time_s, 0.01);

    // Each point names the lap's sample it comes from; the finish the last one.
    for (const auto& [trace, lap] : {std::pair{&traces[0], &ref}, std::pair{&traces[1], &wide}}) {
        ASSERT_EQ(trace->sample.size(), trace->distance_m.size());
        EXPECT_EQ(trace->sample.front(), 0u);
        EXPECT_EQ(trace->sample.back(), lap->points.size() - 1);
        EXPECT_TRUE(std::is_sorted(trace->sample.begin(), trace->sample.end()));
    }
}

TEST(TimeSlip, ASlowSectorShowsWhereTheTimeWentAndTheFinishIsTheLapTimeDifference) {
    const auto ref = circle_lap(300, 0.05, [](double) { return 30.0; });
    const auto slow =
        circle_lap(300, 0.05, [](double f) { return f > 1.0 / 3 && f < 2.0 / 3 ? 25.0 : 30.0; });
    const auto traces = compute_time_slip({ref, slow});
    const double length = 2 * M_PI * 300;
    const SlipTrace& t = traces[1];
    EXPECT_NEAR(t.at(length * 0.30), 0.0, 0.02) << "the first sector is as fast";
    EXPECT_GT(t.at(length * 0.60), t.at(length * 0.40) + 1) << "the time goes in the second";
    EXPECT_NEAR(t.at(length * 0.90), t.at(length * 0.70), 0.05) << "and stays lost in the third";
    EXPECT_GT(t.at(length * 0.5), 0) << "behind is above zero";
    EXPECT_NEAR(t.slip_s.back(), slow.lap_time_s - ref.lap_time_s, 0.01);
    EXPECT_NEAR(t.distance_m.back(), traces[0].distance_m.back(), 1e-6);
}

TEST(TimeSlip, LapsThatDoNotPairUpAreStretchedBetweenStartAndFinish) {
    auto ref = circle_lap(300, 0.1, [](double) { return 30.0; });
    auto other = circle_lap(300, 0.1, [](double) { return 28.0; });
    other.sector_starts.pop_back();  // one sector crossing missed
    const auto traces = compute_time_slip({ref, other, SlipLap{}});
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_NEAR(traces[1].slip_s.back(), other.lap_time_s - ref.lap_time_s, 0.01);
    EXPECT_TRUE(traces[2].slip_s.empty());
    EXPECT_TRUE(compute_time_slip({}).empty());
}

}  // namespace
}  // namespace dravik
