/*
 * Feeds statuses, activities, progress and logger messages into ToolbarState on a manual clock and
 * checks the texts, fractions and indicator values that come out. Temporary values fall back to a
 * resting one when their time is over, so several limits are tested one millisecond early and then
 * exactly on time. A counter on on_changed shows that a repeated or refused value asks for no
 * redraw. Track texts also need a TrackManager, which turns the logger's short id into a name.
 */
#include "app/toolbar_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "library/track_manager.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using nlohmann::ordered_json;

// The clock comes before the state that is built on it. The callback holds this, so a Toolbar must
// stay where it was made.
struct Toolbar {
    ManualClock clock;
    ToolbarState state{clock};
    int changes = 0;
    Toolbar() {
        state.on_changed.subscribe([this] { ++changes; });
    }
};

TEST(ToolbarState, ActivityLingersThenTheStatusComesBack) {
    Toolbar t;
    t.state.on_status("Connected", false);
    t.state.on_activity("Reading configuration");
    EXPECT_EQ(t.state.label_text(), "Reading configuration");
    t.clock.advance(5000);
    t.state.on_activity("Writing configuration");  // a newer activity restarts the linger
    t.clock.advance(5000);
    EXPECT_EQ(t.state.label_text(), "Writing configuration");
    // An activity shows for 7500 ms, and 5000 + 2499 is still one short. The first activity began
    // 10000 ms before this step, so without the restart its timer would have cleared the text.
    t.clock.advance(2499);
    EXPECT_EQ(t.state.label_text(), "Writing configuration");
    t.clock.advance(1);
    EXPECT_EQ(t.state.label_text(), "Connected");
    t.state.on_activity("");  // an empty activity leaves the status showing
    EXPECT_EQ(t.state.label_text(), "Connected");

    t.state.on_status("Lost connection", true);
    EXPECT_TRUE(t.state.label_alert());
    EXPECT_EQ(t.state.current_status(), "Lost connection");
}

TEST(ToolbarState, ProgressStaysUntilTheNextReportAndClearsSevenSecondsAfterDone) {
    Toolbar t;
    t.state.on_status("Connected", false);
    t.state.on_progress(50);
    // Unlike an activity, unfinished progress has no time limit: 50 percent is still 0.5 a minute
    // later.
    t.clock.advance(60000);
    EXPECT_DOUBLE_EQ(t.state.progress_fraction(), 0.5);
    t.state.on_activity("Flashing");
    t.state.on_progress(100);
    EXPECT_DOUBLE_EQ(t.state.progress_fraction(), 1.0);
    t.clock.advance(6999);
    EXPECT_DOUBLE_EQ(t.state.progress_fraction(), 1.0);
    t.clock.advance(1);
    EXPECT_DOUBLE_EQ(t.state.progress_fraction(), 0.0);
    // Only 7000 ms have passed since "Flashing", less than the 7500 ms linger, so the end of the
    // progress clears the activity as well.
    EXPECT_EQ(t.state.label_text(), "Connected");
    // A new report before the seven seconds keeps the bar.
    t.state.on_progress(100);
    t.clock.advance(3000);
    t.state.on_progress(20);
    // 3000 + 10000 ms is well past the seven seconds, so the 20 percent report must have cancelled
    // the pending clear.
    t.clock.advance(10000);
    EXPECT_DOUBLE_EQ(t.state.progress_fraction(), 0.2);
    // NaN compares false with any bound, so a simple clamp would let it through.
    for (double bad : {-5.0, std::nan("")}) {
        t.state.on_progress(bad);
        EXPECT_DOUBLE_EQ(t.state.progress_fraction(), 0.0);
    }
}

TEST(ToolbarState, IndicatorsLightAndFallBack) {
    Toolbar t;
    t.state.on_data_rx(true);
    EXPECT_EQ(t.state.data_rx_status(), DATA_RX);
    const int lit = t.changes;
    t.clock.advance(60);
    t.state.on_data_rx(true);
    t.clock.advance(60);
    EXPECT_EQ(t.state.data_rx_status(), DATA_RX);  // dims 0.1 s after the last one
    EXPECT_EQ(t.changes, lit);                     // a steady stream draws nothing new
    t.clock.advance(40);
    EXPECT_EQ(t.state.data_rx_status(), DATA_NO_RX);
    EXPECT_EQ(t.changes, lit + 1);

    t.state.on_tele_status(TELEMETRY_CONNECTING);
    EXPECT_EQ(t.state.tele_status(), TELEMETRY_CONNECTING);
    const int before = t.changes;
    t.state.on_tele_status(7);  // logged, nothing changes
    EXPECT_EQ(t.state.tele_status(), TELEMETRY_CONNECTING);
    EXPECT_EQ(t.changes, before);

    t.state.on_status_message(ordered_json::parse(R"({"status": {"GPS": {"qual": 3}}})"));
    EXPECT_EQ(t.state.gps_status(), GPS_HIGH_QUALITY);
    t.clock.advance(1999);
    EXPECT_EQ(t.state.gps_status(), GPS_HIGH_QUALITY);
    t.clock.advance(1);
    EXPECT_EQ(t.state.gps_status(), GPS_NO_DATA);
    EXPECT_EQ(gps_color(t.state.gps_status()), (Rgba{0.3, 0.3, 0.3, 0.2}));

    struct Case {
        const char* status;
        int gps, logging;
    };
    // A quality that is not a number counts as no lock. A logging status that is unknown (9) or
    // not a number becomes the general error, so a bad value does not leave the previous state
    // standing.
    const Case cases[] = {
        {R"({"GPS": {"qual": 0}, "logging": {"status": 1}})", GPS_NO_LOCK, LOGGING_ACTIVE},
        {R"({"GPS": {"qual": 1}, "logging": {"status": 3}})", GPS_MARGINAL,
         LOGGING_ERROR_SD_NOT_PRESENT},
        {R"({"GPS": {"qual": 2}, "logging": {"status": 9}})", GPS_HIGH_QUALITY,
         LOGGING_ERROR_OTHER},
        {R"({"GPS": {"qual": "x"}, "logging": {"status": "on"}})", GPS_NO_LOCK,
         LOGGING_ERROR_OTHER},
    };
    for (const auto& c : cases) {
        t.state.on_status_message(ordered_json{{"status", ordered_json::parse(c.status)}});
        EXPECT_EQ(t.state.gps_status(), c.gps) << c.status;
        EXPECT_EQ(t.state.logging_status(), c.logging) << c.status;
    }
    EXPECT_EQ(logging_color(LOGGING_ERROR_SD_NOT_PRESENT), (Rgba{1.0, 0.64, 0.0, 1.0}));
    EXPECT_EQ(telemetry_color(TELEMETRY_IDLE), (Rgba{0.0, 1.0, 0.0, 0.2}));
}

TEST(ToolbarState, TrackTexts) {
    test::ensure_qt_app();
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("data/venues"));
    test::write_text(
        dir.file("data/venues/rbr.json"),
        R"({"id": "rbr", "name": "Red Bull Ring", "configuration": "GP", "created": "2015-03-01T10:20:30Z",
                         "track_map_array": [[47.22, 14.76]]})");
    TrackManager tracks(dir.file("data"), dir.file("base"), "http://127.0.0.1:1");
    tracks.load_tracks();
    const auto track = tracks.get_track_by_id("rbr");
    ASSERT_TRUE(track);

    // The toolbar gets a plain pointer, so the track manager is declared first and outlives it.
    Toolbar t;
    t.state.set_track_manager(&tracks);
    struct Case {
        std::string track;
        std::string text;
    };
    // Status 0 shows the search even with an id of 5. Id 0 means user defined under status 1 but
    // no track under status 2. The real short id is read from the loaded track, and 42 stands for
    // an id that is not loaded.
    const Case cases[] = {
        {R"({"status": 0, "trackId": 5})", "Searching for Track"},
        {R"({"status": 1, "trackId": 0})", "User defined Track"},
        {R"({"status": 1, "trackId": )" + std::to_string(track->short_id()) + "}",
         track->full_name()},
        {R"({"status": 2, "trackId": 42})", "(Unknown Track)"},
        {R"({"status": 2, "trackId": 0})", "No track detected"},
    };
    for (const auto& c : cases) {
        t.state.on_status_message(
            ordered_json{{"status", {{"track", ordered_json::parse(c.track)}}}});
        EXPECT_EQ(t.state.track_text(), c.text) << c.track;
    }
    // A malformed track section keeps the last text.
    t.state.on_status_message(ordered_json::parse(R"({"status": {"track": {"status": "x"}}})"));
    EXPECT_EQ(t.state.track_text(), "No track detected");
}

}  // namespace
}  // namespace dravik
