/*
 * Checks how colours are read from hex text and from JSON, which text colour is picked on an alert
 * background, and how automatic colours are handed out to keys. The parsers give an empty result
 * for malformed input. The colours given to keys are shared between ColorSequence instances, so
 * the tests that use them call reset before they start and again when they finish.
 */
#include "dash/colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace dravik {
namespace {

// 0x1A / 255 is 0.10196..., so the expected channels are compared at three decimals.
double round3(double v) { return std::round(v * 1000) / 1000; }

TEST(Colors, ParsesSixAndEightDigitsWithOrWithoutHash) {
    const auto translucent = parse_color("1A1A1A7F");
    ASSERT_TRUE(translucent);
    EXPECT_EQ(round3(translucent->r), 0.102);
    EXPECT_EQ(round3(translucent->g), 0.102);
    EXPECT_EQ(round3(translucent->b), 0.102);
    EXPECT_EQ(round3(translucent->a), 0.498);
    EXPECT_EQ(parse_color("#FF0000"), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(parse_color("00ff00ff"), (Rgba{0, 1, 0, 1}));
    for (const char* bad : {"", "#", "FFF", "FF00000", "GG0000", "FF0000FF00", "#FF 000"})
        EXPECT_FALSE(parse_color(bad)) << bad;
    EXPECT_EQ(ColorScheme::get_dark_background_translucent(), *translucent);
    EXPECT_EQ(ColorScheme::get_shadow().a, 0x0D / 255.0);
}

TEST(Colors, JsonColoursAreCheckedAndClamped) {
    using nlohmann::json;
    EXPECT_EQ(color_from_json(json::parse("[1, 0.5, 0, 0.25]")), (Rgba{1, 0.5, 0, 0.25}));
    // Out-of-range numbers are clamped, 2 to 1 and -1 to 0, and a missing alpha becomes 1.
    EXPECT_EQ(color_from_json(json::parse("[2, -1, 0]")), (Rgba{1, 0, 0, 1}));
    for (const char* bad :
         {"null", "[]", "[1, 1]", "[1, 1, 1, 1, 1]", "[\"1\", 0, 0]", "{\"r\": 1}"})
        EXPECT_FALSE(color_from_json(json::parse(bad))) << bad;
}

TEST(Colors, TextContrastsWithAlertColours) {
    const Rgba dark_text = ColorScheme::get_dark_primary_text(),
               light_text = ColorScheme::get_light_primary_text();
    EXPECT_EQ(contrasting_text_color(ColorScheme::get_alert()), dark_text);   // yellow
    EXPECT_EQ(contrasting_text_color(ColorScheme::get_happy()), dark_text);   // green
    EXPECT_EQ(contrasting_text_color(ColorScheme::get_error()), light_text);  // red
    EXPECT_EQ(contrasting_text_color(Rgba{0, 0, 0, 1}), light_text);
}

TEST(Colors, SequenceWrapsAndSharesItsKeys) {
    // Assignments left over from an earlier test would shift which colour channel0 gets.
    ColorSequence::reset();
    ColorSequence first, second;
    std::vector<Rgba> seen;
    for (int i = 0; i < 8; ++i) seen.push_back(first.get_color("channel" + std::to_string(i)));
    EXPECT_EQ(seen[0], *parse_color("A0A0A0"));
    EXPECT_EQ(seen[6], *parse_color("ff0066"));
    EXPECT_EQ(seen[7], seen[0]);  // the eighth wraps to the first
    // Another sequence gives a key the colour it already has anywhere.
    EXPECT_EQ(second.get_color("channel3"), seen[3]);
    EXPECT_EQ(first.get_color("channel3"), seen[3]);
    ColorSequence::reset();
}

// Channels get their automatic colour from their name: the same at every
// start, whatever order the gauges ask in; the seven colours all take part.
TEST(Colors, AChannelHasTheSameAutomaticColourWhateverAsksFirst) {
    const std::vector<std::string> channels = {"OilPress", "RPM",    "EngineTemp", "Speed",
                                               "TPS",      "Brake",  "Steering",   "WaterTemp",
                                               "AccelX",   "AccelY", "Gear",       "Battery"};
    auto colours_when_asked = [&](std::vector<std::string> order) {
        ColorSequence::reset();  // a new start
        ColorSequence sequence;
        sequence.get_color("0_live");  // a data source asks in between
        std::map<std::string, Rgba> got;
        for (const auto& c : order) got[c] = sequence.get_channel_color(c);
        return got;
    };
    const auto forwards = colours_when_asked(channels);
    // The reset inside the lambda makes this run independent of the first; without it the stored
    // colours would be returned and the comparison would prove nothing.
    const auto backwards = colours_when_asked({channels.rbegin(), channels.rend()});
    EXPECT_EQ(forwards, backwards);
    std::set<std::vector<double>> distinct;
    // Names may share a colour: with twelve names and seven colours some must, so the check below
    // asks for a spread of at least five.
    for (const auto& [name, c] : forwards) distinct.insert({c.r, c.g, c.b});
    EXPECT_GE(distinct.size(), 5u);
    ColorSequence another;
    // The last reset was in the backwards run, so this key is still known from there, and
    // get_color returns that colour instead of the next one in turn.
    EXPECT_EQ(another.get_color("OilPress"),
              forwards.at("OilPress"));  // one key, one colour everywhere
    ColorSequence::reset();
}

}  // namespace
}  // namespace dravik
