/*
 * Tests the check that stands between a configuration document and the model, together with the
 * model's own refusals. File mode rejects a document and names each problem by its path. Device
 * mode reports wrong types too, but also hands back a document without the members the model
 * cannot read, which fromJson then accepts. The model itself throws on wrong shapes and on numbers
 * too large for a field, and stays unloaded. The last tests join both sides: what a write sends,
 * and that accepted files load and are written back in an acceptable form.
 */
#include "config/config_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/dvx_config.h"
#include "test_paths.h"

namespace dravik {
namespace {

// Takes the inside of "dvxCfg" as text and wraps it, so a case spells out only its sections. Text
// that is not valid JSON throws here and fails the test.
ConfigJson doc(const std::string& dvx) { return ConfigJson{{"dvxCfg", ConfigJson::parse(dvx)}}; }

// The limits are small on purpose, so that a case can step just past one: analog channel 4 of 0 to
// 3, a second track, a third CAN channel, or 51 characters of script against 50.
Capabilities logger_caps() {
    Capabilities caps;
    caps.channels.analog = 4;
    caps.channels.can_channel = 2;
    caps.sample_rates.sensor = 100;
    caps.sample_rates.gps = 25;
    caps.storage.tracks = 1;
    caps.storage.script = 50;
    return caps;
}

// Joins the paths in the order they were reported, with a separator after the last one too, so one
// string comparison covers their number and order.
std::string paths_of(const ConfigCheckResult& r) {
    std::string out;
    for (const auto& p : r.problems) out += p.path + " | ";
    return out;
}

// Each bad file yields exactly the named path as its first problem.
TEST(ConfigCheck, FileRefusesWrongShapesAndOutOfRangeValuesByPath) {
    // Much longer than the 300 characters allowed for a message, so a message that quoted it in
    // full would be caught.
    const std::string long_text(200000, 'x');
    struct Case {
        std::string dvx;
        std::string path;
        std::string message_part;
    };
    // Some limits come from logger_caps, such as the 100 for an analog rate, and others are fixed,
    // such as 1 to 11 for the Wi-Fi channel. Several values lie one step outside: 536870912 is
    // 2^29, one past the largest 29-bit id. The path points at the exact element: in the map 0, 2,
    // 1, 3, 4 the first fall is at index 2, hence "raw.2".
    const Case cases[] = {
        {R"({"wifiCfg": "x"})", "dvxCfg.wifiCfg", "expected an object"},
        {R"({"analogCfg": 5})", "dvxCfg.analogCfg", "expected an object"},
        {R"({"canCfg": [1]})", "dvxCfg.canCfg", "expected an object"},
        {R"({"trackDb": []})", "dvxCfg.trackDb", "expected an object"},
        {R"({"trackDb": "x"})", "dvxCfg.trackDb", "expected an object"},
        {R"({"trackDb": 3})", "dvxCfg.trackDb", "expected an object"},
        {R"({"trackDb": true})", "dvxCfg.trackDb", "expected an object"},
        {R"({"trackDb": [1, 2]})", "dvxCfg.trackDb", "expected an object"},
        {R"({"trackDb": [{"id": "x"}]})", "dvxCfg.trackDb", "expected an object"},
        {R"({"trackDb": {"tracks": "x"}})", "dvxCfg.trackDb.tracks", "expected a list"},
        {R"({"trackDb": {"tracks": [{"id": "x"}]}})", "dvxCfg.trackDb.tracks.0.id", "whole number"},
        {R"({"trackDb": {"tracks": [{}, {}]}})", "dvxCfg.trackDb.tracks",
         "the logger holds 1 tracks"},
        {R"({"analogCfg": {"0": {"sr": 1e300}}})", "dvxCfg.analogCfg.0.sr", "sample rate"},
        {R"({"analogCfg": {"0": {"sr": -5}}})", "dvxCfg.analogCfg.0.sr", "sample rate"},
        {R"({"analogCfg": {"1": {"sr": 200}}})", "dvxCfg.analogCfg.1.sr", "limit is 100"},
        {R"({"gpsCfg": {"sr": 50}})", "dvxCfg.gpsCfg.sr", "limit is 25"},
        {R"({"analogCfg": {"0": {"sr": "fast"}}})", "dvxCfg.analogCfg.0.sr", "got \"fast\""},
        {R"({"analogCfg": {"4": {"sr": 10}}})", "dvxCfg.analogCfg.4", "4 analog channels (0 to 3)"},
        {R"({"analogCfg": {"0": {"alpha": 1.5}}})", "dvxCfg.analogCfg.0.alpha", "from 0 to 1"},
        {R"({"analogCfg": {"0": {"map": {"raw": [0, 2, 1, 3, 4]}}}})",
         "dvxCfg.analogCfg.0.map.raw.2", "must not decrease"},
        // Found by fuzzing: three points merged with the two the logger holds made a falling map.
        {R"({"analogCfg": {"0": {"map": {"raw": [0, 3.5, 4.5]}}}})", "dvxCfg.analogCfg.0.map.raw",
         "exactly 5 points"},
        {R"({"analogCfg": {"0": {"ut": ")" + long_text + R"("}}})", "dvxCfg.analogCfg.0.ut",
         "at most 7 characters"},
        {R"({"analogCfg": {"0": {"nm": ["a"]}}})", "dvxCfg.analogCfg.0.nm", "expected text"},
        {R"({"wifiCfg": {"ap": {"ssid": ")" + long_text + R"("}}})", "dvxCfg.wifiCfg.ap.ssid",
         "at most 24 characters"},
        {R"({"wifiCfg": {"ap": {"channel": 12}}})", "dvxCfg.wifiCfg.ap.channel", "from 1 to 11"},
        {R"({"wifiCfg": {"ap": {"password": "short"}}})", "dvxCfg.wifiCfg.ap.password", "8 to 24"},
        {R"({"wifiCfg": {"active": "yes"}})", "dvxCfg.wifiCfg.active", "true, false, 1 or 0"},
        {R"({"connCfg": {"btCfg": {"pass": "12a4"}}})", "dvxCfg.connCfg.btCfg.pass", "only digits"},
        {R"({"connCfg": {"telCfg": {"deviceId": "ab-cd"}}})", "dvxCfg.connCfg.telCfg.deviceId",
         "letters, digits"},
        {R"({"canChanCfg": {"chans": [{}, {}, {}]}})", "dvxCfg.canChanCfg.chans", "2 CAN channels"},
        {R"({"canChanCfg": {"chans": [{"id": 536870912}]}})", "dvxCfg.canChanCfg.chans.0.id",
         "0 to 536870911"},
        {R"({"canChanCfg": {"chans": [{"bm": false, "offset": 9}]}})",
         "dvxCfg.canChanCfg.chans.0.offset", "byte offset"},
        {R"({"canChanCfg": {"chans": [{"div": 0}]}})", "dvxCfg.canChanCfg.chans.0.div",
         "must not be 0"},
        {R"({"obd2Cfg": {"pids": [{"pid": 4294967296}]}})", "dvxCfg.obd2Cfg.pids.0.pid",
         "4294967295"},
        {R"({"scriptCfg": {"data": ")" + std::string(51, 'x') + R"("}})", "dvxCfg.scriptCfg.data",
         "at most 50"},
        {R"({"trackCfg": {"track": {"sf": [95, 10]}}})", "dvxCfg.trackCfg.track.sf.0",
         "from -90 to 90"},
        {R"({"lapCfg": {"lapTime": {"prec": 9}}})", "dvxCfg.lapCfg.lapTime.prec", "from 0 to 7"},
        {R"({"capabilities": {"channels": {"analog": -1}}})", "dvxCfg.capabilities.channels.analog",
         "a whole number of 0 or more"},
    };
    for (const auto& c : cases) {
        const auto r = check_config_document(doc(c.dvx), logger_caps(), ConfigCheckMode::File);
        // Must stop the test here, because the next lines read the first problem and an empty list
        // has none.
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.problems[0].path, c.path) << paths_of(r);
        EXPECT_NE(r.problems[0].message.find(c.message_part), std::string::npos)
            << c.path << ": " << r.problems[0].message;
        EXPECT_LT(r.problems[0].message.size(), 300u) << "messages stay short: " << c.path;
    }
}

// Values a logger may hold that no documented range or capability bounds: a
// configuration read from the logger must always pass and write back.
TEST(ConfigCheck, ValuesOnlyTheLoggerBoundsPass) {
    // Builds 25 sector points as JSON text, with a comma before each one but the first.
    std::string sectors;
    for (int i = 0; i < 25; ++i) sectors += std::string(i ? ", " : "") + "[47.2, 14.7]";
    const std::string long_text(300, 'a');
    const std::string flags = [] {
        std::string out;
        for (int i = 0; i < 300; ++i)
            out += std::string(i ? ", " : "") + "\"f" + std::to_string(i) + "\"";
        return out;
    }();
    // These go past what one might expect but not past a real limit. The capabilities in the last
    // case describe the document itself, so 300 analog channels pass although logger_caps has 4. A
    // start/finish point may have fewer than two coordinates, as in [47.2] and [].
    const std::string cases[] = {
        R"({"trackCfg": {"rad": 10}})",
        R"({"trackCfg": {"rad": -5}})",
        R"({"trackCfg": {"track": {"id": 4294967296, "type": 2, "sec": [)" + sectors +
            R"(], "sf": [47.2]}}})",
        R"({"trackDb": {"size": 200000, "tracks": [{"type": 7, "sf": []}]}})",
        R"({"analogCfg": {"0": {"nm": "Distance Traveled"}}})",
        R"({"obd2Cfg": {"pids": [{"nm": "VehicleSpeed", "filtId": 70000, "idMask": 4294967295}]}})",
        R"({"imuCfg": {"0": {"zeroVal": 3000000000}}})",
        R"({"camCtrlCfg": {"channel": "Distance Traveled", "start": {"time": 100000}}})",
        R"({"connCfg": {"cellCfg": {"apnHost": ")" + long_text + R"("}}})",
        R"({"wifiCfg": {"client": {"ssid": ")" + long_text + R"(", "password": ")" + long_text +
            R"("}, "ap": {"encryption": ")" + long_text + R"("}}})",
        R"({"scriptCfg": {"page": 2000000}})",
        R"({"ver": {"name": ")" + long_text + R"(", "major": 70000},
            "capabilities": {"channels": {"analog": 300, "canChan": 70000}, "sampleRates": {"sensor": 2000},
                             "db": {"tracks": 200000, "script": 200000000}, "flags": [)" +
            flags + "]}}",
    };
    for (const auto& dvx : cases) {
        const auto r = check_config_document(doc(dvx), logger_caps(), ConfigCheckMode::File);
        // The output shows just the first 120 characters, as some of these documents are very
        // long.
        EXPECT_TRUE(r.ok()) << dvx.substr(0, 120) << "\n" << r.summary();
    }
    // What the model can hold still bounds a value.
    EXPECT_FALSE(check_config_document(doc(R"({"trackCfg": {"track": {"type": 3000000000}}})"),
                                       logger_caps(), ConfigCheckMode::File)
                     .ok());
    // Fewer coordinates than two pass above, but a third has no place in the model.
    EXPECT_FALSE(check_config_document(doc(R"({"trackCfg": {"track": {"sf": [1, 2, 3]}}})"),
                                       logger_caps(), ConfigCheckMode::File)
                     .ok());
}

TEST(ConfigCheck, AWholeSoundConfigurationPassesAndSecretsNeverShow) {
    // What the model itself writes is always acceptable.
    DvxConfig cfg;
    cfg.capabilities = logger_caps();
    // Uses values at the edge of the rules. The map repeats 1, which is allowed because it need
    // only not decrease; the offset of 12 is valid only because "bm" is true, as byte offsets end
    // at 7; and the password has the minimum of 8 characters.
    cfg.fromJson(
        doc(R"({"analogCfg": {"0": {"nm": "Oil", "sr": 10, "map": {"raw": [0, 1, 1, 2, 5]}}},
                         "canChanCfg": {"en": 1, "chans": [{"nm": "RPM", "sr": 50, "bm": true, "offset": 12, "len": 16}]},
                         "wifiCfg": {"ap": {"ssid": "Pit", "password": "12345678", "channel": 6}}})"));
    const auto r = check_config_document(cfg.toJson(), cfg.capabilities, ConfigCheckMode::File);
    EXPECT_TRUE(r.ok()) << r.summary();

    const auto secret =
        check_config_document(doc(R"({"wifiCfg": {"client": {"password": 123456789}}})"),
                              logger_caps(), ConfigCheckMode::File);
    ASSERT_FALSE(secret.ok());
    // Other messages quote the wrong value, as in got "fast". For a password that would put the
    // secret on screen or in a log, so the summary must leave it out.
    EXPECT_EQ(secret.summary().find("123456789"), std::string::npos) << secret.summary();

    // Member names that are no channel number (non-ASCII among them) are ignored with a warning.
    const auto odd = check_config_document(doc("{\"analogCfg\": {\"\u00e9\": {}, \"01\": {}}}"),
                                           logger_caps(), ConfigCheckMode::File);
    EXPECT_TRUE(odd.ok()) << odd.summary();
    EXPECT_EQ(odd.warnings.size(), 2u);

    // An unknown section is a warning and not a problem, so a file with extra sections still
    // opens, but the path shows a misspelled name.
    const auto typo =
        check_config_document(doc(R"({"wifiCgf": {}})"), logger_caps(), ConfigCheckMode::File);
    EXPECT_TRUE(typo.ok());
    ASSERT_EQ(typo.warnings.size(), 1u);
    EXPECT_NE(typo.warnings[0].find("dvxCfg.wifiCgf"), std::string::npos);
}

TEST(ConfigCheck, DeviceModeDropsOnlyWhatTheModelCannotTakeAndKeepsTheRest) {
    const auto r = check_config_document(
        doc(R"({"analogCfg": {"0": {"nm": 42, "sr": "fast", "ut": "V"}, "1": "x"},
                "wifiCfg": "off", "gpsCfg": {"sr": 5000}})"),
        logger_caps(), ConfigCheckMode::Device);
    // Wrong types are reported; an out-of-range value from the logger is not.
    EXPECT_EQ(
        paths_of(r),
        "dvxCfg.analogCfg.0.nm | dvxCfg.analogCfg.0.sr | dvxCfg.analogCfg.1 | dvxCfg.wifiCfg | ");
    // The returned document is the input with the unreadable members removed. Removal goes no
    // higher than it must: channel 0 loses its rate but keeps its name and units, while channel 1,
    // which is not an object, goes as a whole.
    const ConfigJson& dvx = r.document["dvxCfg"];
    EXPECT_FALSE(dvx.contains("wifiCfg"));
    EXPECT_FALSE(dvx["analogCfg"].contains("1"));
    EXPECT_FALSE(dvx["analogCfg"]["0"].contains("sr"));
    EXPECT_EQ(dvx["analogCfg"]["0"]["nm"], 42);  // the model keeps it as the text "42"
    // 5000 is far above the limit of 25 in logger_caps, but the logger sent it, so it stays and is
    // not reported.
    EXPECT_EQ(dvx["gpsCfg"]["sr"], 5000);

    DvxConfig cfg;
    cfg.capabilities = logger_caps();
    cfg.fromJson(r.document);
    // The model has four channels, as the capabilities say, although the cleaned document names
    // only channel 0.
    ASSERT_EQ(cfg.analogConfig.channels.size(), 4u);
    EXPECT_EQ(cfg.analogConfig.channels[0]->name, "42");
    EXPECT_EQ(cfg.analogConfig.channels[0]->units, "V");
    // The rate was dropped from the document, so the channel keeps its default of 0.
    EXPECT_EQ(cfg.analogConfig.channels[0]->sampleRate, 0);
}

// Found by fuzzing: numbers beyond what a field holds were converted with
// undefined behaviour. The model refuses them; the logger-side check drops them.
TEST(ConfigCheck, HugeNumbersAreRefusedNeverWrapped) {
    // Each text is pasted in after the name, giving one bad member beside a good one. 3000000000
    // is a plain integer but does not fit in a signed 32-bit number, which ends at 2147483647; the
    // other two are far beyond any integer field.
    for (const char* member :
         {R"("sr": 1.03333e+121)", R"("prec": 3000000000)", R"("sr": -1e300)"}) {
        const ConfigJson bad =
            doc(std::string(R"({"analogCfg": {"0": {"nm": "Oil", )") + member + "}}}");
        DvxConfig cfg;
        cfg.capabilities = logger_caps();
        EXPECT_THROW(cfg.fromJson(bad), std::invalid_argument) << member;
        // A read that throws must not leave the configuration looking as if it had been loaded.
        EXPECT_FALSE(cfg.loaded);

        const auto device = check_config_document(bad, logger_caps(), ConfigCheckMode::Device);
        // Exactly one problem shows that the good name next to the bad number is not reported, and
        // the lines below show that it survives.
        ASSERT_EQ(device.problems.size(), 1u) << member;
        // Reads into the same object that has just refused the full document, so a failed read
        // must not get in the way of a later one.
        EXPECT_NO_THROW(cfg.fromJson(device.document)) << member;
        EXPECT_EQ(cfg.analogConfig.channels[0]->name, "Oil");
        EXPECT_FALSE(check_config_document(bad, logger_caps(), ConfigCheckMode::File).ok());
    }
    // Version and capabilities have readers of their own, which must refuse such numbers in the
    // same way.
    VersionConfig version;
    EXPECT_THROW(version.fromJson(ConfigJson::parse(R"({"major": 1e300})")), std::invalid_argument);
    Capabilities caps;
    EXPECT_THROW(
        caps.from_json_dict(ConfigJson::parse(R"({"channels": {"analog": 1e20}})"), nullptr),
        std::invalid_argument);
}

// The model never holds a section of the wrong shape, whoever hands it one.
TEST(ConfigCheck, ModelRefusesNonObjectSectionsWithoutChangingAnything) {
    // The last case is the telling one: a good analog section comes with a bad Wi-Fi one. Had the
    // sections been applied as they were read, "Oil" would already be in the model when the
    // exception came.
    for (const char* bad : {R"({"trackDb": "x"})", R"({"trackDb": [1, 2]})", R"({"trackCfg": 3})",
                            R"({"analogCfg": {"0": {"nm": "Oil"}}, "wifiCfg": true})"}) {
        DvxConfig cfg;
        // The whole model is kept as text, so a change in any written field shows up in the
        // comparison.
        const std::string before = cfg.toJsonString();
        EXPECT_THROW(cfg.fromJson(doc(bad)), std::invalid_argument) << bad;
        EXPECT_EQ(cfg.toJsonString(), before) << bad;
        EXPECT_FALSE(cfg.loaded);
    }
}

TEST(ConfigCheck, StaleDocumentHoldsOnlyWhatAWriteSends) {
    DvxConfig cfg;
    cfg.capabilities = logger_caps();
    cfg.fromJson(doc(R"({"analogCfg": {"0": {"nm": "Oil"}, "1": {"nm": "Fuel"}}})"));
    // Analog channels are marked one by one, whereas Wi-Fi is marked as a whole section. Channel 0
    // stays unmarked and must not be sent.
    cfg.analogConfig.channels[1]->stale = true;
    cfg.wifi_config.stale = true;
    const ConfigJson dvx = cfg.stale_document()["dvxCfg"];
    EXPECT_EQ(dvx.size(), 2u) << dvx.dump();
    EXPECT_EQ(dvx["analogCfg"].size(), 1u);
    // The key is still the channel's own number, not its place among the sent ones; otherwise Fuel
    // would be written over channel 0.
    EXPECT_EQ(dvx["analogCfg"]["1"]["nm"], "Fuel");
    EXPECT_TRUE(dvx.contains("wifiCfg"));
}

// Inputs the configuration fuzzer once broke: whatever the file check accepts
// loads, and the model then writes only what the same check accepts.
TEST(ConfigCheck, InputsTheFuzzerFoundKeepTheirProperties) {
    const std::filesystem::path dir =
        std::filesystem::path(DRAVIK_FIXTURES_DIR) / "fuzz" / "crashes";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".dvx") continue;
        std::ifstream in(entry.path());
        // With exceptions turned off the parser returns a discarded value for bad JSON, so the
        // next line can name the file.
        const ConfigJson document = ConfigJson::parse(in, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << entry.path();
        const Capabilities caps;
        const auto file = check_config_document(document, caps, ConfigCheckMode::File);
        DvxConfig cfg;
        cfg.capabilities = caps;
        // A refused file is fine here. The promise covers accepted ones: they must load, and what
        // the model then writes must pass the same check.
        if (file.ok()) {
            ASSERT_NO_THROW(cfg.fromJson(document)) << entry.path();
            // Marks everything for writing, since otherwise stale_document would leave out the
            // unmarked sections and the check would see too little.
            cfg.set_stale(true);
            EXPECT_TRUE(
                check_config_document(cfg.stale_document(), caps, ConfigCheckMode::File).ok())
                << entry.path();
        }
        // Runs for refused documents as well: whatever a logger sends, the cleaned version has to
        // load.
        const auto device = check_config_document(document, caps, ConfigCheckMode::Device);
        EXPECT_NO_THROW(cfg.fromJson(device.document)) << entry.path();
        ++checked;
    }
    // Without this an empty folder would let the test pass without having checked a single file.
    EXPECT_GE(checked, 1);
}

}  // namespace
}  // namespace dravik
