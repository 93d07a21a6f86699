// Every chart, map and vehicle gauge on one page over a lap imported from a
// log file through the caching datastore, as the analysis screens will
// show it: each gets its series, draws, and is pictured.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/dravik_user_prefs.h"
#include "dash/overview_settings.h"
#include "dash/thermal_image.h"
#include "gui_test_app.h"
#include "library/track_manager.h"
#include "live/system_channels.h"
#include "store/caching_analysis_datastore.h"
#include "support/test_support.h"
#include "track_test_data.h"
#include "ui/gauges/base_gauge.h"
#include "ui/pages/analysis_page_store.h"
#include "ui/pages/flow_gauge_view.h"
#include "ui/pages/gauge_host.h"

namespace dravik {
namespace {

using nlohmann::json;

// Two laps of Spa at 10 Hz with the channels the gauges ask for.
std::string spa_log(const std::vector<GeoPoint>& outline) {
    // Each column is given as name, unit, lowest value, highest value and rate. The 15 columns
    // must keep the order of the 15 placeholders in the row format below, because rows carry no
    // names.
    std::string text =
        "\"Interval\"|\"ms\"|0|1|10,\"CurrentLap\"|\"\"|0|0|10,\"LapCount\"|\"\"|0|0|10,"
        "\"LapTime\"|\"min\"|0|0|10,\"ElapsedTime\"|\"min\"|0|0|10,"
        "\"Distance\"|\"km\"|0|10|10,\"Speed\"|\"kph\"|0|300|10,\"Latitude\"|\"\"|-90|90|10,"
        "\"Longitude\"|\"\"|-180|180|10,"
        "\"AccelX\"|\"G\"|-2|2|10,\"AccelY\"|\"G\"|-2|2|10,\"RPM\"|\"\"|0|10000|10,\"OilPress\"|"
        "\"psi\"|0|100|10,"
        "\"Therm1\"|\"\"|0|0|10,\"Therm2\"|\"\"|0|0|10\n";
    const std::size_t n = outline.size();
    int ms = 0;
    for (int lap = 1; lap <= 2; ++lap) {
        // ms is not reset between laps, so the second lap goes on 100 ms after the last row of the
        // first, while i starts the outline again.
        for (std::size_t i = 0; i < n; ++i, ms += 100) {
            // Runs from 0 to just under 1 within a lap. An empty outline skips the loop, so there
            // is no division by zero and only the header is returned.
            const double f = double(i) / double(n);
            // Swings between 70 and 230, inside the declared 0 to 300. Adding the lap number
            // shifts the wave, so the two laps have different speeds at the same place.
            const double speed = 150 + 80 * std::sin(f * 12 + lap);
            // Elapsed time in lap 1 climbs towards 1.9 + 0.05 = 1.95 minutes, and lap 2 then
            // reports 1.95 as the last lap time. In the Therm1 value only the lowest byte changes,
            // from 1 to 50, so it never carries into the next.
            text += fmt::format(
                "{},{},{},{},{:.6f},{:.4f},{:.1f},{:.7f},{:.7f},{:.3f},{:.3f},{:.0f},{:.1f},{},{}"
                "\n",
                ms, lap, lap - 1, lap > 1 ? "1.95" : "0", f * (1.9 + 0.05 * lap), f * 7.0, speed,
                outline[i].latitude, outline[i].longitude, 1.5 * std::sin(f * 40),
                1.2 * std::cos(f * 40), 4000 + 40 * speed * (1 + std::sin(f * 30)) / 2,
                40 + 10 * std::sin(f * 9), 0x04030201 + int(i % 50), 0x40302010);
        }
    }
    return text;
}

// Follows the data all the way: log text to file, import into the datastore, page store, page,
// gauges. The log is driven along the same outline that is registered as the track, so its
// positions lie on the map.
TEST(StoredLapPage, EveryChartAndMapGaugeDrawsAnImportedLap) {
    test::gui_app();
    test::TempDir dir;
    DravikUserPrefs prefs(dir.file("prefs"), dir.file("prefs"));
    prefs.load();
    SystemChannels catalogue(test::resource_base());
    ColorSequence colors;
    const std::vector<GeoPoint> spa = test::circuit("be-1925");
    // The service address is on the local machine, so no real track service is asked.
    TrackManager tracks(dir.file("data"), dir.file("base"), "http://127.0.0.1:1");
    TrackMap track;
    track.track_id = "spa";
    track.name = "Spa";
    track.created = "2015-03-01T10:00:00Z";
    track.map_points = spa;
    track.start_finish_point = spa.front();
    // One third and two thirds along the outline: with 300 points, those at index 100 and 200.
    track.sector_points = {spa[spa.size() / 3], spa[2 * spa.size() / 3]};
    tracks.add_track(track);

    CachingAnalysisDatastore store(test::resource_base(), test::gui_clock());
    store.open_db(dir.file("datastore.sq3"));
    { std::ofstream(dir.file("spa.log")) << spa_log(spa); }
    // The stream above is a temporary, so the file is written out and closed before the import
    // opens it.
    const std::int64_t session = store.import_datalog(dir.file("spa.log"), "Spa practice");
    // The id is part of every SourceRef below, so there is no point in going on without a valid
    // one.
    ASSERT_GT(session, 0);
    ui::AnalysisPageStore page_store(store);
    ASSERT_FALSE(page_store.get_channel_list(nullptr).empty());

    // Merges extra over the type at the top level, so "Channel" or "Settings" end up beside "Gauge
    // Type". Without extra the gauge has only its type. The result is already wrapped in "config",
    // ready to stand in a row.
    const auto gauge = [](const char* type, json extra = json::object()) {
        json config = {{"Gauge Type", {{"gauge", type}}}};
        config.update(extra);
        return json{{"config", config}};
    };
    // Settings as their panels store them, with the channel lists they derive.
    const json thermal = {
        {"Settings", with_thermal_channel_list({{"thermalimage",
                                                 {{"thermalimage_prefs",
                                                   {{"rows", "1"},
                                                    {"cols", "8"},
                                                    {"pixels_per_channel", "4"},
                                                    {"thermalimage_prefix", "Therm"}}}}}})}};
    const json overview = {
        {"Settings", with_overview_channel_list(
                         {{"overview", {{"overview_prefs", default_overview_prefs()}}}})}};
    const json record = {
        {"dash_type", "flowgauge"},
        {"dash_name", "Lap 1"},
        {"locked", true},
        {"gauges",
         {{gauge("Line Chart", {{"Channel", {{"channel", {"Speed", "RPM"}}}}}),
           gauge("Heat Chart", {{"Channel", {{"channel", {"Speed"}}}}}),
           gauge("Scatter Plot", {{"X Axis", {{"channel", "AccelX"}}},
                                  {"Y Axis", {{"channel", "AccelY"}}},
                                  {"Heat", {{"channel", "Speed"}}}})},
          {gauge("Histogram", {{"Channel", {{"channel", "Speed"}}}}),
           gauge("Track Map", {{"Heat", {{"channel", "Speed"}}}}), gauge("Time Gap")},
          {gauge("Overview"), gauge("Thermal Image", thermal), gauge("Raw Channels")}}}};
    prefs.set_pref_dict("analysis", "page", record);
    ui::GaugeContext context;
    context.roles = GaugeChannelRoles::dashboard();
    context.catalogue = &catalogue;
    context.color_sequence = &colors;
    context.track_manager = &tracks;
    context.prefs = &prefs;
    // Declared after everything it is given a pointer to, so it is destroyed before the stores,
    // the tracks and the preferences.
    ui::FlowGaugeView page(&prefs, "analysis", "page", &page_store, context);
    page.resize(1200, 900);
    page.init_view();
    page.show();
    page.add_lap(SourceRef(1, session));
    // The store works in the background and its answers are delivered on the test clock, so each
    // round first waits for the work and then runs the clock. Repeating this also serves gauges
    // that ask for more once their first answer is in.
    for (int i = 0; i < 10; ++i) {
        store.wait_idle();
        test::advance_gui(100);
    }
    // Halfway round the lap, and only after the series have arrived, so there is a value at the
    // mark.
    page.update_index_mark(SourceRef(1, session), spa.size() / 2);
    test::advance_gui(300);

    // Three rows of three. Without this check, a gauge that failed to restore would simply be
    // passed over by the loop.
    ASSERT_EQ(page.hosts().size(), 9u);
    ASSERT_TRUE(store.get_cached_lap_info(SourceRef(1, session))) << "the log's laps were found";
    for (ui::GaugeHost* host : page.hosts()) {
        ASSERT_TRUE(host->gauge());
        const std::string type = host->gauge_record()["Gauge Type"]["gauge"].get<std::string>();
        EXPECT_FALSE(host->gauge()->showing_no_data()) << type;
        std::string file = type;
        // "Line Chart" becomes line_chart, giving stored_lap_line_chart.png. The cast to unsigned
        // char is needed because std::tolower is undefined for negative values.
        for (auto& c : file)
            c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        test::save_picture(*host, "stored_lap_" + file + ".png");
    }
    test::save_picture(page, "stored_lap_page.png");
}

}  // namespace
}  // namespace dravik
