/*
 * Checks the arithmetic that turns a gauge's value and range into shapes: angles for dials, scale
 * factors for nested dials and pixel spans for bars. The functions are called with plain numbers
 * and share no state, so no drawing is involved and the tests can run in any order. The tables
 * concentrate on the edges, such as values outside the range, a range of zero and a minimum below
 * zero.
 */
#include "dash/gauge_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dravik {
namespace {

// The end angle is 180 plus 270 times the filled fraction: 50 of 0..100 gives 180 + 135 = 315, and
// 0 within -3..3 is also half. NaN gives an empty arc.
TEST(GaugeGeometry, AnalogArcsSweepFromSixOClockAndClamp) {
    struct Case {
        double value, min, max, end;
    };
    const Case cases[] = {
        {50, 0, 100, 315},   // half: over 9 o'clock up to 10:30
        {0, 0, 100, 180},    // empty
        {100, 0, 100, 450},  // full: round to 3 o'clock
        {250, 0, 100, 450},  // above the top: a full arc
        {-20, 0, 100, 180},  // below the bottom: empty
        {5, 5, 5, 180},      // a zero range counts as 1
        {0, -3, 3, 315},    {std::nan(""), 0, 100, 180},
    };
    for (const auto& c : cases) {
        const auto arc = analog_arc(c.value, c.min, c.max);
        EXPECT_DOUBLE_EQ(arc.start, 180) << c.value;
        EXPECT_DOUBLE_EQ(arc.end, c.end) << c.value;
    }
}

TEST(GaugeGeometry, NestedArcsShrinkAndStopBeforeZero) {
    const auto three = nested_arc_scales(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[0], 1.0);
    EXPECT_DOUBLE_EQ(three[1], 0.8);
    EXPECT_NEAR(three[2], 0.6, 1e-12);
    EXPECT_NEAR(nested_arc_scales(4)[3], 0.42, 1e-12);
    const auto many = nested_arc_scales(40);
    EXPECT_EQ(many.size(), 17u);  // the factor reaches 0 after 0.8 - 16 x 0.05
    for (std::size_t i = 1; i < many.size(); ++i) {
        EXPECT_GT(many[i], 0) << i;
        EXPECT_LT(many[i], many[i - 1]) << i;
    }
    EXPECT_TRUE(nested_arc_scales(0).empty());
}

TEST(GaugeGeometry, BarSpans) {
    const double W = 400;
    struct Case {
        const char* name;
        double value, min, max;
        const char* orientation;
        double x0, x1;
        BarOrientation used;
        BarTextAlign align;
    };
    // With a range of -1..1 over 400 pixels zero lies at 200, so -0.5 fills 100 to 200 and 0.5
    // fills 200 to 300. The orientation text is matched without regard to case.
    const Case cases[] = {
        {"left-right quarter", 25, 0, 100, "Left-Right", 0, 100, BarOrientation::left_right,
         BarTextAlign::left},
        {"right-left quarter", 25, 0, 100, "right-left", 300, 400, BarOrientation::right_left,
         BarTextAlign::right},
        {"center shows all", 25, 0, 100, "CENTER", 0, 400, BarOrientation::center,
         BarTextAlign::center},
        {"negative minimum forces center", -0.5, -1, 1, "left-right", 100, 200,
         BarOrientation::center, BarTextAlign::center},
        {"positive side", 0.5, -1, 1, "right-left", 200, 300, BarOrientation::center,
         BarTextAlign::center},
        {"clamped high", 9, 0, 5, "left-right", 0, 400, BarOrientation::left_right,
         BarTextAlign::left},
        {"unknown orientation", 50, 0, 100, "diagonal", 0, 200, BarOrientation::left_right,
         BarTextAlign::left},
    };
    for (const auto& c : cases) {
        const auto span = bar_span(c.value, c.min, c.max, bar_orientation_from(c.orientation), W);
        EXPECT_DOUBLE_EQ(span.x0, c.x0) << c.name;
        EXPECT_DOUBLE_EQ(span.x1, c.x1) << c.name;
        // The span reports the orientation actually used, which differs from the requested one
        // when the minimum is negative.
        EXPECT_EQ(span.orientation, c.used) << c.name;
        EXPECT_EQ(span.align, c.align) << c.name;
    }
}

}  // namespace
}  // namespace dravik
