/*
 * Exercises the preference store against real files in a temporary folder: defaults, typed access,
 * change events, saving, and recovery from damaged files. Most tests open a store through the
 * fixture, which records its change events, and then look at both the values in memory and
 * prefs.json on disk. A setter saves at once, so a second store opened on the same folder sees
 * what the first one wrote. Sections must exist before their options are used, while a missing
 * option falls back to a default.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <nlohmann/json.hpp>

#include "core/dravik_user_prefs.h"
#include "core/json_reader.h"
#include "core/logging.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::TempDir;

// One recorded change event, with the value in its text form whatever type was set.
struct Change {
    std::string section, option, text;
};

// Gives each test its own data folder, with a "files" folder inside that serves as the default
// place for user files. Events from every store opened through open() go into the one changes
// list, so a test that reopens the store clears it when only later events count.
class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ensure_qt_app();
        files_dir = data.path() + "/files";
        QDir().mkpath(QString::fromStdString(files_dir));
    }
    // Subscribes before load(), because loading can itself correct a value and announce it. The
    // handler captures the fixture, so the store must not outlive the test.
    std::unique_ptr<DravikUserPrefs> open() {
        auto prefs = std::make_unique<DravikUserPrefs>(data.path(), files_dir);
        prefs->on_pref_change.subscribe(
            [this](const std::string& s, const std::string& o, const PrefValue& v) {
                changes.push_back({s, o, v.text()});
            });
        prefs->load();
        return prefs;
    }
    TempDir data;
    std::string files_dir;
    std::vector<Change> changes;
};

TEST_F(PrefsTest, FirstStartYieldsEveryDefault) {
    auto prefs = open();
    struct Case {
        prefs::Key key;
        std::string expected;
    };
    const Case cases[] = {
        {prefs::kDistanceUnits, "miles"},
        {prefs::kTemperatureUnits, "Fahrenheit"},
        {prefs::kShowLaptimes, "1"},
        {prefs::kStartupScreen, "Home Page"},
        {prefs::kConfigFileDir, files_dir},
        {prefs::kPresetFileDir, files_dir},
        {prefs::kSendTelemetry, "0"},
        {prefs::kRecordSession, "1"},
        {prefs::kGlobalHelp, "True"},
        {prefs::kConnType, "USB"},
        {prefs::kDisplayOrientation, "Sensor Landscape"},
        {prefs::kLastDashScreen, "5x_gauge_view"},
        {prefs::kPitstopTimerExitSpeed, "55"},
        {prefs::kPitToCarAlertsTimeout, "60"},
        {prefs::kLastChannelMeta, "{}"},
        {prefs::kUserCancelledLocation, "0,0"},
        {prefs::kSelectedSessionsLaps, R"({"sessions": {}})"},
        {prefs::kSelectedAnalysisChannels, "Speed"},
        {prefs::kSetupEnabled, "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(prefs->get(c.key), c.expected) << c.key.option;
    // An option that has no default is reported as absent, not as empty text.
    EXPECT_FALSE(prefs->get_pref("preferences", "last_known_device").has_value());
    EXPECT_TRUE(prefs->has_section("help"));
    EXPECT_EQ(prefs->datastore_location(), data.path() + "/datastore.sq3");
    // Filling in defaults is not a change, so a first start raises no events.
    EXPECT_TRUE(changes.empty());
}

TEST_F(PrefsTest, OnlyTextValuesCompareEqual) {
    auto prefs = open();
    // Overwrites the file behind the store's back: as long as the sentinel is there, nothing has
    // been saved.
    test::write_text(prefs->prefs_file(), "sentinel");
    prefs->set_pref("preferences", "show_laptimes", "1");  // same text: no save, no event
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(test::read_text(prefs->prefs_file()), "sentinel");

    // The stored text is already "1", yet a number is never held equal to it, so this saves and
    // raises an event.
    prefs->set_pref("preferences", "show_laptimes", 1);  // not text: always a change
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].text, "1");
    EXPECT_NE(test::read_text(prefs->prefs_file()), "sentinel");

    prefs->set_pref("preferences", "show_laptimes", 0);
    // Repeating the same number counts again: one event for the 1 and two for the zeros make
    // three.
    prefs->set_pref("preferences", "show_laptimes", 0);
    EXPECT_EQ(changes.size(), 3u);
    prefs->set_pref("preferences", "global_help", false);
    // A bool is stored as "True" or "False", whereas the number 0 is stored as "0".
    EXPECT_EQ(prefs->get(prefs::kGlobalHelp), "False");
}

TEST_F(PrefsTest, TypedGetters) {
    auto prefs = open();
    prefs->init_pref_section("t");
    struct Case {
        std::string text;
        bool b;
        long long i;
        double f;
    };
    // default bool true, default int -1, default float -1.5
    const Case cases[] = {
        {"yes", true, -1, -1.5},   {"YES", true, -1, -1.5}, {"off", false, -1, -1.5},
        {"maybe", true, -1, -1.5}, {"0", false, 0, 0.0},    {"12", true, 12, 12.0},
        {"2.5", true, -1, 2.5},    {" 7 ", true, 7, 7.0},   {"", true, -1, -1.5},
    };
    for (const auto& c : cases) {
        prefs->set_pref("t", "v", c.text);
        EXPECT_EQ(prefs->get_pref_bool("t", "v", true), c.b) << c.text;
        EXPECT_EQ(prefs->get_pref_int("t", "v", -1), c.i) << c.text;
        EXPECT_DOUBLE_EQ(prefs->get_pref_float("t", "v", -1.5), c.f) << c.text;
    }
    EXPECT_EQ(prefs->get_pref_int("t", "missing", 42), 42);
    prefs->set_pref_list("t", "l", {"Speed", "RPM"});
    // A list is stored as a single text joined by commas.
    EXPECT_EQ(prefs->get(prefs::Key{"t", "l"}), "Speed,RPM");
    EXPECT_EQ(prefs->get_pref_list("t", "l"), (std::vector<std::string>{"Speed", "RPM"}));
    EXPECT_THROW(prefs->get_pref("nosuch", "x"), NoSectionError);
    EXPECT_THROW(prefs->set_pref("nosuch", "x", "1"), NoSectionError);
}

TEST_F(PrefsTest, FileIsSortedIndentedAndReloads) {
    {
        // The inner block destroys this store before the file is read and reopened.
        auto prefs = open();
        prefs->set_pref("preferences", "distance_units", "km");
        prefs->set_pref_dict("dashboard", "screens", {{"b", 1}, {"a", 2}});
    }
    const std::string text = test::read_text(data.path() + "/prefs.json");
    const auto doc = nlohmann::json::parse(text);
    // The five sections are written even where nothing was set in them.
    EXPECT_EQ(doc.size(), 5u);
    for (const char* member : {"alerts", "analysis", "dashboard", "dashboard_bar", "general_prefs"})
        EXPECT_TRUE(doc.contains(member)) << member;
    // nlohmann::json keeps its keys sorted, so writing the parsed document again gives the same
    // text only if the file was sorted and indented the same way.
    EXPECT_EQ(text, doc.dump(2));  // sorted keys, indent 2, "," and ": "
    EXPECT_LT(text.find("\"alerts\""), text.find("\"general_prefs\""));

    auto again = open();
    EXPECT_EQ(again->get(prefs::kDistanceUnits), "km");
    EXPECT_EQ(again->get_pref_dict("dashboard", "screens")["a"], 2);
}

TEST_F(PrefsTest, DeletedFolderIsCorrectedOnLoadSavedAndAnnounced) {
    const std::string gone = data.path() + "/deleted";
    {
        auto prefs = open();
        // The folder has to exist while it is set, and is removed only after the store is gone, so
        // that the next load is the one to find it missing.
        QDir().mkpath(QString::fromStdString(gone));
        prefs->set_pref("preferences", "config_file_dir", gone);
    }
    QDir(QString::fromStdString(gone)).removeRecursively();
    // Drops the event raised by setting the folder; what is left comes from the second load.
    changes.clear();
    auto prefs = open();
    EXPECT_EQ(prefs->get(prefs::kConfigFileDir), files_dir);
    bool announced = false;
    for (const auto& c : changes)
        if (c.option == "config_file_dir" && c.text == files_dir) announced = true;
    EXPECT_TRUE(announced);
    // Read from disk without any setter call in between, so the load itself must have saved the
    // correction.
    const auto doc = nlohmann::json::parse(test::read_text(prefs->prefs_file()));
    EXPECT_EQ(doc["general_prefs"]["preferences"]["config_file_dir"], files_dir);
}

TEST_F(PrefsTest, MalformedFileIsKeptAsBadAndDefaultsStand) {
    test::write_text(data.path() + "/prefs.json", "{\"general_prefs\": {\"preferences\": ");
    auto prefs = open();
    EXPECT_EQ(prefs->get(prefs::kDistanceUnits), "miles");
    // The damaged text is kept unchanged under the .bad name, so the user's settings can still be
    // recovered by hand.
    EXPECT_EQ(test::read_text(data.path() + "/prefs.json.bad"),
              "{\"general_prefs\": {\"preferences\": ");
}

TEST_F(PrefsTest, PartlyWrongFileKeepsWhatIsGood) {
    // Each wrong part falls back on its own: the dashboard array becomes an object, the object
    // under conn_type gives way to the default "USB", and the number under "weird" does not stop
    // the load. The numeric 0 for show_laptimes is usable and reads as "0".
    test::write_text(data.path() + "/prefs.json", R"({
      "dashboard": [1, 2],
      "analysis": {"x": 1},
      "general_prefs": {"preferences": {"distance_units": "km", "show_laptimes": 0,
                                          "conn_type": {"bad": 1}},
                        "weird": 5}
    })");
    auto prefs = open();
    EXPECT_EQ(prefs->get(prefs::kDistanceUnits), "km");
    EXPECT_EQ(prefs->get(prefs::kShowLaptimes), "0");
    EXPECT_EQ(prefs->get(prefs::kConnType), "USB");
    EXPECT_TRUE(prefs->get_pref_section("dashboard").is_object());
    EXPECT_EQ(prefs->get_pref_section("analysis")["x"], 1);
}

// Wraps the inner text in that many arrays: nested(2, "1") gives "[[1]]".
std::string nested(int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// A file that is one object keeps its good sections when one section is too
// deeply nested or broken inside: that section is refused with a log line,
// the file is kept as prefs.json.bad, and a save stays the size of what was kept.
TEST_F(PrefsTest, BrokenSectionIsRefusedAndTheOthersKept) {
    const std::string deep = nested(MAX_JSON_DEPTH + 100, "1");
    struct Case {
        const char* name;
        std::string file;
        std::string refused;   // the section named in the log line
        std::string distance;  // preferences/distance_units after the load
        bool dashboard_kept;   // dashboard {"p": 1} survives
    };
    // How much is lost depends on the place. A structured section such as analysis is dropped
    // whole, but inside general_prefs only the option section that holds the fault goes, which is
    // why distance_units returns to "miles" in the second case.
    const Case cases[] = {
        {"deep structured section",
         R"({"dashboard": {"p": 1}, "analysis": {"a": )" + deep +
             R"(}, "general_prefs": {"preferences": {"distance_units": "km"}}})",
         "analysis", "km", true},
        {"deep option section",
         R"({"dashboard": {"p": 1}, "general_prefs": {"preferences": {"distance_units": )" + deep +
             R"(}, "dashboard_preferences": {"alerts_dwell_time": "7"}}})",
         "general_prefs.preferences", "miles", true},
        {"syntax error inside a section",
         R"({"dashboard": {"p": 1 2}, "general_prefs": {"preferences": {"distance_units": "km"}}})",
         "dashboard", "km", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that no prefs.json or .bad file is carried over from the one
        // before.
        TempDir dir;
        const std::string files = dir.path();
        test::write_text(dir.file("prefs.json"), c.file);
        DravikUserPrefs prefs(dir.path(), files);
        prefs.load();
        EXPECT_TRUE(test::logged("UserPrefs: ignoring section " + c.refused + ":"));
        EXPECT_EQ(prefs.get(prefs::kDistanceUnits), c.distance);
        EXPECT_EQ(prefs.get_pref_section("dashboard").contains("p"), c.dashboard_kept);
        EXPECT_EQ(test::read_text(dir.file("prefs.json.bad")), c.file);
        // The value must differ from the default "1", because setting the same text again would
        // not save and there would be no new file to measure.
        prefs.set_pref("preferences", "show_laptimes", "0");
        EXPECT_LT(test::read_text(dir.file("prefs.json")).size(), 4096u);
    }
    // The option section next to the broken one is kept.
    TempDir dir;
    test::write_text(dir.file("prefs.json"), cases[1].file);
    DravikUserPrefs prefs(dir.path(), dir.path());
    prefs.load();
    // This section came after the broken one in the same general_prefs object, so reading must go
    // on past the refused text.
    EXPECT_EQ(prefs.get_pref("dashboard_preferences", "alerts_dwell_time"), "7");
}

TEST_F(PrefsTest, ImportRaisesEventsForChangedOptionsAndSaves) {
    auto prefs = open();
    changes.clear();
    // distance_units is imported with the value it already has, so only conn_type may raise an
    // event.
    nlohmann::json imported = {
        {"general_prefs", {{"preferences", {{"conn_type", "WiFi"}, {"distance_units", "miles"}}}}}};
    prefs->import_prefs(imported);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].option, "conn_type");
    EXPECT_EQ(changes[0].text, "WiFi");
    // The import reaches the disk without a separate save.
    const auto doc = nlohmann::json::parse(test::read_text(prefs->prefs_file()));
    EXPECT_EQ(doc["general_prefs"]["preferences"]["conn_type"], "WiFi");
    EXPECT_EQ(prefs->export_prefs()["general_prefs"]["preferences"]["conn_type"], "WiFi");
}

TEST_F(PrefsTest, AtomicWriteLeavesNoTemporaryFiles) {
    auto prefs = open();
    // Twenty different texts, so each pass really saves; a repeated text would be skipped.
    for (int i = 0; i < 20; ++i)
        prefs->set_pref("preferences", "distance_units", std::to_string(i));
    // QDir::Files leaves out folders, so the fixture's "files" folder does not appear in the list.
    const QStringList entries = QDir(QString::fromStdString(data.path())).entryList(QDir::Files);
    EXPECT_EQ(entries, QStringList{"prefs.json"});
    EXPECT_TRUE(nlohmann::json::accept(test::read_text(prefs->prefs_file())));
}

TEST_F(PrefsTest, AlertRulesAndTrackDetection) {
    auto prefs = open();
    EXPECT_TRUE(prefs->get_all_alertrules_channels().empty());
    prefs->set_alertrules("RPM",
                          {{"channel_name", "RPM"}, {"alertrules", nlohmann::json::array({1})}});
    EXPECT_EQ(prefs->get_all_alertrules_channels(), std::vector<std::string>{"RPM"});
    // A channel without rules yields an object with an empty list, so callers can read
    // "alertrules" without checking first.
    EXPECT_EQ(prefs->get_alertrules("Speed")["alertrules"].size(), 0u);
    prefs->delete_alertrules("RPM");
    EXPECT_TRUE(prefs->get_all_alertrules_channels().empty());

    prefs->set_last_selected_track(1234, 1700000000, "45.1,-93.2");
    // The first store is still open here, so the values must have been saved when they were set
    // and not when it is destroyed.
    auto again = open();
    EXPECT_EQ(again->get_last_selected_track_id(), 1234);
    EXPECT_EQ(again->get_last_selected_track_timestamp(), 1700000000);
    EXPECT_EQ(again->get_user_cancelled_location(), "45.1,-93.2");
}

}  // namespace
}  // namespace dravik
