/*
 * Checks how a gauge's stored JSON overrides combine with the range, precision and colour of its
 * channel. One test resolves overrides for drawing, where a missing, null or wrongly typed entry
 * falls back to the channel's own value. The others cover the range and percent arithmetic and the
 * values and step sizes offered for editing. Automatic colours come from state shared by all
 * ColorSequence objects, so the test that uses them resets it before and after.
 */
#include "dash/gauge_overrides.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

using nlohmann::json;

// Sets just the metadata and adds no samples, as the overrides are resolved from the name, range
// and precision.
ChannelData series(const char* channel, double min, double max, int precision) {
    ChannelData d;
    d.channel = channel;
    d.min = min;
    d.max = max;
    d.precision = precision;
    return d;
}

TEST(GaugeOverrides, OverridesTakePrecedenceWhereTheyHoldAValue) {
    ColorSequence::reset();
    ColorSequence colors;
    struct Case {
        const char* name;
        json overrides;  // the "RPM" override object
        double min, max;
        int precision;
        bool autoselect;
        Rgba color;
    };
    const Rgba auto_color = *parse_color("A0A0A0");  // the sequence's first colour, kept for "RPM"
    // Precision is cut to a whole number and limited to 6, so 2.9 gives 2 and 40 gives 6. The text
    // "5" is not converted to a number, and the 1 for autoselect_color does not count as a
    // boolean. A fixed colour needs autoselect_color to be false; without a usable base_color it
    // is white.
    const Case cases[] = {
        {"none", nullptr, 0, 9000, 0, true, auto_color},
        {"range", {{"min_value", 1000}, {"max_value", 8000}}, 1000, 8000, 0, true, auto_color},
        {"nulls keep the channel's",
         {{"min_value", nullptr}, {"precision", nullptr}},
         0,
         9000,
         0,
         true,
         auto_color},
        {"wrong types ignored",
         {{"min_value", "5"}, {"max_value", true}, {"autoselect_color", 1}},
         0,
         9000,
         0,
         true,
         auto_color},
        {"precision truncated", {{"precision", 2.9}}, 0, 9000, 2, true, auto_color},
        {"precision clamped", {{"precision", 40}}, 0, 9000, 6, true, auto_color},
        {"fixed colour",
         {{"autoselect_color", false}, {"base_color", {0.5, 0, 1, 1}}},
         0,
         9000,
         0,
         false,
         {0.5, 0, 1, 1}},
        {"fixed colour absent: white",
         {{"autoselect_color", false}},
         0,
         9000,
         0,
         false,
         {1, 1, 1, 1}},
        {"fixed colour unreadable: white",
         {{"autoselect_color", false}, {"base_color", "red"}},
         0,
         9000,
         0,
         false,
         {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        json config = {{"Gauge Type", {{"gauge", "Analog"}}}, {"Channel", {{"channel", "RPM"}}}};
        // The "none" case leaves the "overrides" key out altogether instead of storing a null
        // there.
        if (!c.overrides.is_null()) config["Channel"]["overrides"]["RPM"] = c.overrides;
        // All cases ask for "RPM" from the same sequence, so the automatic colour must stay the
        // first one and not move on with each call.
        const auto o = select_overrides(config, series("RPM", 0, 9000, 0), "Channel", colors);
        EXPECT_EQ(o.minval, c.min) << c.name;
        EXPECT_EQ(o.maxval, c.max) << c.name;
        EXPECT_EQ(o.precision, c.precision) << c.name;
        EXPECT_EQ(o.autoselect_color, c.autoselect) << c.name;
        EXPECT_EQ(o.base_color, c.color) << c.name;
    }
    // Puts the shared sequence back to its start, so that later tests in this process do not
    // depend on the colours taken here.
    ColorSequence::reset();
}

TEST(GaugeOverrides, RangesAndPercent) {
    GaugeOverrides o;
    o.minval = -3;
    o.maxval = 3;
    EXPECT_TRUE(o.is_plus_minus_gauge());
    o.minval = 0;
    EXPECT_FALSE(o.is_plus_minus_gauge());
    o.maxval = 0;
    // An empty range is reported as a tiny positive number, which keeps it usable as a divisor.
    EXPECT_EQ(o.minmax_range(), 1e-09);
    struct Case {
        double value, min, max, percent;
    };
    // Results are limited to 0..100, so -10 gives 0 and 900 gives 100. For -3..3 the value 0 is 3
    // of 6, or 50 percent.
    const Case cases[] = {
        {50, 0, 200, 25}, {-10, 0, 200, 0}, {900, 0, 200, 100}, {5, 5, 5, 0}, {0, -3, 3, 50}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(value_to_percent(c.value, c.min, c.max), c.percent) << c.value;
}

TEST(GaugeOverrides, TheDialogsDefaultsAndSteps) {
    ChannelMeta rpm("RPM");
    rpm.min = 0;
    rpm.max = 9000;
    // Stored entries win and gaps are filled from the channel's metadata. With neither, as in the
    // second call, the range is -1000..1000 with precision 2.
    const json filled = filled_override_object({{"precision", 0}}, &rpm);
    EXPECT_EQ(filled["min_value"], 0.0);
    EXPECT_EQ(filled["max_value"], 9000.0);
    EXPECT_EQ(filled["precision"], 0);  // what was stored stays
    EXPECT_EQ(filled["autoselect_color"], true);
    EXPECT_EQ(filled["base_color"], json::parse("[1.0, 1.0, 1.0, 1.0]"));
    const json unknown = filled_override_object(nullptr, nullptr);
    EXPECT_EQ(unknown["min_value"], -1000.0);
    EXPECT_EQ(unknown["max_value"], 1000.0);
    EXPECT_EQ(unknown["precision"], 2);

    struct Case {
        double min, max;
        int precision;
        double step;
    };
    // Ranges from 50 to 1000 step by a hundredth, so 500 gives 5; 9000, 20000 and 200000 give 10,
    // 100 and 1000. At precision 0 the 0.5 for a range of 50 becomes 1, as a half could not be
    // shown, and an empty range also steps by 1.
    const Case cases[] = {{0, 9000, 0, 10}, {0, 200000, 2, 1000}, {0, 20000, 2, 100},
                          {0, 50, 2, 0.5},  {0, 50, 0, 1},        {5, 5, 2, 1},
                          {0, 1000, 0, 10}, {0, 500, 1, 5}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(override_value_step(c.min, c.max, c.precision), c.step) << c.max;
}

}  // namespace
}  // namespace dravik
