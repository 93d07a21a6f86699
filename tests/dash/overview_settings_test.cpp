// The overview's settings (channel list, zone counts, thresholds) and its
// colour rules: three steps against thresholds, heat for tyres and brakes.
#include "dash/overview_settings.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

using nlohmann::json;

// Wraps the preferences at the place the parser reads them from, so a test lists only the members
// it cares about.
json settings_with(json prefs) { return {{"overview", {{"overview_prefs", std::move(prefs)}}}}; }

// Names run corner by corner with zones counted from 1: TireTmpLF1 to TireTmpLF4, then TireTmpRF1,
// sixteen in all. The order counts, because the tests compare whole vectors.
std::vector<std::string> tyre_channels(const std::string& prefix) {
    std::vector<std::string> out;
    for (const char* corner : {"LF", "RF", "LR", "RR"})
        for (int zone = 1; zone <= 4; ++zone) out.push_back(prefix + corner + std::to_string(zone));
    return out;
}

TEST(OverviewSettings, DefaultChannelOrder) {
    std::vector<std::string> expected = {"EngineTemp", "OilTemp",  "OilPress", "FuelLevel",
                                         "TPressLF",   "TPressRF", "TPressLR", "TPressRR"};
    for (const auto& c : tyre_channels("TireTmp")) expected.push_back(c);
    // An empty object, the defaults written out and a value that is not even an object all give
    // the same 24 channels: four sensors, four pressures and sixteen tyre zones.
    for (const json& entry :
         {json::object(), settings_with(default_overview_prefs()), json("garbage")}) {
        const auto parsed = parse_overview_settings(entry);
        ASSERT_TRUE(parsed.settings) << parsed.error;
        EXPECT_EQ(parsed.settings->channel_list(), expected) << entry.dump();
    }
    EXPECT_EQ(with_overview_channel_list(json::object())["channel"], json(expected));
}

TEST(OverviewSettings, EverySensorInRequestOrderWithPrefixesAndBrakes) {
    json prefs = default_overview_prefs();
    for (const char* key : {"engine_temp", "coolant_press", "oil_temp", "oil_press", "trans_temp",
                            "diff_temp", "fuel_level", "heart_rate"})
        prefs[std::string(key) + "_en"] = "1";
    prefs["oil_temp_en"] = "0";
    prefs["fuel_level_channel"] = "Fuel";
    prefs["tire_press_rf_en"] = "0";
    prefs["brake_temp_lr_en"] = "1";
    prefs["brake_temp_channel_prefix"] = "Brk";
    prefs["tire_temp_channel_prefix"] = "T";
    // "None" reads as no zones, the same as "0". A count may be text or a plain number, like the 2
    // below.
    prefs["tire_zones_lf"] = "None";
    prefs["tire_zones_rf"] = "1";
    prefs["tire_zones_lr"] = "0";
    prefs["tire_zones_rr"] = 2;
    const auto parsed = parse_overview_settings(settings_with(prefs));
    ASSERT_TRUE(parsed.settings) << parsed.error;
    // The order is the list's own, not that of the keys above: diff_temp is switched on before
    // fuel_level and yet comes last of the sensors. Pressures follow, then brakes, then tyre
    // zones, with the new prefixes giving BrkLR and TRR1.
    const std::vector<std::string> expected = {
        "EngineTemp", "CoolantPres", "OilPress", "TransTemp", "Fuel", "HeartRate", "DiffTemp",
        "TPressLF",   "TPressLR",    "TPressRR", "BrkLR",     "TRF1", "TRR1",      "TRR2"};
    EXPECT_EQ(parsed.settings->channel_list(), expected);
    EXPECT_EQ(parsed.settings->corners[0].tire_zones, 0);
    const json rebuilt = with_overview_channel_list(settings_with(prefs));
    EXPECT_EQ(rebuilt["channel"], json(expected));
    EXPECT_EQ(rebuilt["overview"]["overview_prefs"], prefs) << "the preferences are kept";
}

// Fractions, negative counts and 17 are refused while 16 is accepted, so 16 is the highest count.
// One bad count discards the settings as a whole, unlike unusable thresholds, which cost only
// themselves. The error names the key.
TEST(OverviewSettings, ZoneCountsThatAreNotNumbersMakeTheSettingsInvalid) {
    for (const json& zones :
         {json("four"), json("2.5"), json(""), json("-1"), json("17"), json(2.5), json::array()}) {
        const json entry = settings_with({{"tire_zones_rr", zones}});
        const auto parsed = parse_overview_settings(entry);
        EXPECT_FALSE(parsed.settings) << zones.dump();
        EXPECT_NE(parsed.error.find("tire_zones_rr"), std::string::npos) << parsed.error;
        EXPECT_FALSE(with_overview_channel_list(entry).contains("channel")) << "left as it was";
    }
    EXPECT_TRUE(parse_overview_settings(settings_with({{"tire_zones_rr", "16"}})).settings);
}

TEST(OverviewSettings, ThresholdTextThatIsNotJsonMeansNoThresholds) {
    struct Case {
        json text;
        bool has;
    };
    // Thresholds may come as JSON text or as an object outright. Either way warn and alert must
    // both be numbers: "[1, 2]" parses but is a list, and a warn of "1" has the wrong type.
    // inverted may be left out.
    const Case cases[] = {
        {"{\"warn\": 1, \"alert\": 2}", true},
        {json{{"warn", 1}, {"alert", 2}, {"inverted", true}}, true},
        {"{warn: 1}", false},
        {"", false},
        {"[1, 2]", false},
        {"{\"warn\": \"1\", \"alert\": 2}", false},
        {"{\"warn\": 1}", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        const auto parsed =
            parse_overview_settings(settings_with({{"oil_press_thresholds", c.text}}));
        ASSERT_TRUE(parsed.settings) << c.text.dump();
        EXPECT_EQ(parsed.settings->sensor(OverviewSensor::oil_press).thresholds.has_value(), c.has)
            << c.text.dump();
    }
    // An absent key differs from unusable text: here the defaults apply, inverted because low oil
    // pressure is the bad side.
    const auto defaults = parse_overview_settings(json::object());
    const auto& oil = defaults.settings->sensor(OverviewSensor::oil_press).thresholds;
    ASSERT_TRUE(oil);
    EXPECT_EQ(oil->warn, 10);
    EXPECT_EQ(oil->alert, 5);
    EXPECT_TRUE(oil->inverted);
}

TEST(OverviewColors, OilPressureAgainstInvertedThresholds) {
    // Copied by value, because the parse result it is taken from is gone at the end of the
    // statement.
    const auto thresholds = parse_overview_settings(json::object())
                                .settings->sensor(OverviewSensor::oil_press)
                                .thresholds;
    struct Case {
        double value;
        int level;
        Rgba color;
    };
    // The default thresholds are warn 10 and alert 5, inverted. So 50 and 10.5 lie above warn and
    // give level 1, 8 lies between the two and gives 2, and 3 lies below alert and gives 3. A
    // value outside 0..100, such as -20, still gets a level.
    const Case cases[] = {
        {50, 1, ThreeStepColorGradient::GREEN}, {8, 2, ThreeStepColorGradient::YELLOW},
        {3, 3, ThreeStepColorGradient::RED},    {100, 1, ThreeStepColorGradient::GREEN},
        {-20, 3, ThreeStepColorGradient::RED},  {10.5, 1, ThreeStepColorGradient::GREEN},
    };
    for (const auto& c : cases) {
        const SensorReading r = read_sensor(c.value, 0, 100, thresholds);
        EXPECT_EQ(r.level, c.level) << c.value;
        EXPECT_EQ(r.color, c.color) << c.value;
    }
    // Not inverted: high temperatures are the bad ones.
    const SensorThresholds engine{210, 230, false};
    EXPECT_EQ(read_sensor(180, 0, 300, engine).level, 1);
    EXPECT_EQ(read_sensor(220, 0, 300, engine).level, 2);
    EXPECT_EQ(read_sensor(240, 0, 300, engine).level, 3);
    // Without thresholds the gradient's own thirds apply; an empty range scales to 0.
    EXPECT_EQ(read_sensor(20, 0, 100, std::nullopt).level, 1);
    EXPECT_EQ(read_sensor(50, 0, 100, std::nullopt).level, 2);
    EXPECT_EQ(read_sensor(90, 0, 100, std::nullopt).level, 3);
    EXPECT_EQ(overview_scaled_value(7, 5, 5, false), 0);
    EXPECT_EQ(overview_scaled_value(7, 5, 5, true), 1);
    EXPECT_EQ(ThreeStepColorGradient::color_for_level(0), ThreeStepColorGradient::GREEN);
    EXPECT_EQ(ThreeStepColorGradient::color_for_level(2), ThreeStepColorGradient::YELLOW);
    EXPECT_EQ(ThreeStepColorGradient::color_for_level(3), ThreeStepColorGradient::RED);
}

TEST(OverviewColors, TyreAndBrakeHeatAndLabels) {
    // The parentheses around Rgba keep the commas inside its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(tire_zone_color(145), (Rgba{1, 0, 0, 1}));
    // Values past either end clamp: 400 has the colour of 145, and -5 is plain blue. Half of 145,
    // 72.5, gives the same colour as a brake at 500.
    EXPECT_EQ(tire_zone_color(400), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(tire_zone_color(-5), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(tire_zone_color(72.5), (Rgba{0.5, 1, 0, 1}));
    EXPECT_EQ(brake_color(500), (Rgba{0.5, 1, 0, 1}));
    EXPECT_EQ(brake_color(2000), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(overview_value_label(211.6, "F"), "212 F");
    EXPECT_EQ(overview_value_label(31.2, ""), "31");
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

TEST(OverviewGrid, PanelsSideBySideStackedOrTwoToARow) {
    struct Case {
        std::size_t panels;
        bool landscape;
        std::size_t columns, rows;
    };
    // Up to three panels share one row in landscape or one column in portrait. From four on both
    // use two columns and the rows round up, so 5 panels need 3. No panels still gives one cell,
    // so neither side is 0.
    const Case cases[] = {{0, true, 1, 1},  {1, true, 1, 1},  {2, true, 2, 1},  {3, true, 3, 1},
                          {4, true, 2, 2},  {5, true, 2, 3},  {1, false, 1, 1}, {2, false, 1, 2},
                          {3, false, 1, 3}, {4, false, 2, 2}, {6, false, 2, 3}};
    for (const auto& c : cases) {
        const OverviewGrid grid = overview_grid(c.panels, c.landscape);
        EXPECT_EQ(grid.columns, c.columns)
            << c.panels << (c.landscape ? " landscape" : " portrait");
        EXPECT_EQ(grid.rows, c.rows) << c.panels << (c.landscape ? " landscape" : " portrait");
    }
}

}  // namespace
}  // namespace dravik
