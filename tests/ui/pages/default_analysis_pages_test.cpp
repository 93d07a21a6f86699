// The analysis screen's shipped default pages, built by the page layouts over
// a lap imported from a log with the channels the simulated logger records:
// every gauge gets its series and draws, and each page is pictured.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/dravik_user_prefs.h"
#include "dash/dashboard_io.h"
#include "dash/page_record.h"
#include "gui_test_app.h"
#include "library/track_manager.h"
#include "live/system_channels.h"
#include "store/caching_analysis_datastore.h"
#include "support/test_support.h"
#include "track_test_data.h"
#include "ui/gauges/base_gauge.h"
#include "ui/pages/analysis_page_store.h"
#include "ui/pages/flow_gauge_view.h"
#include "ui/pages/freeform_view.h"
#include "ui/pages/gauge_host.h"

namespace dravik {
namespace {

// Two laps round the outline at 10 Hz.
std::string session_log(const std::vector<GeoPoint>& outline) {
    std::string text =
        "\"Interval\"|\"ms\"|0|1|10,\"CurrentLap\"|\"\"|0|0|10,\"LapCount\"|\"\"|0|0|10,"
        "\"LapTime\"|\"min\"|0|0|10,\"ElapsedTime\"|\"min\"|0|0|10,"
        "\"Distance\"|\"km\"|0|10|10,\"Speed\"|\"kph\"|0|300|10,\"Latitude\"|\"\"|-90|90|10,"
        "\"Longitude\"|\"\"|-180|180|10,\"AccelX\"|\"G\"|-3|3|10,\"AccelY\"|\"G\"|-3|3|10,"
        "\"TPS\"|\"%\"|0|100|10,\"Brake\"|\"PSI\"|0|2000|10,\"Yaw\"|\"Deg/Sec\"|-120|120|10,"
        "\"RPM\"|\"\"|0|10000|10,\"EngineTemp\"|\"F\"|0|300|10,\"OilPress\"|\"PSI\"|0|150|10\n";
    const std::size_t n = outline.size();
    int ms = 0;
    for (int lap = 1; lap <= 2; ++lap) {
        for (std::size_t i = 0; i < n; ++i, ms += 100) {
            const double f = double(i) / double(n);
            const double wave = std::sin(f * 12 + lap);
            text += fmt::format(
                "{},{},{},{},{:.6f},{:.4f},{:.1f},{:.7f},{:.7f},{:.3f},{:.3f},{:.0f},{:.0f},{:.0f},"
                "{:.0f},{:.0f},{:.1f}\n",
                ms, lap, lap - 1, lap > 1 ? "1.95" : "0", f * (1.9 + 0.05 * lap), f * 7.0,
                150 + 80 * wave, outline[i].latitude, outline[i].longitude, 1.5 * std::sin(f * 40),
                1.2 * std::cos(f * 40), 50 + 50 * wave, wave < 0 ? -800 * wave : 0,
                90 * std::cos(f * 30), 6000 + 2500 * wave, 190 + 5 * f, 60 + 10 * wave);
        }
    }
    return text;
}

TEST(DefaultAnalysisPages, EveryPageDrawsAnImportedLap) {
    test::gui_app();
    test::TempDir dir;
    DravikUserPrefs prefs(dir.path(), dir.path());
    prefs.load();
    SystemChannels catalogue(test::resource_base());
    ColorSequence colors;
    const std::vector<GeoPoint> spa = test::circuit("be-1925");
    TrackManager tracks(dir.file("data"), dir.file("base"), "http://127.0.0.1:1");
    TrackMap track;
    track.track_id = "spa";
    track.name = "Spa";
    track.created = "2015-03-01T10:00:00Z";
    track.map_points = spa;
    track.start_finish_point = spa.front();
    tracks.add_track(track);

    CachingAnalysisDatastore store(test::resource_base(), test::gui_clock());
    store.open_db(dir.file("datastore.sq3"));
    { std::ofstream(dir.file("spa.log")) << session_log(spa); }
    const std::int64_t session = store.import_datalog(dir.file("spa.log"), "Spa practice");
    ASSERT_GT(session, 0);
    ui::AnalysisPageStore page_store(store);

    std::string error;
    const auto pages = load_default_pages(test::resource_base(), error, DEFAULT_ANALYSIS_PAGES);
    ASSERT_TRUE(pages) << error;
    ui::GaugeContext context;
    context.roles = GaugeChannelRoles::dashboard();
    context.catalogue = &catalogue;
    context.color_sequence = &colors;
    context.track_manager = &tracks;
    context.prefs = &prefs;
    for (const auto& item : pages->items()) {
        SCOPED_TRACE(item.key());
        prefs.set_pref_dict("analysis", item.key(), item.value());
        std::unique_ptr<ui::ConfigurablePage> page;
        if (item.value()["dash_type"] == FREEFORM_TYPE)
            page = std::make_unique<ui::FreeformView>(&prefs, "analysis", item.key(), &page_store,
                                                      context);
        else
            page = std::make_unique<ui::FlowGaugeView>(&prefs, "analysis", item.key(), &page_store,
                                                       context);
        page->resize(1024, 466);
        page->init_view();
        page->show();
        page->add_lap(SourceRef(1, session));
        for (int i = 0; i < 10; ++i) {
            store.wait_idle();
            test::advance_gui(100);
        }
        page->update_index_mark(SourceRef(1, session), spa.size() / 2);
        test::advance_gui(300);

        ASSERT_FALSE(page->hosts().empty());
        for (ui::GaugeHost* host : page->hosts()) {
            ASSERT_TRUE(host->gauge());
            EXPECT_FALSE(host->gauge()->showing_no_data())
                << host->gauge_record()["Gauge Type"]["gauge"].get<std::string>();
        }
        EXPECT_EQ(prefs.get_pref_dict("analysis", item.key()), item.value())
            << "the record is kept as shipped";
        test::save_picture(*page, "default_analysis_" + item.key() + ".png");
    }
}

}  // namespace
}  // namespace dravik
