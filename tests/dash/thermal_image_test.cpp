// Thermal image settings from presets (which may be hostile), pixel unpacking
// least significant byte first, and pixel colours.
#include "dash/thermal_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dravik {
namespace {

using nlohmann::json;

// Builds the nesting the parser expects: the gauge's section, then its preferences object.
json settings_with(json prefs) {
    return {{"thermalimage", {{"thermalimage_prefs", std::move(prefs)}}}};
}

// Fills in only the values; the other members of the channel keep their defaults.
ChannelData series(std::vector<std::optional<double>> values) {
    ChannelData d;
    d.values = std::move(values);
    return d;
}

TEST(ThermalImageSettings, DefaultsAndChannelCounts) {
    const auto defaults = parse_thermal_image_settings(json::object());
    ASSERT_TRUE(defaults.settings) << defaults.error;
    EXPECT_EQ(defaults.settings->channel_names(), std::vector<std::string>{"Therm1"});
    EXPECT_EQ(defaults.settings->min_value, 0);
    EXPECT_EQ(defaults.settings->max_value, 255);
    // The stored defaults read back as the same settings.
    const auto stored = parse_thermal_image_settings(settings_with(default_thermal_image_prefs()));
    ASSERT_TRUE(stored.settings) << stored.error;
    EXPECT_EQ(stored.settings->channel_names(), defaults.settings->channel_names());

    struct Case {
        json prefs;
        std::vector<std::string> channels;
    };
    // The channel count is rows x cols / pixels_per_channel, rounded up: 1 x 8 / 4 gives 2, and 2
    // x 5 / 4 = 2.5 gives 3. "None" is accepted for all three sizes. Numbers work as well as text,
    // 8.0 included because it is whole, and spaces or a plus sign around a number are tolerated.
    const Case cases[] = {
        {{{"rows", "1"}, {"cols", "8"}, {"pixels_per_channel", "4"}}, {"Therm1", "Therm2"}},
        {{{"rows", "2"}, {"cols", "5"}, {"pixels_per_channel", "4"}},
         {"Therm1", "Therm2", "Therm3"}},
        {{{"rows", "None"}, {"cols", "None"}, {"pixels_per_channel", "None"}}, {"Therm1"}},
        {{{"rows", 3}, {"cols", "1"}, {"pixels_per_channel", 8.0}, {"thermalimage_prefix", "Tyre"}},
         {"Tyre1"}},
        {{{"rows", " 2 "}, {"cols", "+2"}, {"pixels_per_channel", "1"}},
         {"Therm1", "Therm2", "Therm3", "Therm4"}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_thermal_image_settings(settings_with(c.prefs));
        ASSERT_TRUE(parsed.settings) << c.prefs.dump() << ": " << parsed.error;
        EXPECT_EQ(parsed.settings->channel_names(), c.channels) << c.prefs.dump();
    }
}

TEST(ThermalImageSettings, BadPresetValuesGiveAMessageNamingThePreference) {
    struct Case {
        json prefs;
        const char* names;  // a piece of the message
    };
    // The two largest sizes fail differently. 99999999999 fits in 64 bits, but its square, about
    // 1e22, does not, so the limit must hold without trusting a wrapped product. The 23-digit
    // value does not fit at all, so the message names the preference instead. Nine pixels per
    // channel are refused because a sample is unpacked as at most eight bytes.
    const Case cases[] = {
        {{{"rows", "two"}}, "rows"},
        {{{"cols", "2.5"}}, "cols"},
        {{{"cols", 2.5}}, "cols"},
        {{{"cols", json::array()}}, "cols"},
        {{{"rows", ""}}, "rows"},
        {{{"rows", "0"}}, "at least 1"},
        {{{"cols", "-3"}}, "at least 1"},
        {{{"pixels_per_channel", "0"}}, "pixels_per_channel"},
        {{{"pixels_per_channel", "9"}}, "pixels_per_channel"},
        {{{"pixels_per_channel", "64"}}, "pixels_per_channel"},
        {{{"rows", "257"}, {"cols", "256"}}, "more than 65536"},
        {{{"rows", "99999999999"}, {"cols", "99999999999"}}, "more than 65536"},
        {{{"rows", "99999999999999999999999"}}, "rows"},
        {{{"channel_overrides", "{not json"}}, "channel_overrides"},
        {{{"channel_overrides", R"({"min_value": "low"})"}}, "min_value"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_thermal_image_settings(settings_with(c.prefs));
        EXPECT_FALSE(parsed.settings) << c.prefs.dump();
        EXPECT_NE(parsed.error.find(c.names), std::string::npos)
            << c.prefs.dump() << ": " << parsed.error;
    }
    // 256 x 256 is the largest image allowed.
    EXPECT_TRUE(
        parse_thermal_image_settings(settings_with({{"rows", "256"}, {"cols", "256"}})).settings);
    // Overrides may be a JSON object as well as JSON text, and an override of one end of the range
    // leaves the other at its default.
    const auto range = parse_thermal_image_settings(
        settings_with({{"channel_overrides", json{{"max_value", 100}}}}));
    ASSERT_TRUE(range.settings);
    EXPECT_EQ(range.settings->max_value, 100);
    EXPECT_EQ(range.settings->min_value, 0);
}

TEST(ThermalImagePixels, BytesLeastSignificantFirstAndBadSamplesMissing) {
    // Bytes 1, 2, 3 and 4 from the lowest up, so the byte at position pos is pos + 1.
    const double sample = 1 + 2 * 256.0 + 3 * 65536.0 + 4 * 16777216.0;
    for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(thermal_pixel(sample, pos), pos + 1);
    // Past the highest byte in use the pixel is a real 0, not a missing one.
    EXPECT_EQ(thermal_pixel(sample, 4), 0);
    // This literal spans 54 bits, one more than a double holds. Rounding can disturb only its
    // lowest byte, so the top byte is the one tested.
    EXPECT_EQ(thermal_pixel(0x0102030405060708p0, 7), 1) << "the eighth byte";
    EXPECT_EQ(thermal_pixel(258.9, 0), 2) << "the whole value is used";
    // 2 to the power 64 is the first value too large for an unsigned 64-bit integer. Converting
    // it, a negative number, NaN or infinity would be undefined or meaningless, so they must be
    // caught before the conversion.
    for (const std::optional<double> bad :
         {std::optional<double>(), std::optional<double>(-1.0),
          std::optional<double>(std::numeric_limits<double>::quiet_NaN()),
          std::optional<double>(std::numeric_limits<double>::infinity()),
          std::optional<double>(0x1p64)})
        EXPECT_FALSE(thermal_pixel(bad, 0)) << bad.value_or(12345);
    // Position 8 would need a shift of 8 x 8 = 64 bits, which is undefined for a 64-bit integer.
    EXPECT_FALSE(thermal_pixel(255.0, 8)) << "no shift of 64 bits";
    EXPECT_FALSE(thermal_pixel(255.0, -1));
}

TEST(ThermalImagePixels, FramesSpreadPixelsOverChannelsRowByRow) {
    ThermalImageSettings s;
    s.rows = 2;
    s.cols = 5;
    s.pixels_per_channel = 4;
    const double first = 1 + 2 * 256.0 + 3 * 65536.0 + 4 * 16777216.0;
    const double second = 5 + 6 * 256.0 + 7 * 65536.0 + 8 * 16777216.0;
    const double third =
        9 + 10 * 256.0 + 11 * 65536.0;  // its third byte lies beyond the tenth pixel
    // The channels differ in length on purpose: at index 1 the first has a valid 0, the second has
    // no sample and the third has a negative one.
    const ChannelData c1 = series({first, 0.0}), c2 = series({second}), c3 = series({third, -4.0});
    // The same vector serves all three calls, so each decode must overwrite what the previous
    // frame left; otherwise old pixels would show where samples are missing.
    std::vector<std::optional<int>> pixels;
    decode_thermal_frame(s, {&c1, &c2, &c3}, 0, pixels);
    ASSERT_EQ(pixels.size(), 10u);
    for (int p = 0; p < 10; ++p) EXPECT_EQ(pixels[p], p + 1) << p;
    // Index 1: channel 2 is too short and channel 3's sample is negative.
    decode_thermal_frame(s, {&c1, &c2, &c3}, 1, pixels);
    // A sample of 0.0 is data, so its four pixels are 0 rather than missing.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(pixels[p], 0);
    for (int p = 4; p < 10; ++p) EXPECT_FALSE(pixels[p]) << p;
    // A missing channel leaves its pixels missing.
    decode_thermal_frame(s, {&c1, nullptr}, 0, pixels);
    EXPECT_EQ(pixels[3], 4);
    EXPECT_FALSE(pixels[4]);
    EXPECT_FALSE(pixels[9]);
}

TEST(ThermalImagePixels, ColoursAndMissingChannelText) {
    EXPECT_EQ(thermal_pixel_color(255, 0, 255), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(thermal_pixel_color(0, 0, 255), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(thermal_pixel_color(std::nullopt, 0, 255), (Rgba{0, 0, 1, 1}));
    // With both ends at 100 the fraction would divide by zero, so it is taken as 0 and the pixel
    // is blue even though 200 is above the range.
    EXPECT_EQ(thermal_pixel_color(200, 100, 100), (Rgba{0, 0, 1, 1}))
        << "an empty range counts as 0";
    // The middle of the range, 50 of 0..100, has full green.
    EXPECT_EQ(thermal_pixel_color(50, 0, 100).g, 1);
    EXPECT_EQ(missing_channels_text({"Therm2"}), "Missing channels:\r\nTherm2");
    // Only the first name is written out; the others are counted, here 3 - 1 = 2.
    EXPECT_EQ(missing_channels_text({"Therm2", "Therm3", "Therm4"}),
              "Missing channels:\r\nTherm2\r\n...and 2 more");
    EXPECT_EQ(missing_channels_text({}), "");
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

TEST(ThermalImageSettings, ChannelListFollowsThePreferences) {
    // Rows are left to their default of one, so nine pixels at four per channel need 9 / 4 = 2.25,
    // rounded up to three channels.
    const nlohmann::json entry = {
        {"thermalimage", {{"thermalimage_prefs", {{"cols", "9"}, {"pixels_per_channel", "4"}}}}}};
    EXPECT_EQ(with_thermal_channel_list(entry)["channel"],
              nlohmann::json({"Therm1", "Therm2", "Therm3"}));
    nlohmann::json bad = entry;
    bad["thermalimage"]["thermalimage_prefs"]["cols"] = "nine";
    // With preferences that do not parse, no list is written, rather than an empty or partial one.
    EXPECT_FALSE(with_thermal_channel_list(bad).contains("channel"));
}

}  // namespace
}  // namespace dravik
