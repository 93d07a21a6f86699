/*
 * Pins down the plain functions behind the channel editors: smoothing slider, spin steps, limits,
 * names and titles, choice lists and scaling plots. No widget is made; values go in and the
 * returned numbers or labels are compared. The case tables sit mostly where a rule switches over.
 * Odd input is expected to fall back to something that can be shown, such as the end of a slider
 * or a default label, rather than to fail.
 */
#include "config/channel_editor_rules.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// The slider and the factor both ways, and the label under the slider.
TEST(ChannelEditorRules, SmoothingSliderFactorAndLabel) {
    struct Case {
        int slider;
        double alpha;
        const char* label;
    };
    // Past 0 the factor falls in a straight line from 0.1, as 0.1 * (1 - slider / 1000000): 500000
    // gives 0.05. Slider 0 is the exception and jumps to 1.0. The label is the percentage cut off,
    // not rounded, so 9999 shows "0" and 10000 shows "1".
    const Case cases[] = {
        {0, 1.0, "Min"},  // no smoothing
        {500000, 0.05, "50"}, {1000000, 0.0, "Max"},  {990000, 0.001, "99"},
        {10000, 0.099, "1"},  {9999, 0.0990001, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(smoothing_alpha(c.slider), c.alpha, 1e-12) << c.slider;
        EXPECT_EQ(smoothing_label(c.slider), c.label) << c.slider;
        EXPECT_EQ(smoothing_slider(c.alpha), c.slider) << c.alpha;
    }
    // A factor the slider cannot reach shows at its end; none is below 0.
    EXPECT_EQ(smoothing_slider(0.5), 0);
    EXPECT_EQ(smoothing_slider(0.0), MAX_SMOOTHING_RANGE);
}

TEST(ChannelEditorRules, SpinStepFollowsTheRange) {
    struct Case {
        double min, max;
        int precision;
        double step;
    };
    // The step is 10 from a range of 1000, 100 from 10000 and 1000 from 100000, so 99999 still
    // gives 100 and 1999 gives 10. Below that it is a hundredth of the range: 500 gives 5, and
    // -100 to 100 gives 2. With no decimals, 0 to 1 steps by 1, since 0.01 could not be shown. An
    // empty range such as 5 to 5 also steps by 1, never by 0.
    const Case cases[] = {
        {0, 10000, 0, 100},    {0, 1, 2, 0.01},  {0, 200000, 0, 1000}, {0, 100000, 0, 1000},
        {0, 99999, 0, 100},    {0, 1000, 0, 10}, {0, 500, 0, 5},       {0, 50, 1, 0.5},
        {0, 1, 0, 1},          {5, 5, 2, 1},     {-100, 100, 0, 2},    {0, 1999, 3, 10},
        {-5000, 5000, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(channel_spin_step(c.min, c.max, c.precision), c.step)
            << c.min << ".." << c.max << " prec " << c.precision;
}

TEST(ChannelEditorRules, MinAndMaxHoldEachOtherIn) {
    // The first argument is the typed value and the second the opposite limit: a minimum of 500 is
    // pulled down to the maximum of 100.
    EXPECT_EQ(clamped_channel_min(500, 100), 100);
    EXPECT_EQ(clamped_channel_min(50, 100), 50);
    EXPECT_EQ(clamped_channel_max(-5, 0), 0);
    EXPECT_EQ(clamped_channel_max(7000, 0), 7000);
}

TEST(ChannelEditorRules, ChannelNamesAndTitles) {
    for (char32_t c : {U'a', U'Z', U'7', U' ', U'_', U'\u00e9'})
        EXPECT_FALSE(is_non_channel_name_char(c)) << static_cast<int>(c);
    // True means the character is refused. A tab is refused although a space is allowed.
    for (char32_t c : {U'-', U'.', U'/', U'\t', U'"', U'%'})
        EXPECT_TRUE(is_non_channel_name_char(c)) << static_cast<int>(c);
    // Spaces inside the name stay; a name of spaces alone becomes empty.
    EXPECT_EQ(trimmed_channel_text("  Oil Temp "), "Oil Temp");
    EXPECT_EQ(trimmed_channel_text("   "), "");
    BaseChannel rpm("RPM", "", 0, 10000, 0, 50);
    EXPECT_EQ(channel_item_title(&rpm), "RPM (50Hz)");
    // A sample rate of 0 means the channel is off, so no "0Hz" is shown.
    rpm.sampleRate = 0;
    EXPECT_EQ(channel_item_title(&rpm), "RPM (Disabled)");
    EXPECT_EQ(channel_item_title(nullptr), "Unknown Channel");
}

// Labels sorted by value; a value not in the list shows the default label.
TEST(ChannelEditorRules, ChoiceListsShowTheDefaultForOddValues) {
    struct Case {
        const char* path;
        const char* default_label;
        double odd;
        std::vector<std::string> first_labels;
    };
    const Case cases[] = {
        {"timerCfg.0.mode", "RPM", 9, {"RPM", "Frequency", "Period (ms)", "Period (us)"}},
        {"timerCfg.0.speed", "Medium", 7, {"Slow", "Medium", "Fast"}},
        {"timerCfg.0.ppr", "1", 0.2, {"1/4", "1/3", "1/2", "1", "1 1/2", "2"}},
        {"gpioCfg.0.mode", "Input", 3, {"Input", "Output"}},
        {"pwmCfg.0.outMode", "Frequency", 4, {"Analog", "Frequency"}},
        {"pwmCfg.0.logMode", "Duty Cycle", -1, {"Period", "Duty Cycle", "Volts"}},
    };
    for (const Case& c : cases) {
        const ChoiceList list = field_choice_list(c.path, c.default_label);
        ASSERT_GE(list.choices.size(), c.first_labels.size()) << c.path;
        for (std::size_t i = 0; i < c.first_labels.size(); ++i)
            EXPECT_EQ(list.choices[i].label, c.first_labels[i]) << c.path;
        // index_of always gives a usable position, the default's for an odd value; find returns
        // null and so tells the two situations apart.
        EXPECT_EQ(list.choices[static_cast<std::size_t>(list.index_of(c.odd))].label,
                  c.default_label)
            << c.path;
        EXPECT_EQ(list.find(c.odd), nullptr);
    }
    const ChoiceList ppr = field_choice_list("timerCfg.0.ppr", "1");
    // The four fractions 1/4, 1/3, 1/2 and 1 1/2 together with 1 to 100 make 104 choices.
    EXPECT_EQ(ppr.choices.size(), 104u);
    EXPECT_EQ(ppr.choices[static_cast<std::size_t>(ppr.index_of(0.5))].label, "1/2");
    EXPECT_EQ(ppr.choices.back().label, "100");
}

// Raw and linear modes sample the 0-5 V line; mapped mode plots the map.
TEST(ChannelEditorRules, ScalingPlotPointsFollowTheMode) {
    AnalogChannel c;
    c.linearScaling = 2.0;
    c.linearOffset = -1.0;
    c.scalingMap.fromJson(
        ConfigJson::parse(R"({"raw": [0, 1, 2, 4, 5], "scal": [10, 20, 30, 40, 50]})"));
    struct Case {
        int mode;
        std::array<double, 5> volts, scaled;
    };
    // Raw and linear take five points 1.25 V apart. Linear then gives volts * 2 - 1, so 3.75 V
    // becomes 6.5. Mapped mode uses the map's own raw values as volts, which need not be evenly
    // spaced: 2 is followed by 4.
    const Case cases[] = {
        {ANALOG_SCALING_MODE_RAW, {0, 1.25, 2.5, 3.75, 5}, {0, 1.25, 2.5, 3.75, 5}},
        {ANALOG_SCALING_MODE_LINEAR, {0, 1.25, 2.5, 3.75, 5}, {-1, 1.5, 4, 6.5, 9}},
        {ANALOG_SCALING_MODE_MAP, {0, 1, 2, 4, 5}, {10, 20, 30, 40, 50}},
    };
    for (const Case& k : cases) {
        c.scalingMode = k.mode;
        const auto points = scaling_plot_points(c);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_DOUBLE_EQ(points[i].volts, k.volts[i]) << k.mode << " " << i;
            EXPECT_DOUBLE_EQ(points[i].scaled, k.scaled[i]) << k.mode << " " << i;
        }
    }
}

}  // namespace
}  // namespace dravik
