// Line-chart decimation against a brute-force min/max per pixel column.
#include "dash/minmax_pyramid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/series_data.h"

namespace dravik {
namespace {

using test::series_of;

// The column of each sample by the column boundaries, found by a plain scan.
std::vector<PlotColumn> brute_force(const ChannelData& values, const ChannelData& xs, double offset,
                                    double x0, double x1, std::size_t columns) {
    std::vector<PlotColumn> out(columns);
    // With x0 equal to x1 the width is 0, so a sample exactly there passes every boundary and ends
    // in the last column.
    const double width = (x1 - x0) / static_cast<double>(columns);
    const std::size_t n = values.count();
    for (std::size_t i = 0; i < n; ++i) {
        // Values and x may differ in length, so sample i takes the x at the same fraction of its
        // series. With 20000 values and 10000 x, samples 6 and 7 both read x 3. The multiplication
        // comes first, since i / n in integers is 0 for every i.
        const std::size_t xi = i * xs.count() / n;
        const auto xv = xs.value_at(xi);
        if (!xv || !std::isfinite(*xv)) continue;
        const double x = *xv - offset;
        if (x < x0 || x > x1) continue;
        // A sample on a boundary belongs to the column that starts there, except that the loop
        // stops at the last column, which so also takes x equal to x1. With four columns over
        // 0..100, x 25 goes to column 1 and x 100 to column 3.
        std::size_t c = 0;
        while (c + 1 < columns && x >= x0 + width * static_cast<double>(c + 1)) ++c;
        PlotColumn& col = out[c];
        const auto v = values.value_at(i);
        // A missing value marks its column as a gap, while NaN or infinity is dropped further down
        // without a mark.
        if (!v) {
            col.has_gap = true;
            continue;
        }
        if (!std::isfinite(*v)) continue;
        // The first finite value is stored as it is, because there is nothing yet to compare with.
        // has_points is raised after both lines, or max would be compared with a value no sample
        // had set.
        col.min = col.has_points ? std::min(col.min, *v) : *v;
        col.max = col.has_points ? std::max(col.max, *v) : *v;
        col.has_points = true;
    }
    return out;
}

// Min and max are compared only in columns that hold points. Equality is exact: an extreme is one
// of the samples, so no rounding is allowed for. A failed ASSERT leaves this helper only, and the
// calling test carries on with its next case.
void expect_same_columns(const std::vector<PlotColumn>& got, const std::vector<PlotColumn>& want,
                         const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].has_points, want[c].has_points) << what << " column " << c;
        ASSERT_EQ(got[c].has_gap, want[c].has_gap) << what << " column " << c;
        if (!want[c].has_points) continue;
        ASSERT_EQ(got[c].min, want[c].min) << what << " column " << c;
        ASSERT_EQ(got[c].max, want[c].max) << what << " column " << c;
    }
}

TEST(MinMaxPyramid, QueriesEqualAScanForEveryRange) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-50, 50);
    std::vector<std::optional<double>> raw(5000);
    for (auto& v : raw) v = value(rng);
    raw[17] = std::nullopt;
    raw[300] = std::numeric_limits<double>::quiet_NaN();
    raw[4095] = std::numeric_limits<double>::infinity();
    raw[4999] = 1000;  // the last, partial block
    const ChannelData data = series_of(raw);
    const MinMaxPyramid pyramid(&data);
    // The upper bound is inclusive, so b can be 5000, the end of a half-open range a..b that takes
    // in the last sample.
    std::uniform_int_distribution<std::size_t> index(0, raw.size());
    for (int round = 0; round < 3000; ++round) {
        std::size_t a = index(rng), b = index(rng);
        if (a > b) std::swap(a, b);
        // These two starting values survive when a..b holds no finite sample, so the query has to
        // return the same pair for such a range.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        bool gap = false;
        for (std::size_t i = a; i < b; ++i) {
            if (!raw[i])
                gap = true;
            else if (std::isfinite(*raw[i]))
                lo = std::min(lo, *raw[i]), hi = std::max(hi, *raw[i]);
        }
        const MinMax got = pyramid.query(a, b);
        ASSERT_EQ(got.min, lo) << a << ".." << b;
        ASSERT_EQ(got.max, hi) << a << ".." << b;
        ASSERT_EQ(got.has_gap, gap) << a << ".." << b;
    }
    EXPECT_TRUE(pyramid.query(10, 10).empty());
    EXPECT_TRUE(pyramid.query(300, 301).empty()) << "NaN alone is skipped";
    EXPECT_TRUE(pyramid.query(17, 18).has_gap);
}

TEST(MinMaxPyramid, ExtendingEqualsBuildingAfresh) {
    std::vector<std::optional<double>> raw;
    ChannelData data;
    data.values.emplace();
    MinMaxPyramid grown(&data);
    // The sizes compared are 1, 16, 32, 49, 304, 305 and 605, each grown from the one before.
    // extend() has to follow the appending and precede the queries.
    for (std::size_t step : {1, 15, 16, 17, 255, 1, 300}) {
        for (std::size_t i = 0; i < step; ++i)
            data.values->push_back(std::sin(double(data.values->size())) * 10);
        grown.extend();
        const MinMaxPyramid fresh(&data);
        const std::size_t n = data.values->size();
        for (std::size_t a : {std::size_t{0}, n / 3, n - 1})
            for (std::size_t b : {n / 2, n}) {
                if (a > b) continue;
                EXPECT_EQ(grown.query(a, b).min, fresh.query(a, b).min) << n;
                EXPECT_EQ(grown.query(a, b).max, fresh.query(a, b).max) << n;
            }
    }
}

TEST(Decimation, EqualsBruteForceOverWidthsAndRanges) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 5);
    const std::size_t n = 20000;
    std::vector<std::optional<double>> raw(n),
        time(n / 2);  // the x series is half as long: floor(i x r)
    for (std::size_t i = 0; i < n; ++i) raw[i] = 100 + noise(rng);
    for (std::size_t i = 0; i < time.size(); ++i) time[i] = 1000.0 + double(i) * 40;
    raw[777] = std::nullopt;
    raw[12345] = -std::numeric_limits<double>::infinity();
    const ChannelData values = series_of(raw), xs = series_of(time);
    const MinMaxPyramid pyramid(&values);
    const PlotXAxis axis(&xs, n, 1000);
    ASSERT_TRUE(axis.ordered());
    const double full = *axis.last_x();
    struct Case {
        std::size_t width;
        double from, to;  // fractions of the full range
    };
    // The cases run from one column for everything to far more columns than samples: the last 0.1
    // percent of the range holds about ten x steps, spread over 4000 columns. The final case has
    // equal ends.
    const Case cases[] = {{1, 0, 1},         {7, 0, 1},          {1000, 0, 1},     {1920, 0, 1},
                          {1000, 0.3, 0.31}, {500, 0.0, 0.0001}, {333, 0.5, 0.75}, {4000, 0.999, 1},
                          {100, 0.01, 0.02}, {1000, 0.2, 0.2}};
    for (const Case& c : cases) {
        const double x0 = full * c.from, x1 = full * c.to;
        std::vector<PlotColumn> got(c.width);
        decimate(pyramid, axis, x0, x1, got);
        expect_same_columns(got, brute_force(values, xs, 1000, x0, x1, c.width),
                            std::to_string(c.width) + " px " + std::to_string(c.from) + ".." +
                                std::to_string(c.to));
    }
}

TEST(Decimation, XThatGoesBackIsScannedNotSearched) {
    // A distance channel that resets halfway, and a missing x.
    std::vector<std::optional<double>> raw, dist;
    // x runs 0..199 and then 50..249, so samples 60 and 210 share x 60, and one column has to
    // gather points from two separate stretches.
    for (int i = 0; i < 400; ++i) {
        raw.push_back(i % 50);
        dist.push_back(i < 200 ? i : i - 150);
    }
    dist[10] = std::nullopt;
    raw[300] = std::nullopt;
    const ChannelData values = series_of(raw), xs = series_of(dist);
    const MinMaxPyramid pyramid(&values);
    const PlotXAxis axis(&xs, raw.size(), 0);
    EXPECT_FALSE(axis.ordered());
    EXPECT_EQ(axis.first_after(60), 61u);
    for (std::size_t width : {1, 13, 250, 1000}) {
        std::vector<PlotColumn> got(width);
        decimate(pyramid, axis, 0, 249, got);
        expect_same_columns(got, brute_force(values, xs, 0, 0, 249, width), std::to_string(width));
    }
}

TEST(Decimation, ASingleSampleSpikeShowsAtEveryZoom) {
    const std::size_t n = 1'000'000, spike = 618'034;
    std::vector<std::optional<double>> raw(n), time(n);
    for (std::size_t i = 0; i < n; ++i) {
        raw[i] = std::sin(double(i) * 0.001);
        time[i] = double(i) * 20;  // 50 Hz in milliseconds
    }
    raw[spike] = 500;
    const ChannelData values = series_of(raw), xs = series_of(time);
    const MinMaxPyramid pyramid(&values);
    const PlotXAxis axis(&xs, n, 0);
    const double at = *axis.x_at(spike), full = *axis.last_x();
    std::vector<PlotColumn> columns(1000);
    // From the whole hour down to a window a few samples wide, each centred near the spike.
    for (double span = full; span >= 40; span /= 3.7) {
        // The spike sits 37 percent into the window, which is cut off where it would pass the end
        // of the data. The spans shrink to about 41.6 ms, where only the spike and the sample
        // after it are left.
        const double x0 = std::max(0.0, at - span * 0.37), x1 = std::min(full, x0 + span);
        decimate(pyramid, axis, x0, x1, columns);
        double highest = -1;
        for (const PlotColumn& c : columns)
            if (c.has_points) highest = std::max(highest, c.max);
        EXPECT_EQ(highest, 500) << "span " << span;
    }
    // Memory the chart adds stays small against the series' own 16 bytes a point.
    EXPECT_LE(double(pyramid.memory_bytes()) / double(n), 16.0 / 8);
}

TEST(PlotXAxis, FindsTheFirstSampleWithALargerX) {
    const ChannelData xs = series_of({0.0, 10.0, 10.0, 20.0, 30.0});
    const PlotXAxis axis(&xs, 5, 0);
    struct Case {
        double x;
        std::size_t after, at_or_after;
    };
    // Samples 1 and 2 share x 10: first_at_or_after gives 1, while first_after passes both and
    // gives 3. A result of 5, the sample count, means that no sample qualifies.
    for (const Case& c : {Case{-1, 0, 0}, Case{0, 1, 0}, Case{5, 1, 1}, Case{10, 3, 1},
                          Case{30, 5, 4}, Case{99, 5, 5}}) {
        EXPECT_EQ(axis.first_after(c.x), c.after) << c.x;
        EXPECT_EQ(axis.first_at_or_after(c.x), c.at_or_after) << c.x;
    }
    // Empty and single-point series, an absent x series.
    const ChannelData empty = series_of({});
    std::vector<PlotColumn> out(10);
    decimate(MinMaxPyramid(&empty), PlotXAxis(&empty, 0, 0), 0, 1, out);
    for (const PlotColumn& c : out) EXPECT_FALSE(c.has_points);
    const ChannelData one = series_of({4.0});
    decimate(MinMaxPyramid(&one), PlotXAxis(nullptr, 1, 0), 0, 1, out);
    for (const PlotColumn& c : out) EXPECT_FALSE(c.has_points);
    // The lone x of 4 less the offset 4 is 0, so a range of no width still finds the sample and
    // puts it in the last column, as brute_force would.
    decimate(MinMaxPyramid(&one), PlotXAxis(&one, 1, 4), 0, 0, out);
    EXPECT_TRUE(out.back().has_points);
}

}  // namespace
}  // namespace dravik
