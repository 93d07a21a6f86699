#pragma once
// The analysis screen in a 1024x576 window over a real session database on
// the manual GUI clock, with sessions imported from small generated logs.
#include <QMainWindow>
#include <fstream>
#include <memory>

#include "analysis_logs.h"
#include "core/dravik_user_prefs.h"
#include "core/pref_keys.h"
#include "gui_test_app.h"
#include "library/track_manager.h"
#include "live/system_channels.h"
#include "store/caching_analysis_datastore.h"
#include "support/test_support.h"
#include "track_test_data.h"
#include "ui/analysis/analysis_view.h"
#include "ui/analysis/session_list_view.h"

namespace dravik::test {

struct AnalysisFixture {
    bool app = (gui_app(), true);
    TempDir dir;
    DravikUserPrefs prefs{dir.path(), dir.path()};
    SystemChannels catalogue{resource_base()};
    std::vector<GeoPoint> spa = circuit("be-1925");
    TrackManager tracks{dir.file("data"), dir.file("base"), "http://127.0.0.1:1"};
    CachingAnalysisDatastore store{resource_base(), gui_clock()};
    SessionRecorder* recorder = nullptr;
    QMainWindow window;
    ui::AnalysisView* view = nullptr;

    // The welcome bubble is acknowledged, so pictures show the screen under test.
    explicit AnalysisFixture(bool open_store = true) {
        prefs.load();
        prefs.set_pref(prefs::kHelp, "analysis_welcome", false);
        if (open_store) store.open_db(dir.file("datastore.sq3"));
    }
    ~AnalysisFixture() { store.wait_idle(); }

    std::int64_t import(const std::string& name, AnalysisLogOptions options = {}) {
        const std::string file = dir.file(name + ".log");
        { std::ofstream(file) << analysis_log(spa, options); }
        return store.import_datalog(file, name);
    }
    // A library track at Spa, so sessions there are near one.
    void add_spa_track() {
        TrackMap track;
        track.track_id = "spa";
        track.name = "Spa";
        track.created = "2015-03-01T10:00:00Z";
        track.map_points = spa;
        track.start_finish_point = spa.front();
        tracks.add_track(track);
    }
    void open(QSize size = {1024, 576}) {
        view = new ui::AnalysisView(
            {store, prefs, catalogue, &tracks, recorder, nullptr, resource_base()});
        window.setCentralWidget(view);
        window.resize(size);
        window.show();
        view->enter();
        // The datastore is open: the session list restores 0.5 s later, a step every 0.1 s.
        settle(2000);
        // With no session open the sessions dialog opens by itself; the tests open their own.
        if (close_sessions_dialog && view->sessions_dialog()) {
            view->sessions_dialog()->dismiss();
            advance_gui(0);
        }
    }
    bool close_sessions_dialog = true;
    // Moves the clock in small steps, letting the datastore's fetches land.
    void settle(int ms) {
        for (int t = 0; t < ms; t += 20) {
            store.wait_idle();
            advance_gui(20);
        }
        store.wait_idle();
        advance_gui(0);
    }
    // Waits for a worker's result (an import, an export, a deletion) to land.
    bool wait(const std::function<bool()>& done, int timeout_ms = 20000) {
        return wait_for(
            [&] {
                store.wait_idle();
                return done();
            },
            timeout_ms, &gui_clock());
    }
    ui::SessionListView& list() { return *view->session_list(); }
};

}  // namespace dravik::test
