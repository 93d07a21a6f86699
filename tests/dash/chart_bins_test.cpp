// Heat colours, histogram bins and the scatter plot's choice of samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dash/heat_gradient.h"
#include "dash/histogram.h"
#include "dash/scatter_points.h"
#include "live/series.h"

namespace dravik {
namespace {

TEST(HeatColorGradient, StopsBetweenStopsAndClamping) {
    struct Case {
        double fraction;
        Rgba color;
    };
    // The stops are blue at 0, green at 1/3, yellow at 2/3 and red at 1; 1/6 lies halfway between
    // blue and green, which gives (0, 0.5, 0.5). Fractions outside 0 to 1 take the end colours,
    // and NaN takes the first.
    const Case cases[] = {
        {-5, {0, 0, 1, 1}},          {0, {0, 0, 1, 1}},
        {1.0 / 6, {0, 0.5, 0.5, 1}}, {1.0 / 3, {0, 1, 0, 1}},
        {0.5, {0.5, 1, 0, 1}},       {2.0 / 3, {1, 1, 0, 1}},
        {5.0 / 6, {1, 0.5, 0, 1}},   {1, {1, 0, 0, 1}},
        {7, {1, 0, 0, 1}},           {std::numeric_limits<double>::quiet_NaN(), {0, 0, 1, 1}}};
    for (const Case& c : cases) {
        const Rgba got = HeatColorGradient::color_at(c.fraction);
        EXPECT_NEAR(got.r, c.color.r, 1e-9) << c.fraction;
        EXPECT_NEAR(got.g, c.color.g, 1e-9) << c.fraction;
        EXPECT_NEAR(got.b, c.color.b, 1e-9) << c.fraction;
        EXPECT_EQ(got.a, 1) << c.fraction;
    }
    EXPECT_EQ(HeatColorGradient::fraction(15, 10, 20), 0.5);
    EXPECT_TRUE(std::isfinite(HeatColorGradient::fraction(3, 3, 3)));
}

TEST(Histogram, BinsAndTheirEdges) {
    // Twenty bins over 0 to 20 are 1 wide and include their lower edge, so 1 belongs to bin 1, not
    // bin 0.
    const Histogram h(0, 20);
    ASSERT_EQ(h.upper_bounds().size(), 20u);
    EXPECT_EQ(h.bin_of(0), 0u);
    EXPECT_EQ(h.bin_of(0.999), 0u);
    EXPECT_EQ(h.bin_of(1), 1u);
    EXPECT_EQ(h.bin_of(19), 19u);
    EXPECT_EQ(h.bin_of(20), 19u) << "the maximum counts in the last bin";
    // EXPECT_THROW would check the type alone; catching the exception here lets the message be
    // compared too.
    try {
        h.bin_of(20.5);
        ADD_FAILURE() << "no error outside the range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Histogram value out of range: 20.5 min, max: 0,20");
    }
    // NaN is neither below the minimum nor above the maximum, so a check made of those two
    // comparisons alone would let it through.
    EXPECT_THROW(h.bin_of(std::numeric_limits<double>::quiet_NaN()), std::out_of_range);
}

ChannelData values_of(std::vector<std::optional<double>> v) {
    ChannelData d;
    d.values = std::move(v);
    return d;
}

std::size_t total(const Histogram& h) {
    std::size_t sum = 0;
    for (auto c : h.counts()) sum += c;
    return sum;
}

TEST(SeriesHistogram, CountsSeriesIncludingConstantAndGappySeries) {
    std::vector<std::optional<double>> zero_to_twenty;
    for (int i = 0; i <= 20; ++i) zero_to_twenty.push_back(i);
    const ChannelData ramp = values_of(zero_to_twenty);
    SeriesHistogram h;
    h.rebuild(&ramp);
    ASSERT_TRUE(h.histogram());
    EXPECT_EQ(h.histogram()->counts()[19], 2u) << "19 and 20 share the last bin";
    EXPECT_EQ(h.histogram()->counts()[0], 1u);
    EXPECT_EQ(total(*h.histogram()), 21u);

    const ChannelData constant = values_of({7.0, 7.0, 7.0});
    h.rebuild(&constant);
    ASSERT_TRUE(h.histogram());
    EXPECT_EQ(h.histogram()->highest_count(), 3u) << "all in one bin";

    const ChannelData gappy =
        values_of({std::nullopt, std::numeric_limits<double>::infinity(), 1.0, 2.0});
    h.rebuild(&gappy);
    EXPECT_EQ(total(*h.histogram()), 2u);

    const ChannelData none = values_of({std::nullopt});
    h.rebuild(&none);
    EXPECT_FALSE(h.histogram());
}

TEST(SeriesHistogram, LiveCountsMatchTheRingAndNewExtremesRebuild) {
    auto ring = std::make_shared<RingSeries>(5);
    ChannelData live;
    live.view = ring;
    // The bins start out covering 1 to 5. Dropping the 1 at the first step doesn't narrow them, so
    // the 1 pushed next still fits; 9 lies outside and asks for a rebuild, with the ring then
    // holding 5, 3, 1, 5, 9.
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) ring->push(v);
    SeriesHistogram h;
    h.rebuild(&live);
    struct Step {
        double value;
        bool rebuild;
    };
    // Each push drops the oldest value; values inside the bins are counted in place.
    for (const Step& s : {Step{3.0, false}, Step{1.0, false}, Step{5.0, false}, Step{9.0, true},
                          Step{4.0, false}}) {
        ring->push(s.value);
        h.update(1, 1);
        EXPECT_EQ(h.needs_rebuild(), s.rebuild) << s.value;
        // This has to precede the recount below, because bin_of throws for a value outside the
        // current range.
        if (h.needs_rebuild()) h.rebuild(&live);
        std::size_t finite = 0;
        // The expected counts are taken afresh from the ring with the histogram's own bins, so an
        // in-place update that missed the dropped value would show.
        std::vector<std::size_t> want(h.histogram()->counts().size());
        for (std::size_t i = 0; i < ring->size(); ++i)
            if (auto v = ring->at(i)) ++want[h.histogram()->bin_of(*v)], ++finite;
        EXPECT_EQ(h.histogram()->counts(), want) << "after " << s.value;
    }
    EXPECT_EQ(h.histogram()->max(), 9);
}

TEST(ScatterPoints, EveryKthSampleAndPositions) {
    struct Case {
        std::size_t samples, step, dots;
    };
    // The expected steps are samples / 3000 rounded to nearest, and at least 1: 4499 gives 1 and
    // 4500 gives 2. The dots are samples / step rounded up, so 1000000 / 333 = 3003.003 gives
    // 3004.
    for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{3000, 1, 3000}, Case{4499, 1, 4499},
                          Case{4500, 2, 2250}, Case{6000, 2, 3000}, Case{1'000'000, 333, 3004}}) {
        EXPECT_EQ(scatter_step(c.samples), c.step) << c.samples;
        EXPECT_EQ(scatter_dot_count(c.samples), c.dots) << c.samples;
    }
    // The third argument is the range, not the maximum: (15 - 10) / 10 = 0.5.
    EXPECT_EQ(scatter_fraction(15, 10, 10), 0.5);
    EXPECT_EQ(scatter_fraction(5, 5, 0), 0) << "a zero range counts as 1e-09";
    EXPECT_TRUE(spans_zero(-2, 2));
    EXPECT_FALSE(spans_zero(0, 2));
    EXPECT_FALSE(spans_zero(10, 20));
}

}  // namespace
}  // namespace dravik
