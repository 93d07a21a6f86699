/*
 * Checks how the CAN, OBD-II, connectivity, Wi-Fi, auto-control and script settings read and write
 * JSON, and how the preset and unit conversion files load. The section tests pass parsed JSON to
 * fromJson, look at the fields and then at toJson, in places against exact text because key order
 * and number form count there. A missing key does not mean the same everywhere: CAN termination
 * and background streaming fall back to off, while the Bluetooth, cellular and access point values
 * stay. Tests that read twice into one object make the second read the partial one to show this.
 */
#include <gtest/gtest.h>

#include "config/can_config.h"
#include "config/connectivity_config.h"
#include "support/test_support.h"

namespace dravik {
namespace {

TEST(CanConfig, EnableIsExactlyOneAndTerminationDefaultsWhenAbsent) {
    struct Case {
        const char* json;
        bool enabled;
        std::vector<long long> term;
    };
    // Enabled means 1 or true; any other number, such as 2, reads as off.
    const Case cases[] = {{R"({"en": 1, "baud": [500000, 250000], "term": [1, 0]})", true, {1, 0}},
                          {R"({"en": 2, "baud": [500000, 250000]})", false, {0, 0}},
                          {R"({"en": true})", true, {0, 0}}};
    for (const auto& c : cases) {
        CanConfig can;
        // Starting from 1 proves that an absent "term" resets both buses to 0 instead of leaving
        // the old values.
        can.termination_enabled = {1, 1};
        can.fromJson(ConfigJson::parse(c.json));
        EXPECT_EQ(can.enabled, c.enabled) << c.json;
        EXPECT_EQ(can.termination_enabled, c.term) << c.json;
    }
    CanConfig can;
    can.fromJson(ConfigJson::parse(R"({"en": 1, "baud": [1000000, 125000]})"));
    EXPECT_EQ(can.toJson().dump(), R"({"canCfg":{"en":1,"baud":[1000000,125000],"term":[0,0]}})");
}

TEST(CANMapping, FormulaEqualityAndJson) {
    CANMapping m;
    m.from_json_dict(ConfigJson::parse(
        R"({"mult": 0.1, "div": 2, "add": -40, "bm": 1, "bigEndian": 0, "id": 1234})"));
    // 1000 * 0.1 / 2 - 40 = 10: the adder comes last, after multiplying and dividing.
    EXPECT_NEAR(m.apply_formula(1000), 10.0, 1e-9);
    EXPECT_TRUE(m.bit_mode);
    const auto json = m.to_json_dict();
    // Six keys were read but all 13 are written, so defaults go out too. The flags came in as 1
    // and 0 and leave as true and false.
    EXPECT_EQ(json.size(), 13u);
    EXPECT_TRUE(json["bm"].is_boolean());
    EXPECT_TRUE(json["bigEndian"].is_boolean());
    CANMapping other = m;
    // Equality leaves sub_id out: mappings that differ only there count as equal, while a
    // different can_id separates them.
    other.sub_id = 42;
    EXPECT_TRUE(m.equals(&other));
    other.can_id = 99;
    EXPECT_FALSE(m.equals(&other));
    EXPECT_FALSE(m.equals(nullptr));
}

TEST(CANChannels, ChannelsCarryMappingKeysSideBySideAndListIsReplaced) {
    CANChannels section;
    section.fromJson(ConfigJson::parse(
        R"({"en": 1, "chans": [{"nm": "Boost", "sr": 25, "id": 1280, "offset": 2, "len": 2}]})"));
    ASSERT_EQ(section.channels.size(), 1u);
    // The mapping has no object of its own in the JSON; its keys lie next to "nm" and "sr" in the
    // channel.
    const auto written = section.toJson()["canChanCfg"]["chans"][0];
    EXPECT_EQ(written["nm"], "Boost");
    EXPECT_EQ(written["id"], 1280);
    EXPECT_EQ(written["len"], 2);
    section.stale = true;
    section.fromJson(ConfigJson::parse(R"({"chans": []})"));
    EXPECT_TRUE(section.channels.empty());
    EXPECT_TRUE(section.stale);  // reading does not clear it
}

TEST(Obd2Config, WritesAtMostTwentyPids) {
    Obd2Config obd;
    ConfigJson pids = ConfigJson::array();
    for (int i = 0; i < 25; ++i)
        pids.push_back({{"nm", "P" + std::to_string(i)}, {"pid", i}, {"sr", 5}});
    obd.fromJson({{"en", 1}, {"pids", pids}});
    // The limit applies when writing, not when reading: all 25 stay in the model and the first 20,
    // numbers 0 to 19, go out.
    EXPECT_EQ(obd.pids.size(), 25u);
    const auto written = obd.toJson()["obd2Cfg"];
    EXPECT_EQ(written["pids"].size(), OBD2_CONFIG_MAX_PIDS);
    EXPECT_EQ(written["pids"][19]["pid"], 19);
    EXPECT_EQ(written["en"], 1);
    // 4294967296 is 2^32, one more than an unsigned 32-bit number holds; it is refused rather than
    // wrapped to 0.
    EXPECT_THROW(PidConfig().fromJson(ConfigJson::parse(R"({"pid": 4294967296})")),
                 std::invalid_argument);
    EXPECT_EQ(PidConfig::mode_label(0x22), "22h");
    EXPECT_EQ(PidConfig::mode_label(1), "01h");
}

TEST(DataFiles, ObdPresetsAndConversionFilters) {
    const std::string resources = test::resource_base() + "/resource";
    OBD2Settings presets(resources);
    const auto names = presets.getChannelNames();
    ASSERT_GE(names.size(), 15u);
    const auto rpm = presets.obd2channelInfo.at("RPM");
    EXPECT_EQ(rpm->pid, 0x0C);
    // Engine speed: ((A*256)+B)/4 from a two-byte big-endian field.
    EXPECT_EQ(rpm->mapping.length, 2);
    // 0x1AF8 is 6904, and 6904 / 4 = 1726.
    EXPECT_NEAR(rpm->mapping.apply_formula(0x1AF8), 1726.0, 1e-9);
    const auto coolant = presets.obd2channelInfo.at("Coolant");
    EXPECT_NEAR(coolant->mapping.apply_formula(130), 90.0, 1e-9);  // A - 40

    UnitsConversionFilters filters(resources);
    EXPECT_EQ(filters.get_filter_label(0), "No Conversion");
    EXPECT_EQ(filters.get_filter_label(1), "C -> F");
    // An unknown id gives no filter, but its label still reads like that of filter 0, so a list
    // can show it.
    EXPECT_FALSE(filters.get_filter(9999).has_value());
    EXPECT_EQ(filters.get_filter_label(9999), "No Conversion");
    test::TempDir bad;
    // A folder without the conversion file throws instead of giving an empty set.
    EXPECT_THROW(UnitsConversionFilters{bad.path()}, std::runtime_error);
}

TEST(Connectivity, ReadsMergeAndSecretsRoundTrip) {
    ConnectivityConfig conn;
    conn.fromJson(ConfigJson::parse(R"({"btCfg": {"btEn": 0, "pass": "1234", "name": "car"},
        "cellCfg": {"cellEn": 1, "apnHost": "apn", "apnPass": "secret"}, "telCfg": {"deviceId": "KEY", "bgStream": 1}})"));
    // The second read names only a few keys, so the name, the pass key and the cellular password
    // must survive from the first.
    conn.fromJson(ConfigJson::parse(
        R"({"btCfg": {"btEn": 1}, "cellCfg": {"apnUser": "u"}, "telCfg": {"deviceId": "KEY"}})"));
    EXPECT_TRUE(conn.bluetoothConfig.btEnabled);
    EXPECT_EQ(conn.bluetoothConfig.name, "car");
    EXPECT_EQ(conn.bluetoothConfig.passKey, "1234");
    EXPECT_EQ(conn.cellConfig.apnPass, "secret");
    EXPECT_FALSE(conn.telemetryConfig.backgroundStreaming);  // absent means off
    ConnectivityConfig copy;
    // inner() must carry the secrets as well, or the copy would lose them and the comparison fail.
    copy.fromJson(conn.inner());
    EXPECT_EQ(copy.toJson(), conn.toJson());
}

TEST(Wifi, EmptyApObjectChangesNothingAndJsonShape) {
    WifiConfig wifi;
    wifi.fromJson(ConfigJson::parse(
        R"({"active": true, "client": {"active": true, "ssid": "pits", "password": "p1"},
        "ap": {"active": true, "ssid": "car", "password": "abcdefgh", "channel": 6, "encryption": "wpa2"}})"));
    wifi.fromJson(ConfigJson::parse(R"({"ap": {}})"));
    EXPECT_EQ(wifi.ap_channel, 6);
    EXPECT_EQ(wifi.ap_ssid, "car");
    const auto json = wifi.toJson();
    // Unlike the camera and SD logging sections, this one writes its keys without a wrapping
    // section name.
    EXPECT_FALSE(json.contains("wifiCfg"));
    EXPECT_EQ(json["client"]["password"], "p1");
    WifiConfig copy;
    copy.fromJson(json);
    EXPECT_EQ(copy.toJson(), json);
}

TEST(AutoControl, ThresholdsRealTimesWhole) {
    CameraControlConfig cam;
    cam.start_threshold = 20;
    cam.start_time = 7;
    const auto json = cam.toJson();
    // Comparing the dumped text tells 20.0 from 20, which a comparison of JSON numbers would treat
    // as equal.
    EXPECT_EQ(json["camCtrlCfg"]["start"]["thresh"].dump(), "20.0");
    EXPECT_EQ(json["camCtrlCfg"]["start"]["time"].dump(), "7");
    EXPECT_EQ(json["camCtrlCfg"]["makeModel"], 0);
    SDLoggingControlConfig sd;
    sd.fromJson(ConfigJson::parse(
        R"({"en": true, "channel": "RPM", "stop": {"thresh": 500, "gt": false, "time": 3.0}})"));
    EXPECT_EQ(sd.channel, "RPM");
    // A time written as 3.0 is taken as the whole number 3. No "start" was given, so the start
    // threshold keeps its default of 15.
    EXPECT_EQ(sd.stop_time, 3);
    EXPECT_EQ(sd.start_threshold, 15);
    EXPECT_TRUE(sd.toJson().contains("sdLogCtrlCfg"));
}

TEST(LuaScript, ScriptJson) {
    LuaScript lua;
    lua.fromJson(ConfigJson::parse(R"({"data": "print(\"hi\")\n-- é"})"));
    // In the raw string the \n is two characters, the JSON escape for a line break; é stays
    // unescaped. The page is null until one has been read.
    EXPECT_EQ(lua.toJson().dump(), R"({"scriptCfg":{"data":"print(\"hi\")\n-- é","page":null}})");
    // Reading a page without "data" must not empty the script.
    lua.fromJson(ConfigJson::parse(R"({"page": 1})"));
    EXPECT_EQ(lua.script, "print(\"hi\")\n-- é");
}

}  // namespace
}  // namespace dravik
