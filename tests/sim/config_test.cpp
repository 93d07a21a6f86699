// Configuration writes: per-channel sections, paged lists, flash, restart,
// factory reset and the configuration file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "json_match.h"
#include "sim/channel_set.h"
#include "sim/config_store.h"
#include "sim_harness.h"
#include "support/test_support.h"

using namespace dravik;
using namespace dravik::test;

namespace {

// Asks for the metadata anew on each call, so the names reflect the writes made up to that point.
std::vector<std::string> meta_names(SimHarness& sim) {
    std::vector<std::string> names;
    const Json meta = sim.request({{"getMeta", nullptr}})["meta"];
    for (const auto& c : meta) names.push_back(c["nm"]);
    return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A complete channel entry without a subId member, so that a test can see the default filled in.
// The CAN channel test uses the same shape.
Json pid(const std::string& name, int number) {
    return {{"nm", name}, {"ut", ""}, {"min", 0},      {"max", 100},
            {"prec", 0},  {"sr", 10}, {"pid", number}, {"mode", 1}};
}

}  // namespace

TEST(SimConfig, ChannelWritesChangeReadsAndMetadata) {
    SimHarness sim;
    EXPECT_TRUE(has(meta_names(sim), "OilPress"));
    EXPECT_EQ(sim.request({{"setAnalogCfg",
                            {{"1", {{"sr", 0}}}, {"4", {{"nm", "Throttle"}, {"ut", "pct"}}}}}}),
              Json({{"setAnalogCfg", 1}}));
    // A set request names only the channels and members it changes; reading the whole section back
    // shows what the write left alone.
    const Json analog = sim.request({{"getAnalogCfg", nullptr}})["analogCfg"];
    EXPECT_EQ(analog["1"]["sr"], 0);
    EXPECT_EQ(analog["1"]["nm"], "OilPress");  // other members kept
    EXPECT_EQ(analog["4"]["nm"], "Throttle");
    const auto names = meta_names(sim);
    EXPECT_FALSE(has(names, "OilPress"));  // a channel at rate 0 disappears
    EXPECT_TRUE(has(names, "Throttle"));
    // The name written to channel 4 replaces the old one in the metadata, so the channel is not
    // listed under both.
    EXPECT_FALSE(has(names, "TPS"));

    // Rates above the model's limit are held to it; members of the wrong kind are ignored.
    EXPECT_EQ(sim.request({{"setImuCfg", {{"2", {{"sr", 5000}, {"nm", 7}}}}}}),
              Json({{"setImuCfg", 1}}));
    // A channel number in place of null asks for one channel, but the reply is still keyed by that
    // number.
    const Json z = sim.request({{"getImuCfg", "2"}})["imuCfg"]["2"];
    EXPECT_EQ(z["sr"], 1000);
    // The 7 is a number where a name belongs. It is skipped without failing the write, which still
    // answers 1 and applies the rate.
    EXPECT_EQ(z["nm"], "AccelZ");
    // "x" is no channel number, so the write is refused with 0, unlike a bad member inside a valid
    // channel.
    EXPECT_EQ(sim.request({{"setGpioCfg", {{"x", {{"sr", 1}}}}}}), Json({{"setGpioCfg", 0}}));
}

TEST(SimConfig, GpsLapAndUnits) {
    SimHarness sim;
    // In the request the units stand beside gpsCfg, in the reply they are nested inside it. Flags
    // written as true and false read back as 1 and 0.
    EXPECT_EQ(sim.request({{"setGpsCfg",
                            {{"gpsCfg", {{"sr", 25}, {"speed", false}, {"alt", true}}},
                             {"units", {{"speed", "mph"}, {"alt", "ft"}}}}}}),
              Json({{"setGpsCfg", 1}}));
    const Json gps = sim.request({{"getGpsCfg", nullptr}})["gpsCfg"];
    std::string where;
    EXPECT_TRUE(json_contains(
        gps, {{"sr", 25}, {"speed", 0}, {"alt", 1}, {"units", {{"speed", "mph"}, {"alt", "ft"}}}},
        where))
        << where;
    // Stays null if the loop finds no Altitude channel, in which case the checks on ut and sr
    // below fail.
    Json altitude;
    const Json meta = sim.request({{"getMeta", nullptr}})["meta"];
    for (const auto& c : meta) {
        // Switching speed off in the GPS section takes the channel out of the metadata.
        EXPECT_NE(c["nm"], "Speed");
        if (c["nm"] == "Altitude") altitude = c;
    }
    EXPECT_EQ(altitude["ut"], "ft");
    // The channel has no rate of its own in the request; it takes the 25 of the GPS section.
    EXPECT_EQ(altitude["sr"], 25);

    EXPECT_EQ(
        sim.request({{"setLapCfg",
                      {{"lapCfg",
                        {{"dist", {{"ut", "MI"}, {"sr", 500}}}, {"lapTime", {{"nm", "Mine"}}}}}}}}),
        Json({{"setLapCfg", 1}}));
    const Json lap = sim.request({{"getLapCfg", nullptr}})["lapCfg"];
    // Units are stored in lower case, so MI reads back as mi.
    EXPECT_EQ(lap["dist"]["ut"], "mi");
    EXPECT_EQ(lap["dist"]["sr"], 50);            // the GPS limit
    EXPECT_EQ(lap["lapTime"]["nm"], "LapTime");  // the logger's own name
}

TEST(SimConfig, Obd2AndCanChannelsArriveInSteps) {
    SimHarness sim;
    const std::vector<Json> pids = {pid("RPM", 12), pid("Coolant", 5), pid("TPS", 17)};
    for (int i = 0; i < 3; ++i) {
        // Each step carries one entry in its own array. index counts the steps from 0, and the
        // third step alone has the last member that completes the list.
        Json step = {
            {"en", 1}, {"index", i}, {"pids", Json::array({pids[static_cast<std::size_t>(i)]})}};
        if (i == 2) step["last"] = true;
        EXPECT_EQ(sim.request({{"setObd2Cfg", step}}), Json({{"setObd2Cfg", 1}}));
        if (i == 1) {
            // Nothing changes before the last step.
            EXPECT_EQ(sim.request({{"getObd2Cfg", nullptr}})["obd2Cfg"]["pids"].size(), 0u);
            // A step sent again replaces what it sent before.
            EXPECT_EQ(sim.request({{"setObd2Cfg", step}}), Json({{"setObd2Cfg", 1}}));
        }
    }
    Json obd = sim.request({{"getObd2Cfg", nullptr}})["obd2Cfg"];
    EXPECT_EQ(obd["en"], 1);
    // Four steps with step 1 sent twice still give three entries, because the repeat took the
    // place of the first copy.
    ASSERT_EQ(obd["pids"].size(), 3u);
    EXPECT_EQ(obd["pids"][1]["nm"], "Coolant");
    EXPECT_EQ(obd["pids"][2]["pid"], 17);
    EXPECT_EQ(obd["pids"][0]["subId"], -1);  // mapping members take their defaults
    EXPECT_TRUE(has(meta_names(sim), "Coolant"));
    // A step out of order is refused.
    EXPECT_EQ(
        sim.request({{"setObd2Cfg", {{"en", 1}, {"index", 5}, {"pids", Json::array({pids[0]})}}}}),
        Json({{"setObd2Cfg", 0}}));

    // An empty list: one step, index 0, last.
    EXPECT_EQ(
        sim.request(
            {{"setCanChanCfg",
              {{"en", 1}, {"index", 0}, {"chans", Json::array({pid("Oil", 1)})}, {"last", true}}}}),
        Json({{"setCanChanCfg", 1}}));
    // One channel is stored first, so that the empty write that follows has something to clear.
    EXPECT_EQ(sim.request({{"getCanChanCfg", nullptr}})["canChanCfg"]["chans"].size(), 1u);
    EXPECT_EQ(sim.request({{"setCanChanCfg",
                            {{"en", 0}, {"index", 0}, {"chans", Json::array()}, {"last", true}}}}),
              Json({{"setCanChanCfg", 1}}));
    // Compared as a whole section: the switch is off, the list is empty and no other member is
    // present.
    EXPECT_EQ(sim.request({{"getCanChanCfg", nullptr}})["canChanCfg"],
              Json({{"en", 0}, {"chans", Json::array()}}));
}

TEST(SimConfig, ScriptArrivesInPages) {
    SimHarness sim;
    struct Case {
        std::size_t length;
        // In these cases mode 1 marks a page with more to come and mode 2 one that completes the
        // script.
        std::vector<std::pair<std::size_t, int>> pages;  // characters, mode
    };
    // 600 characters are 256 + 256 + 88. The 256 case adds an empty page 1 after a page already
    // marked 2, and that page must not wipe the text. The cases share one simulator, so each also
    // has to replace the longer script before it, down to the empty one.
    const Case cases[] = {
        {600, {{256, 1}, {256, 1}, {88, 2}}},
        {256, {{256, 2}, {0, 2}}},
        {0, {{0, 2}}},
    };
    for (const auto& c : cases) {
        std::string script;
        // The alphabet repeats every 26 characters and 256 is not a multiple of 26, so a page put
        // in the wrong place changes the text.
        for (std::size_t i = 0; i < c.length; ++i) script += static_cast<char>('a' + i % 26);
        std::size_t offset = 0;
        int page = 0;
        for (const auto& [size, mode] : c.pages) {
            const Json r = sim.request(
                {{"setScriptCfg",
                  {{"data", script.substr(offset, size)}, {"page", page++}, {"mode", mode}}}});
            EXPECT_EQ(r, Json({{"setScriptCfg", 1}}));
            offset += size;
        }
        EXPECT_EQ(sim.request({{"getScriptCfg", nullptr}})["scriptCfg"]["data"], script)
            << c.length;
    }
    // Larger than the model's script storage: refused.
    const std::string big(20481, 'x');
    // The text is 20 * 1024 + 1 characters long and is sent as one page with mode 2, so the
    // refusal shows in this single reply.
    EXPECT_EQ(sim.request({{"setScriptCfg", {{"data", big}, {"page", 0}, {"mode", 2}}}}),
              Json({{"setScriptCfg", 0}}));
}

TEST(SimConfig, TrackDatabaseAndTrackConfiguration) {
    SimHarness sim;
    // Type 0 is a circuit with one start and finish point in sf; type 1 below is a stage with
    // separate st and fin points.
    const Json a = {{"id", 11},
                    {"type", 0},
                    {"sec", Json::array({Json::array({47.1, 14.1})})},
                    {"sf", {47.0, 14.0}}};
    const Json b = {
        {"id", 12}, {"type", 1}, {"sec", Json::array()}, {"st", {45.0, 9.0}}, {"fin", {45.1, 9.1}}};
    // Tracks arrive one to a request, with index counting from 0; mode 1 means more follow and
    // mode 2 ends the list.
    EXPECT_EQ(sim.request({{"addTrackDb", {{"index", 0}, {"mode", 1}, {"track", a}}}}),
              Json({{"addTrackDb", 1}}));
    EXPECT_EQ(sim.request({{"addTrackDb", {{"index", 1}, {"mode", 2}, {"track", b}}}}),
              Json({{"addTrackDb", 1}}));
    Json db = sim.request({{"getTrackDb", nullptr}})["trackDb"];
    EXPECT_EQ(db["size"], 2);
    ASSERT_EQ(db["tracks"].size(), 2u);
    // The sector list is filled up to its fixed length on reading: one point was sent here and
    // none for the stage.
    EXPECT_EQ(db["tracks"][0]["sec"].size(), 19u);  // a circuit holds 19 sector points
    EXPECT_EQ(db["tracks"][1]["sec"].size(), 18u);  // a stage 18
    EXPECT_TRUE(db["tracks"][1].contains("fin"));
    // The members of a track depend on its type, so a stage has no sf at all, not even an empty
    // one.
    EXPECT_FALSE(db["tracks"][1].contains("sf"));
    // An empty database: one step with an empty list.
    EXPECT_EQ(sim.request({{"addTrackDb", {{"index", 0}, {"mode", 2}, {"track", Json::array()}}}}),
              Json({{"addTrackDb", 1}}));
    // The step with index 0 started a new list, so the two tracks stored before are gone and not
    // added to.
    EXPECT_EQ(sim.request({{"getTrackDb", nullptr}})["trackDb"],
              Json({{"size", 0}, {"tracks", Json::array()}}));

    // The track is given in full inside the request, so this works although the database was just
    // emptied.
    EXPECT_EQ(sim.request({{"setTrackCfg",
                            {{"trackCfg", {{"rad", 0}, {"autoDetect", true}, {"track", b}}}}}}),
              Json({{"setTrackCfg", 1}}));
    const Json cfg = sim.request({{"getTrackCfg", nullptr}})["trackCfg"];
    EXPECT_EQ(cfg["rad"], 0.0001);  // 0 means the default radius
    EXPECT_EQ(cfg["autoDetect"], 1);
    EXPECT_EQ(cfg["track"]["type"], 1);
    EXPECT_EQ(cfg["track"]["fin"], Json({45.1, 9.1}));
}

TEST(SimConfig, WifiConnectivityAndControls) {
    SimHarness sim;
    // An access point password must be 8 to 24 characters.
    EXPECT_EQ(sim.request(
                  {{"setWifiCfg",
                    {{"active", true}, {"ap", {{"password", "short"}, {"encryption", "wpa2"}}}}}}),
              Json({{"setWifiCfg", 0}}));
    EXPECT_EQ(sim.request(
                  {{"setWifiCfg",
                    {{"active", true},
                     {"client", {{"active", true}, {"ssid", "PitLane"}, {"password", "secret123"}}},
                     {"ap",
                      {{"ssid", "  Car 7\n"},
                       {"password", "longenough"},
                       {"encryption", "wpa2"},
                       {"channel", 40}}}}}}),
              Json({{"setWifiCfg", 1}}));
    const Json wifi = sim.request({{"getWifiCfg", nullptr}})["wifiCfg"];
    // Blanks and line breaks around the name are removed while the one inside it stays.
    EXPECT_EQ(wifi["ap"]["ssid"], "Car 7");
    // Channel 40 is held to 11 and the write still succeeds, whereas the short password above made
    // the whole write fail.
    EXPECT_EQ(wifi["ap"]["channel"], 11);
    EXPECT_EQ(wifi["client"]["ssid"], "PitLane");
    const Json status = sim.request({{"getStatus", nullptr}})["status"]["wifi"];
    // The client shows as connected in the status directly after the write, with no separate wait
    // in the test.
    EXPECT_EQ(status["client"]["connected"], true);

    EXPECT_EQ(sim.request({{"setConnCfg", {{"connCfg", {{"telCfg", {{"deviceId", "abc123"}}}}}}}}),
              Json({{"setConnCfg", 1}}));
    // bgStream was not part of the write, yet the reply contains it with its value 0.
    EXPECT_EQ(sim.request({{"getConnCfg", nullptr}})["connCfg"]["telCfg"],
              Json({{"deviceId", "abc123"}, {"bgStream", 0}}));
    EXPECT_EQ(sim.request({{"setConnCfg", {{"connCfg", {{"btCfg", {{"pass", "12a"}}}}}}}}),
              Json({{"setConnCfg", 0}}));

    EXPECT_EQ(
        sim.request(
            {{"setCamCtrlCfg",
              {{"camCtrlCfg",
                {{"en", true}, {"makeModel", 1}, {"start", {{"thresh", 20}, {"time", 7.0}}}}}}}}),
        Json({{"setCamCtrlCfg", 1}}));
    const Json cam = sim.request({{"getCamCtrlCfg", nullptr}})["camCtrlCfg"];
    EXPECT_EQ(cam["makeModel"], 1);
    EXPECT_EQ(cam["start"]["thresh"], 20.0);
    // The time was sent as 7.0. Comparing with 7 would pass for either number type, so the type
    // itself is checked.
    EXPECT_TRUE(cam["start"]["time"].is_number_integer());
}

TEST(SimConfig, FlashSurvivesARestartAndUnflashedChangesDoNot) {
    SimHarness sim;
    // Channel 3 is changed before the flash and channel 5 after it, so the restart has to keep one
    // and lose the other.
    EXPECT_EQ(sim.request({{"setAnalogCfg", {{"3", {{"sr", 25}}}}}}), Json({{"setAnalogCfg", 1}}));
    EXPECT_EQ(sim.request({{"flashCfg", nullptr}}), Json({{"flashCfg", 1}}));
    EXPECT_EQ(sim.request({{"setAnalogCfg", {{"5", {{"sr", 50}}}}}}), Json({{"setAnalogCfg", 1}}));
    // Sent without waiting for a reply. The delay is in milliseconds, and the device reaches the
    // restarting mode once the test has advanced by that 100.
    sim.send({{"sysReset", {{"loader", 0}, {"delay", 100}}}});
    sim.advance(100);
    EXPECT_EQ(sim.device().mode(), sim::SimDevice::Mode::restarting);
    // The test has to go on reading for a while before the harness sees that the link is gone.
    sim.read_lines_for(30);
    EXPECT_FALSE(sim.connected());  // the link drops
    sim.advance(300);
    EXPECT_EQ(sim.device().mode(), sim::SimDevice::Mode::logger);
    // The dropped link does not come back by itself; requests need this reconnect once the logger
    // mode is reached.
    ASSERT_TRUE(sim.reconnect());
    const Json analog = sim.request({{"getAnalogCfg", nullptr}})["analogCfg"];
    EXPECT_EQ(analog["3"]["sr"], 25);
    EXPECT_EQ(analog["5"]["sr"], 1);  // back to the flashed value
    // The test advanced by 330 ms after the restart began, so a value below 300 shows that the
    // uptime counts from the new start.
    EXPECT_LT(sim.device().uptime_ms(), 300);
}

TEST(SimConfig, FileKeepsTheFlashedConfigurationAndFactoryResetRestoresDefaults) {
    TempDir dir;
    auto settings = default_sim_settings();
    settings.config_file = dir.file("logger.json");
    {
        // Each block ends the simulator before the next one opens the same file, so values can
        // pass between runs only through the file.
        SimHarness sim(settings);
        // Starting up does not create the file; the flash request below does.
        EXPECT_FALSE(std::filesystem::exists(settings.config_file));
        sim.request({{"setAnalogCfg", {{"0", {{"nm", "Volts"}}}}}});
        sim.request({{"flashCfg", nullptr}});
        ASSERT_TRUE(std::filesystem::exists(settings.config_file));
        // The file holds link passwords: owner-only.
        const auto perms = std::filesystem::status(settings.config_file).permissions();
        // Masking with the group and others bits must leave nothing, as with mode 0600.
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
    }
    {
        SimHarness sim(settings);  // a new run reads the file
        EXPECT_EQ(sim.request({{"getAnalogCfg", "0"}})["analogCfg"]["0"]["nm"], "Volts");
        // No flashCfg follows the reset, yet the next run also reads Battery, so the reset reaches
        // the stored configuration as well as the running one.
        sim.send({{"facReset", nullptr}});
        EXPECT_EQ(sim.request({{"getAnalogCfg", "0"}})["analogCfg"]["0"]["nm"], "Battery");
    }
    {
        SimHarness sim(settings);
        EXPECT_EQ(sim.request({{"getAnalogCfg", "0"}})["analogCfg"]["0"]["nm"], "Battery");
    }
    // A file that is not a configuration leaves the defaults in place.
    write_text(settings.config_file, "{not json");
    SimHarness sim(settings);
    EXPECT_EQ(sim.request({{"getAnalogCfg", "0"}})["analogCfg"]["0"]["nm"], "Battery");
}

// Every model: its per-channel sections and features match its capabilities.
TEST(SimConfig, SectionsFitEachModel) {
    for (const auto& model : sim::all_models()) {
        // One test runs through the models in a loop, so the key is added to failure messages to
        // tell which model failed.
        SCOPED_TRACE(model.key);
        sim::Identity identity{model, "1", {}, ""};
        sim::ConfigStore store(identity, sim_circuits(), sim_circuits().default_circuit());
        const auto caps = identity.capabilities_json();
        // Pairs a configuration section with the name of its channel count in the capabilities,
        // since the two use different keys.
        const std::pair<const char*, const char*> sections[] = {{"analogCfg", "analog"},
                                                                {"timerCfg", "timer"},
                                                                {"gpioCfg", "gpio"},
                                                                {"pwmCfg", "pwm"},
                                                                {"imuCfg", "imu"}};
        for (const auto& [section, count] : sections) {
            // These sections have one entry per channel, so the size must equal the count, which
            // includes zero for an input the model lacks.
            EXPECT_EQ(store.get(section)->size(), caps["channels"][count].get<std::size_t>())
                << section;
        }
        // CAN is counted differently: one section holds a baud array with an entry per bus.
        EXPECT_EQ(store.get("canCfg")->at("baud").size(),
                  caps["channels"]["can"].get<std::size_t>());
        EXPECT_LE(store.get("trackDb")->at("size").get<int>(), caps["db"]["tracks"].get<int>());
        // Works in both directions: a model with script storage starts with a script that is not
        // empty, and one without storage has empty text.
        EXPECT_EQ(store.get("scriptCfg")->at("data").get<std::string>().empty(), model.script == 0);
        EXPECT_LE(store.get("gpsCfg")->at("sr").get<int>(), model.gps_rate);
        // A logger without engine inputs reads the engine over OBD-II.
        const auto channels = sim::build_channels(store);
        // The channel list is built from the store's defaults alone, so RPM has to be there for
        // each model before anything is configured.
        const bool rpm = std::any_of(channels.begin(), channels.end(),
                                     [](const auto& c) { return c.meta["nm"] == "RPM"; });
        EXPECT_TRUE(rpm);
    }
}
