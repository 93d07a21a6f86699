// The analysis screen's shipped default pages, built by the page layouts over
// a lap imported from a log with the channels the simulated logger records:
// every gauge gets its series and draws, and each page is pictured.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "analysis_logs.h"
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

TEST(DefaultAnalysisPages, EveryPageDrawsAnImportedLap) {
    // Must come before the pages, which are widgets, and before the clock is handed to the
    // datastore.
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
    // The library track uses the points that the log is made from, so the lap is sure to lie near
    // a known track.
    track.map_points = spa;
    track.start_finish_point = spa.front();
    tracks.add_track(track);

    // Shares the manual clock with the widgets, so moving that clock drives the store's timed work
    // too.
    CachingAnalysisDatastore store(test::resource_base(), test::gui_clock());
    store.open_db(dir.file("datastore.sq3"));
    { std::ofstream(dir.file("spa.log")) << test::analysis_log(spa); }
    // The temporary stream above is closed at the end of its statement, so the import reads the
    // complete file.
    const std::int64_t session = store.import_datalog(dir.file("spa.log"), "Spa practice");
    // A session id of 0 or less means there is no lap to show, and the checks below would say
    // little.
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
        // Written before the page is built: the page is given only the section and the key, and
        // finds its record through the preferences.
        prefs.set_pref_dict("analysis", item.key(), item.value());
        std::unique_ptr<ui::ConfigurablePage> page;
        // The record's own type picks the layout. Whatever is not freeform is built as a flow
        // page.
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
        // Waiting lets the store finish its work, and advancing the clock then hands the results
        // to the page. Ten rounds leave room for results that lead to further requests. The clock
        // moves 1000 ms in all.
        for (int i = 0; i < 10; ++i) {
            store.wait_idle();
            test::advance_gui(100);
        }
        // Marks the middle of the lap, away from both ends.
        page->update_index_mark(SourceRef(1, session), spa.size() / 2);
        test::advance_gui(300);

        // Without a host the loop below would check nothing and the page would pass empty.
        ASSERT_FALSE(page->hosts().empty());
        for (ui::GaugeHost* host : page->hosts()) {
            ASSERT_TRUE(host->gauge());
            EXPECT_FALSE(host->gauge()->showing_no_data())
                << host->gauge_record()["Gauge Type"]["gauge"].get<std::string>();
        }
        // Building the page, loading a lap and moving the mark must not write anything back into
        // the record.
        EXPECT_EQ(prefs.get_pref_dict("analysis", item.key()), item.value())
            << "the record is kept as shipped";
        test::save_picture(*page, "default_analysis_" + item.key() + ".png");
    }
}

}  // namespace
}  // namespace dravik
