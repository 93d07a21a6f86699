// What the dashboard reads (the logger's status, its default pages, the
// channel list kept between runs) and the commands it sends the logger.
#include "dash/dashboard_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/track_config.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using Json = nlohmann::ordered_json;

TEST(DashboardIo, StatusGpsIsReadFromTheStatusObjectOnly) {
    struct Case {
        const char* message;
        bool has_fix;
        int quality;
        double lat, lon;
    };
    // An object under status.GPS is enough for a result, even when its fields are unreadable;
    // those become 0, as the text "3" does for qual. A fractional quality is cut, 1.9 to 1. A GPS
    // object at the top level, or a status wrapped in a list, is ignored.
    const Case cases[] = {
        {R"({"status":{"GPS":{"qual":2,"lat":47.2,"lon":14.7}}})", true, 2, 47.2, 14.7},
        {R"({"status":{"GPS":{"qual":1.9}}})", true, 1, 0, 0},  // missing parts read as 0
        {R"({"status":{"GPS":{"qual":"3","lat":"x","lon":null}}})", true, 0, 0, 0},
        {R"({"status":{"GPS":[2,47.2,14.7]}})", false, 0, 0, 0},
        {R"({"status":{"Batt":12.4}})", false, 0, 0, 0},
        {R"({"status":"ok"})", false, 0, 0, 0},
        {R"({"GPS":{"qual":2}})", false, 0, 0, 0},
        {R"([{"status":{"GPS":{"qual":2}}}])", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto gps = read_status_gps(Json::parse(c.message));
        ASSERT_EQ(gps.has_value(), c.has_fix);
        // The ASSERT above has matched has_fix, so an empty result here is the expected one and
        // has no fields to compare.
        if (!gps) continue;
        EXPECT_EQ(gps->quality, c.quality);
        EXPECT_DOUBLE_EQ(gps->position.latitude, c.lat);
        EXPECT_DOUBLE_EQ(gps->position.longitude, c.lon);
    }
}

TEST(DashboardIo, CommandsForTheLogger) {
    TrackConfig track;
    const auto commands = track_setup_commands(track);
    ASSERT_EQ(commands.size(), 2u);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(commands[0], (Json{{"setTrackCfg", track.toJson()}}));
    EXPECT_EQ(commands[1].dump(), R"({"flashCfg":null})") << "the flash write comes second";
    EXPECT_EQ(reset_lap_stats_command().dump(), R"({"resetLapStats":null})");
    TextAlertMessage alert{"Box \"now\"", true, 7};
    // Comparing the dumped text also pins the order of the keys, which isn't alphabetical, and the
    // escaping of the quotes.
    EXPECT_EQ(forwarded_alert_command(alert).dump(),
              R"({"alertmessage":{"id":7,"message":"Box \"now\"","priority":true,"fwd":false}})");
}

TEST(DashboardIo, DefaultPagesLoadOrSayWhatIsWrong) {
    std::string error;
    const auto shipped = load_default_pages(test::resource_base(), error);
    ASSERT_TRUE(shipped) << error;
    EXPECT_FALSE(shipped->empty());

    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        const char* error_part;
    };
    const Case cases[] = {
        {"missing", nullptr, "default_dashboard.json"},
        {"a list", R"([{"dash_type":"flowgauge"}])", "not a JSON object"},
        {"cut off", R"({"race":{"dash_type":)", "default_dashboard.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps a file written by one from being found by the next; the
        // missing case writes nothing into it.
        test::TempDir base;
        if (c.text) {
            std::filesystem::create_directories(base.file("defaults"));
            test::write_text(base.file("defaults/default_dashboard.json"), c.text);
        }
        // error still holds the previous case's text, which could otherwise satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(load_default_pages(base.path(), error));
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}

TEST(DashboardIo, CachedChannelListRoundTripsAndBadTextGivesNothing) {
    ChannelMetaMap meta;
    ChannelMeta rpm;
    rpm.name = "RPM";
    rpm.units = "rpm";
    rpm.max = 9000;
    ChannelMeta speed;
    speed.name = "Speed";
    // Speed goes in before RPM, against alphabetical order, so that sorting the names on the way
    // out or back would be noticed.
    meta.insert_or_assign("Speed", speed);
    meta.insert_or_assign("RPM", rpm);
    std::string error;
    const auto back = read_cached_channel_meta(cached_channel_meta_text(meta), error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.begin()->first, "Speed") << "the order is kept";
    EXPECT_EQ(back.find("RPM")->units, "rpm");
    EXPECT_DOUBLE_EQ(back.find("RPM")->max, 9000);

    struct Case {
        const char* text;
        std::size_t channels;
        bool error;
    };
    // An empty object means nothing cached, but an object with content is an error. Reading is all
    // or nothing: the valid RPM entry is dropped when Speed has a text for max. Entries with a
    // missing or empty name are left out without an error.
    const Case cases[] = {
        {"{}", 0, false},  // the preference's default: nothing cached yet
        {R"([{"nm":"RPM"},{"ut":"km/h"},{"nm":""}])", 1, false},  // nameless entries skipped
        {R"({"nm":"RPM"})", 0, true},
        {R"([{"nm":"RPM"},{"nm":"Speed","max":"fast"}])", 0, true},  // nothing half-applied
        {R"([{"nm":"RPM"},)", 0, true},
        {"[1]", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        error.clear();
        EXPECT_EQ(read_cached_channel_meta(c.text, error).size(), c.channels);
        EXPECT_EQ(!error.empty(), c.error) << error;
    }
}

}  // namespace
}  // namespace dravik
