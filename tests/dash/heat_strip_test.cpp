// The heat chart's colour strip and the distance check of the chart modes.
#include "dash/heat_strip.h"

#include <gtest/gtest.h>

#include <vector>

#include "dash/heat_gradient.h"
#include "support/series_data.h"

namespace dravik {
namespace {

using test::series_of;

TEST(HeatStrip, SamplesFillUpToTheirXAndTheRestStaysEmpty) {
    EXPECT_EQ(heat_strip_step(0), 1u);
    EXPECT_EQ(heat_strip_step(1999), 1u);
    EXPECT_EQ(heat_strip_step(4000), 2u);
    EXPECT_EQ(heat_strip_step(5999), 2u);

    // A ramp 0..1 over x 0..1, drawn up to an end of 2: the second half is empty.
    const std::size_t n = 4001;
    std::vector<std::optional<double>> ramp(n), xs(n);
    for (std::size_t i = 0; i < n; ++i) ramp[i] = xs[i] = double(i) / double(n - 1);
    ramp[2000] = std::nullopt;  // skipped: the next sample fills its cells
    const ChannelData values = series_of(ramp), x = series_of(xs);
    const PlotXAxis axis(&x, n, 0);
    std::vector<std::optional<Rgba>> strip(HEAT_STRIP_PIXELS);
    render_heat_strip(values, axis, 0, 1, 0, 2, strip);
    ASSERT_TRUE(strip[0]);
    EXPECT_EQ(*strip[0], (Rgba{0, 0, 1, 1}));
    for (std::size_t p = 0; p <= 1000; ++p) ASSERT_TRUE(strip[p]) << p;
    for (std::size_t p = 1001; p < HEAT_STRIP_PIXELS; ++p) ASSERT_FALSE(strip[p]) << p;
    EXPECT_EQ(*strip[1000], (Rgba{1, 0, 0, 1}));
    // Pixel 500 shows the sample at x = 0.5 (value 0.5 gives halfway between green and yellow).
    EXPECT_NEAR(strip[500]->r, 0.5, 0.01);
    EXPECT_NEAR(strip[500]->g, 1, 1e-9);

    // Nothing to draw over an empty or inverted range.
    render_heat_strip(values, axis, 0, 1, 1, 1, strip);
    for (const auto& c : strip) EXPECT_FALSE(c);
}

TEST(HeatStrip, DistanceIsMeaningfulWhenItGrowsWithTime) {
    const ChannelData time = series_of({10.0, 11.0, 12.0});
    struct Case {
        std::vector<std::optional<double>> distance;
        bool meaningful;
    };
    for (const Case& c : {Case{{0.0, 1.0, 2.0}, true}, Case{{0.0, 0.0, 0.0}, false},
                          Case{{}, false}, Case{{0.0, 0.0, 1e-6}, false},
                          Case{{0.0, 0.0, 3e-6}, true}, Case{{0.0, std::nullopt}, false}}) {
        const ChannelData d = series_of(c.distance);
        EXPECT_EQ(distance_is_meaningful(&time, &d), c.meaningful) << c.distance.size();
    }
    EXPECT_FALSE(distance_is_meaningful(&time, nullptr));
    const ChannelData still = series_of({5.0, 5.0});
    const ChannelData d = series_of({1.0, 2.0});
    EXPECT_FALSE(distance_is_meaningful(&still, &d)) << "no time passes";
}

}  // namespace
}  // namespace dravik
