// Time gap between laps: the reference stays at zero, a slower lap falls
// below it, the running filter and the distance lookups.
#include "dash/time_gap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/series_data.h"

namespace dravik {
namespace {

using test::series_of;

// A lap of `n` samples over 0..1 km at a steady pace of `minutes` per lap.
DistanceTimes steady_lap(std::size_t n, double minutes) {
    std::vector<std::optional<double>> distance, time;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(n - 1);
        distance.push_back(f);
        time.push_back(f * minutes);
    }
    return DistanceTimes::from(series_of(time), series_of(distance));
}

TEST(TimeGapTest, SlowerLapPlotsBelowZeroAndTheReferenceStaysAtZero) {
    const DistanceTimes reference_lap = steady_lap(200, 1.50);
    const DistanceTimes slower_lap = steady_lap(200, 1.55);  // 3 s slower over the lap
    const GapPlot reference = compute_gap_plot(reference_lap, nullptr);
    for (double g : reference.gap) EXPECT_EQ(g, 0.0);
    EXPECT_EQ(reference.min_gap, 0.0);
    EXPECT_EQ(reference.max_gap, 0.0);

    const GapReference ref(reference_lap);
    const GapPlot slower = compute_gap_plot(slower_lap, &ref);
    ASSERT_EQ(slower.gap.size(), 200u);
    for (std::size_t i = 1; i < slower.gap.size(); ++i) EXPECT_LT(slower.gap[i], 0.0) << i;
    // Identical laps are level everywhere, whatever the sampling.
    const GapPlot same = compute_gap_plot(steady_lap(137, 1.50), &ref);
    for (double g : same.gap) EXPECT_NEAR(g, 0.0, 1e-9);
    EXPECT_LT(slower.gap.back(), -1.0);
    EXPECT_NEAR(slower.min_gap, -3.0, 0.05);
    EXPECT_LE(slower.max_gap, 0.0);

    // A faster lap is ahead: above zero.
    const GapPlot faster = compute_gap_plot(steady_lap(200, 1.45), &ref);
    EXPECT_GT(faster.gap.back(), 1.0);
}

TEST(TimeGapTest, RunningFilterMeanThenExponential) {
    std::vector<double> raw(25, 0.0);
    raw[0] = 20;
    const auto out = smooth_gaps(raw, 20);
    EXPECT_DOUBLE_EQ(out[0], 20.0);
    EXPECT_DOUBLE_EQ(out[1], 10.0);             // mean of the two so far
    EXPECT_DOUBLE_EQ(out[19], 1.0);             // 20 / 20
    EXPECT_DOUBLE_EQ(out[20], 1.0 - 1.0 / 20);  // previous + (0 - previous) / 20
    EXPECT_TRUE(smooth_gaps({}, 20).empty());
}

TEST(TimeGapTest, ReferenceLookupAndIndexes) {
    DistanceTimes lap;
    lap.distance = {0.0, 0.5, 1.0};
    lap.time = {0.0, 0.7, 1.4};
    const GapReference ref(lap);
    EXPECT_DOUBLE_EQ(*ref.time_at(0.25), 0.35);  // between two points
    EXPECT_DOUBLE_EQ(*ref.time_at(0.5), 0.7);    // on a point
    EXPECT_EQ(ref.time_at(5.0), 1.4);            // past the end: the last time
    EXPECT_EQ(ref.time_at(-1.0), 0.0);           // before the start: the first
    EXPECT_FALSE(GapReference(DistanceTimes{}).time_at(0.1));

    GapPlot plot = compute_gap_plot(lap, nullptr);
    EXPECT_EQ(plot.index_after(0.25), 1u);
    EXPECT_EQ(plot.index_after(9.0), 2u);
    // Distance that falls back (a reset) is scanned, not binary-searched.
    plot.distance = {0.0, 0.8, 0.2, 0.9};
    plot.gap = {0, 0, 0, 0};
    plot.ordered = false;
    EXPECT_EQ(plot.index_after(0.5), 1u);
}

TEST(TimeGapTest, SeriesOfOtherLengthsAndMissingValues) {
    // Distance at half the rate of time: sample i takes distance floor(i x 0.5).
    const auto lap = DistanceTimes::from(series_of({0.0, 0.1, 0.2, std::nullopt, 0.4, 0.5}),
                                         series_of({0.0, 10.0, std::nullopt}));
    EXPECT_EQ(lap.distance, (std::vector<double>{0.0, 0.0, 10.0}));
    EXPECT_EQ(lap.time, (std::vector<double>{0.0, 0.1, 0.2}));
    EXPECT_TRUE(DistanceTimes::from(series_of({}), series_of({1.0})).distance.empty());
    EXPECT_TRUE(DistanceTimes::from(series_of({1.0}), series_of({})).distance.empty());
    const auto odd = DistanceTimes::from(series_of({1.0, NAN}), series_of({1.0, INFINITY}));
    EXPECT_EQ(odd.distance.size(), 1u);
}

}  // namespace
}  // namespace dravik
