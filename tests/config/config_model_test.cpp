/*
 * Feeds JSON to the configuration classes and checks the fields they fill, the JSON they write
 * back and the errors they raise. In a whole document the capability counts decide how many
 * records a channel section holds; numbered entries then fill those records, and toJson writes
 * them out again. Some tests drive one section directly, others go through DvxConfig, which
 * expects the "dvxCfg" root. The tests share no objects, but within a test later steps often rely
 * on what an earlier load left behind.
 */
#include <gtest/gtest.h>

#include "config/dvx_config.h"

namespace dravik {
namespace {

// Puts the parsed sections under the root key. Without that key DvxConfig ignores the document, as
// DocumentsWithoutConfigurationChangeNothing shows.
ConfigJson doc(const char* dvx) { return ConfigJson{{"dvxCfg", ConfigJson::parse(dvx)}}; }

// Before 2.10 the flags sent are ignored and a fixed list takes their place: 2.9.3 sends wifi and
// camctl, yet ends up with bt, cell, usb and gps. From 2.10.0 on, the sent list is kept as it is,
// order included. The minor parts must compare as numbers, since as text "10" sorts before "9" and
// 2.10.0 would count as legacy. An all-zero version is legacy too.
TEST(Capabilities, LegacyFlagsBeforeTwoTenWithNumericVersionCompare) {
    struct Case {
        int major, minor, bugfix;
        std::vector<std::string> sent;
        std::vector<std::string> flags;
        bool wifi, bluetooth, gps, camera;
    };
    const Case cases[] = {
        {2,
         9,
         3,
         {"gps", "wifi", "camctl"},
         {"bt", "cell", "usb", "gps"},
         false,
         true,
         true,
         false},
        {2, 10, 0, {"wifi"}, {"wifi"}, true, false, false, false},
        {2, 12, 1, {"wifi", "camctl", "gps"}, {"wifi", "camctl", "gps"}, true, false, true, true},
        {0, 0, 0, {"wifi"}, {"bt", "cell", "usb", "gps"}, false, true, true, false},
    };
    for (const auto& c : cases) {
        VersionConfig v(c.major, c.minor, c.bugfix);
        Capabilities caps;
        ConfigJson json{{"flags", c.sent}};
        // The flag rule needs the version, so it is passed in beside the JSON; the count tests
        // below pass nullptr because they send no flags.
        caps.from_json_dict(json, &v);
        EXPECT_EQ(caps.flags, c.flags) << v.version_string();
        EXPECT_EQ(caps.has_wifi(), c.wifi) << v.version_string();
        EXPECT_EQ(caps.has_bluetooth(), c.bluetooth) << v.version_string();
        EXPECT_EQ(caps.has_gps(), c.gps) << v.version_string();
        EXPECT_EQ(caps.has_camera_control(), c.camera) << v.version_string();
    }
}

TEST(Capabilities, CountsAreReplacedNotMergedAndMustBeWhole) {
    Capabilities caps;
    EXPECT_EQ(caps.channels.pwm, 3);
    // A channels object replaces the whole set of counts. The pwm default of 3 therefore drops to
    // 0 because the key is absent, and has_pwm follows it. A whole number given as text, "2", is
    // accepted.
    caps.from_json_dict(ConfigJson::parse(R"({"channels": {"analog": 4, "timer": "2"}})"), nullptr);
    EXPECT_EQ(caps.channels.analog, 4);
    EXPECT_EQ(caps.channels.timer, 2);
    EXPECT_EQ(caps.channels.pwm, 0);
    EXPECT_FALSE(caps.has_pwm());
    // A fraction is refused instead of being cut to 2, and text that is no number is refused as
    // well.
    EXPECT_THROW(
        caps.from_json_dict(ConfigJson::parse(R"({"channels": {"analog": 2.5}})"), nullptr),
        std::invalid_argument);
    EXPECT_THROW(
        caps.from_json_dict(ConfigJson::parse(R"({"channels": {"analog": "many"}})"), nullptr),
        std::invalid_argument);
    EXPECT_EQ(caps.channels.analog, 4);  // unchanged after the failures
}

TEST(VersionConfig, CompatibilityValidityAndTextForms) {
    // Compatibility has a floor and a ceiling: 2.7.9 is too old, 2.8.0 is just enough, and 3.0.0
    // fails although it is higher, so a plain "at least 2.8" test would be wrong.
    const std::pair<VersionConfig, bool> cases[] = {{VersionConfig(3, 0, 0), false},
                                                    {VersionConfig(2, 7, 9), false},
                                                    {VersionConfig(2, 8, 0), true},
                                                    {VersionConfig(2, 12, 4), true}};
    for (const auto& [v, compatible] : cases)
        EXPECT_EQ(v.is_compatible_version(), compatible) << v.version_string();
    VersionConfig v;
    v.fromJson(ConfigJson::parse(
        R"({"name":"DVX_MK3","fname":"","major":2,"minor":10,"bugfix":1,"serial":"77"})"));
    EXPECT_FALSE(v.is_valid());  // no friendly name
    v.friendlyName = "DVX MK3";
    // Filling in the friendly name is the only change since the failed check, which pins the
    // earlier refusal on that field.
    EXPECT_TRUE(v.is_valid());
    EXPECT_EQ(v.to_string(), "DVX_MK3 2.10.1 (s/n# 77)");
    // The serial is read and shown in the text form but kept out of the JSON, so it is lost when a
    // configuration is written and read back.
    EXPECT_FALSE(v.toJson()["ver"].contains("serial"));
    EXPECT_GT(compare_versions("2.10.0", "2.9.5"), 0);
    // A part that is not a number throws; it is not treated as zero.
    EXPECT_THROW(compare_versions("2.x.0", "2.10.0"), std::invalid_argument);
}

TEST(DvxConfig, DocumentsWithoutConfigurationChangeNothing) {
    DvxConfig cfg;
    // First a document without the root key, then one whose root is empty: neither may set loaded.
    cfg.fromJson(ConfigJson::parse(R"({"other": 1})"));
    cfg.fromJson(ConfigJson::parse(R"({"dvxCfg": {}})"));
    EXPECT_FALSE(cfg.loaded);
    cfg.fromJson(
        doc(R"({"ver": {"name":"DVX_MK3","fname":"DVX MK3","major":2,"minor":10,"bugfix":0},
                         "capabilities": {"channels": {"analog": 2}}})"));
    EXPECT_TRUE(cfg.loaded);
    EXPECT_EQ(cfg.analogConfig.channels.size(), 0u);  // capabilities alone build no channels
    // A section the document leaves out keeps its defaults, even though the load as a whole
    // succeeded.
    EXPECT_EQ(cfg.gpsConfig.sampleRate, DEFAULT_GPS_SAMPLE_RATE);
}

TEST(DvxConfig, ChannelSectionsFollowTheCapabilityCounts) {
    // With a count of 4 the valid indexes are 0 to 3, so entry "4" is dropped and does not grow
    // the list. Entries 1 and 2 are not in the document but still exist as default records, which
    // is why all four are written back.
    DvxConfig cfg;
    cfg.fromJson(doc(R"({"capabilities": {"channels": {"analog": 4, "timer": 3, "pwm": 4}},
                         "analogCfg": {"0": {"nm": "Oil", "sr": 10}, "3": {"nm": "Fuel"}, "4": {"nm": "Ghost"}},
                         "pwmCfg": {"0": {"nm": "Fan"}}})"));
    // ASSERT, not EXPECT: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(cfg.analogConfig.channels.size(), 4u);
    EXPECT_EQ(cfg.analogConfig.channels[0]->name, "Oil");
    EXPECT_EQ(cfg.analogConfig.channels[3]->name, "Fuel");
    EXPECT_EQ(cfg.analogConfig.toJson()["analogCfg"].size(), 4u);
    EXPECT_EQ(cfg.pwmConfig.channels.size(), 4u);
    // A different count from the device replaces every record with defaults first.
    cfg.fromJson(doc(
        R"({"capabilities": {"channels": {"analog": 2}}, "analogCfg": {"1": {"nm": "Brake"}}})"));
    ASSERT_EQ(cfg.analogConfig.channels.size(), 2u);
    // Channel 0 was "Oil" before this load. The default name proves that shrinking from 4 to 2
    // rebuilt the records and did not just trim the list.
    EXPECT_EQ(cfg.analogConfig.channels[0]->name, "Unknown");
    EXPECT_EQ(cfg.analogConfig.channels[1]->name, "Brake");
}

TEST(DvxConfig, RoundTripKeepsEverySectionAndNumberForm) {
    DvxConfig cfg;
    const auto original = doc(R"({
      "ver": {"name":"DVX_MK3","fname":"DVX MK3","major":2,"minor":10,"bugfix":1,"serial":"S9","git_info":""},
      "capabilities": {"channels": {"analog": 2, "imu": 6, "gpio": 1, "timer": 1, "pwm": 1, "can": 2, "canChan": 4},
                       "sampleRates": {"sensor": 1000, "gps": 50}, "db": {"tracks": 200, "script": 10240},
                       "flags": ["bt", "gps", "wifi", "sd"]},
      "analogCfg": {"0": {"nm":"Oil","ut":"PSI","min":0,"max":150.5,"prec":1,"sr":10,"scalMod":2,"scaling":1.5,
                          "offset":0,"alpha":0.25,"map":{"raw":[0,1.25,2.5,3.75,5],"scal":[0,20,40,60,80]}}},
      "timerCfg": {"0": {"nm":"RPM","sr":10,"mode":0,"speed":1,"ppr":0.5,"st":0,"alpha":1}},
      "gpsCfg": {"sr": 25, "pos": 1, "speed": 1, "alt": 0, "sats": 1, "qual": 1, "dop": 0},
      "lapCfg": {"lapCount": {"sr": 25}, "dist": {"ut": "mi", "sr": 25}},
      "gpioCfg": {"0": {"nm": "Button", "mode": 0}},
      "pwmCfg": {"0": {"nm": "Fan", "outMode": 1, "stDutyCyc": 40}},
      "connCfg": {"btCfg": {"btEn": 1, "pass": "1234", "name": "car"}},
      "wifiCfg": {"active": 1, "client": {"active": 0, "ssid": "", "password": ""}, "ap": {"active": 1}},
      "obd2Cfg": {"en": 1, "pids": [{"nm": "Coolant", "sr": 5, "pid": 5}]},
      "scriptCfg": {"data": "function onTick() end"},
      "trackDb": {"tracks": []}
    })");
    cfg.fromJson(original);
    DvxConfig copy;
    copy.fromJson(cfg.toJson());
    // Two outputs are compared, not output and original, because writing changes the form: the
    // serial is left out and a 1 can come back as true.
    EXPECT_EQ(copy.toJson(), cfg.toJson());
    const auto analog = cfg.toJson()["dvxCfg"]["analogCfg"]["0"];
    // Comparing dumped text catches what a numeric comparison would miss, such as a whole 0
    // turning into 0.0 or 0.5 losing its fraction.
    EXPECT_EQ(analog["max"].dump(), "150.5");
    EXPECT_EQ(analog["min"].dump(), "0");
    EXPECT_EQ(analog["map"]["raw"].dump(), "[0,1.25,2.5,3.75,5]");
    EXPECT_EQ(cfg.toJson()["dvxCfg"]["timerCfg"]["0"]["ppr"].dump(), "0.5");
    EXPECT_EQ(copy.versionConfig.serial, "");  // never written
    EXPECT_EQ(cfg.toJson()["dvxCfg"]["connCfg"]["btCfg"]["pass"], "1234");
    EXPECT_EQ(cfg.toJson()["dvxCfg"]["wifiCfg"]["ap"]["active"], true);
    // Sorted keys, indent 2.
    const std::string text = cfg.toJsonString();
    // The source document lists capabilities before analogCfg, so this order can only come from
    // sorting the keys. The four spaces checked next are two levels of indent: the root object,
    // then "dvxCfg".
    EXPECT_LT(text.find("\"analogCfg\""), text.find("\"capabilities\""));
    EXPECT_NE(text.find("\n    \"analogCfg\": {"), std::string::npos);
}

TEST(DvxConfig, BadDocumentLeavesTheConfigurationUnchanged) {
    DvxConfig cfg;
    cfg.fromJson(
        doc(R"({"capabilities": {"channels": {"analog": 1}}, "analogCfg": {"0": {"nm": "Oil"}}})"));
    const auto before = cfg.toJson();
    // The analog section is valid and only the GPS rate is bad. The load must be all or nothing:
    // "New" may not remain in place of "Oil" once the later section has failed.
    EXPECT_THROW(
        cfg.fromJson(doc(R"({"analogCfg": {"0": {"nm": "New"}}, "gpsCfg": {"sr": "fast"}})")),
        std::invalid_argument);
    EXPECT_EQ(cfg.toJson(), before);
    // Text that does not parse surfaces as the same exception type as a bad value, so a caller can
    // handle both in one place.
    EXPECT_THROW(cfg.fromJsonString("{not json"), std::invalid_argument);
    EXPECT_EQ(cfg.toJson(), before);
}

TEST(DvxConfig, ChannelMetasKeepFirstPositionAndLaterMetadata) {
    DvxConfig cfg;
    cfg.fromJson(doc(R"({"capabilities": {"channels": {"analog": 2, "canChan": 2}},
        "analogCfg": {"0": {"nm": "RPM", "ut": "a", "sr": 10}, "1": {"nm": "Oil", "sr": 0}},
        "gpsCfg": {"sr": 10, "pos": 0, "speed": 1, "alt": 0, "sats": 0, "qual": 0, "dop": 0},
        "canChanCfg": {"en": 1, "chans": [{"nm": "RPM", "ut": "can", "sr": 50}]}})"));
    const auto metas = cfg.get_channel_metas();
    std::vector<std::string> names;
    for (const auto& [name, meta] : metas) names.push_back(name);
    // The first RPM comes from the analog section and fixes its place ahead of Speed. The CAN
    // channel of the same name then replaces the metadata, so the units read "can", without moving
    // the entry or adding a second one. Oil has sample rate 0 and is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"RPM", "Speed"}));
    EXPECT_EQ(metas.find("RPM")->units, "can");
}

TEST(DvxConfig, StaleReachesEveryChannel) {
    DvxConfig cfg;
    cfg.fromJson(
        doc(R"({"capabilities": {"channels": {"analog": 3}}, "analogCfg": {"0": {"nm": "A"}}})"));
    ASSERT_EQ(cfg.analogConfig.channels.size(), 3u);
    EXPECT_FALSE(cfg.stale());
    cfg.set_stale(true);
    for (const auto& c : cfg.analogConfig.channels) EXPECT_TRUE(c->stale);
    for (const auto& c : cfg.imuConfig.channels) EXPECT_TRUE(c->stale);
    EXPECT_TRUE(cfg.stale());
    cfg.set_stale(false);
    // One stale channel is enough to make the whole configuration stale, even after every flag was
    // cleared.
    cfg.analogConfig.channels[1]->stale = true;
    EXPECT_TRUE(cfg.stale());
}

TEST(SensorChannels, ScalingMapVoltageValidation) {
    ScalingMap map;
    map.fromJson(ConfigJson::parse(R"({"raw": [0, 1, 2, 4, 5]})"));
    struct Case {
        int point;
        ConfigJson value;
        std::string error;  // empty: accepted
    };
    // The cases run in order on one map, so each accepted value moves the limits of its
    // neighbours. Point 2 goes from 2 to 3.0, which is why point 3 then refuses 2.5 with a limit
    // of 3. Being equal to a neighbour is allowed: point 4 takes 4, the value of point 3.
    const Case cases[] = {{2, 3.0, ""},
                          {2, 4.5, "Must be less or equal to 4"},
                          {0, -1, "Must be greater than 0"},
                          {1, "abc", "Value must be numeric"},
                          {3, 2.5, "Must be greater or equal to 3"},
                          {4, 4, ""}};
    for (const auto& c : cases) {
        try {
            map.setVolts(c.point, c.value);
            EXPECT_EQ(c.error, "") << c.point;
        } catch (const ScalingMapValidationError& e) {
            EXPECT_EQ(e.what(), c.error) << c.point;
        }
    }
    // The refused 4.5 left the accepted 3.0 in place. Index 7 lies beyond the five points and
    // reads as 0, without an exception.
    EXPECT_DOUBLE_EQ(map.getVolts(2), 3.0);
    EXPECT_EQ(map.getScaled(7), 0);
}

TEST(SensorChannels, TimerPulsesPerRevolutionWrittenWholeWhenWhole) {
    TimerChannel timer;
    for (const auto& [ppr, text] :
         std::vector<std::pair<double, std::string>>{{2.0, "2"}, {0.33333, "0.33333"}}) {
        timer.pulsePerRev = ppr;
        // The value is a double in both cases; a whole one must be written without a decimal part,
        // 2.0 as "2".
        EXPECT_EQ(timer.toJson()["ppr"].dump(), text);
    }
}

// The write sends the GPS units beside the section; the whole document (a
// file) keeps them inside it, so a saved "mph" opens as "mph".
TEST(GpsAndLaps, TheUnitsSurviveTheWholeDocument) {
    DvxConfig cfg;
    cfg.gpsConfig.speed_units = "mph";
    cfg.gpsConfig.altitude_units = "ft";
    const ConfigJson document = cfg.toJson();
    EXPECT_EQ(document["dvxCfg"]["gpsCfg"]["units"]["speed"], "mph");
    DvxConfig opened;
    opened.fromJson(document);
    EXPECT_EQ(opened.gpsConfig.speed_units, "mph");
    EXPECT_EQ(opened.gpsConfig.altitude_units, "ft");
    EXPECT_EQ(cfg.gpsConfig.toJson()["units"]["speed"], "mph") << "the write keeps its shape";
}

TEST(GpsAndLaps, ReadConversions) {
    GpsConfig gps;
    gps.fromJson(
        ConfigJson::parse(R"({"pos": true, "speed": false, "sr": 25, "units": {"speed": "mph"}})"));
    EXPECT_EQ(gps.positionEnabled, 1);
    EXPECT_EQ(gps.speedEnabled, 0);
    EXPECT_EQ(gps.toJson()["units"]["speed"], "mph");
    EXPECT_FALSE(gps.toJson()["gpsCfg"].contains("units"));
    // Speed is switched off here, yet the list still has six channels, so callers must not take
    // its size for the number enabled.
    EXPECT_EQ(gps.channels().size(), 6u);

    // Units match in any letter case, and a unit that is not known, such as "meters", falls back
    // to km.
    const std::pair<const char*, const char*> units[] = {
        {"MI", "mi"}, {"meters", "km"}, {"Km", "km"}};
    for (const auto& [given, expected] : units) {
        LapConfig lap;
        lap.fromJson(ConfigJson{{"dist", {{"ut", given}, {"sr", 10}}},
                                {"bestLap", {{"nm", "X"}, {"sr", 1}}}});
        EXPECT_EQ(lap.distance->units, expected);
        // The sent name "X" and rate 1 do not reach the channel, which keeps its own name and a
        // rate of 10.
        EXPECT_EQ(lap.best_lap_time->name, "BestLap");
        EXPECT_EQ(lap.best_lap_time->sampleRate, 10);
    }
    LapConfig lap;
    EXPECT_FALSE(lap.primary_stats_enabled());
    // Switching on the primary statistics leaves the predictive ones off and marks the section as
    // changed.
    lap.set_primary_stats(25);
    EXPECT_TRUE(lap.primary_stats_enabled());
    EXPECT_FALSE(lap.predtime_stats_enabled());
    EXPECT_TRUE(lap.stale);
}

}  // namespace
}  // namespace dravik
