// End to end: the application records the simulated logger's stream while it
// logs; opening the analysis screen ends the recording, and the recorded
// session's laps are charted from the session database.
#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

#include "app/dravik_app.h"
#include "core/app_args.h"
#include "gui_test_app.h"
#include "store/caching_analysis_datastore.h"
#include "store/session_recorder.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/analysis/analysis_view.h"
#include "ui/analysis/session_list_view.h"
#include "ui/gauges/line_chart_gauge.h"
#include "ui/shell/main_window.h"

namespace dravik {
namespace {

// Runs the screens' manual clock in step with the wall clock (and Qt's event
// loop, where the application's clock runs) until pred holds.
bool run_until(const std::function<bool()>& pred, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        test::advance_gui(20);
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// The application over a simulated logger on loopback, shown in its window,
// recording as the logger logs.
struct RecordingApp {
    explicit RecordingApp(std::vector<std::string> sim_args)
        : address(test::ScriptedPeer::unique_address()), sim(with_address(sim_args, address)) {
        test::gui_app();
        options.data_dir = dir.path() + "/data";
        options.base_dir = test::resource_base();
        options.user_files_dir = dir.path();
        // The application's own clock is Qt's, as in the program: nothing it
        // posts outlives it on the screens' manual clock.
        app = std::make_unique<DravikApp>(
            ConnectionParams::production(), options,
            parse_app_args({"--conn_type", "wifi", "--port", address}), clock);
        app->prefs().set_pref("help", "analysis_welcome", false);
        window = std::make_unique<MainWindow>(*app);
        window->show();
        app->on_start();
        app->post_launch();
    }
    ~RecordingApp() {
        if (app) app->stop_workers();
    }
    static std::vector<std::string> with_address(std::vector<std::string> args,
                                                 const std::string& address) {
        args.insert(args.begin(), {"--tcp", address, "--no-beacon", "--fault", "logging start"});
        return args;
    }
    // Shows the analysis screen and charts `lap` of the session recorded;
    // the line chart, or null.
    ui::LineChartGauge* chart_lap(std::int64_t recorded, int lap);

    std::string address;
    test::SimProcess sim;
    test::TempDir dir;
    AppOptions options;
    QtClock clock;
    std::unique_ptr<DravikApp> app;
    std::unique_ptr<MainWindow> window;
};

ui::LineChartGauge* RecordingApp::chart_lap(std::int64_t recorded, int lap) {
    auto* view = dynamic_cast<ui::AnalysisView*>(window->view_widget("analysis"));
    EXPECT_TRUE(view);
    if (!view) return nullptr;
    EXPECT_TRUE(run_until([&] { return view->session_list()->initialized(); }, 5000));
    const auto session = app->datastore().get_session_by_id(recorded);
    EXPECT_TRUE(session);
    if (!session) return nullptr;
    if (view->sessions_dialog()) view->sessions_dialog()->dismiss();
    view->session_list()->append_session(*session);
    view->session_list()->select_lap(recorded, lap, true);
    for (auto* host : view->current_page()->hosts())
        if (auto* g = dynamic_cast<ui::LineChartGauge*>(host->gauge())) return g;
    return nullptr;
}

TEST(AnalysisWithTheSimulatedLogger, OpeningAnalysisEndsTheRecordingAndChartsItsLaps) {
    RecordingApp f({});
    ASSERT_TRUE(f.sim.ready());
    DravikApp& app = *f.app;
    ASSERT_TRUE(run_until([&] { return app.session_recorder().recording(); }, 30000))
        << "the logger's logging never started a recording";
    // A few seconds of driving are recorded.
    run_until([] { return false; }, 3000);
    const std::int64_t recorded = app.datastore().get_sessions().front().session_id;
    app.show_view("analysis");
    // Entering the screen ends the recording at once. (The logger still logs,
    // so its next status starts a new session a second later.)
    EXPECT_FALSE(app.session_recorder().recording()) << "opening analysis ends the recording";
    const auto laps = app.datastore().get_cached_session_laps(recorded);
    ASSERT_TRUE(laps && !laps->empty());
    const int lap = laps->rbegin()->first;  // the lap the car was on
    ui::LineChartGauge* chart = f.chart_lap(recorded, lap);
    ASSERT_TRUE(chart);
    ASSERT_TRUE(run_until(
        [&] {
            app.datastore().wait_idle();
            return chart->plot_count() == 1;
        },
        5000))
        << "lap " << lap << " is charted";
    run_until([] { return false; }, 1000);  // the maps draw
    test::save_picture(*f.window, "analysis_after_recording.png");
}

// Laps recorded from the simulated car (ten times faster than real time):
// after its first full lap, lap 2 is charted from the session database.
TEST(AnalysisWithTheSimulatedLogger, LapTwoOfARecordedSessionIsCharted) {
    RecordingApp f({"--speed", "10"});
    ASSERT_TRUE(f.sim.ready());
    DravikApp& app = *f.app;
    ASSERT_TRUE(run_until([&] { return app.session_recorder().recording(); }, 30000));
    ASSERT_TRUE(run_until(
        [&] { return f.sim.log().find("Sim: lap 1 completed") != std::string::npos; }, 60000))
        << "the car never finished its first lap";
    run_until([] { return false; }, 1500);  // some of lap 2
    const std::int64_t recorded = app.datastore().get_sessions().front().session_id;
    app.show_view("analysis");
    EXPECT_FALSE(app.session_recorder().recording());
    ui::LineChartGauge* chart = f.chart_lap(recorded, 2);
    const auto laps = app.datastore().get_cached_session_laps(recorded);
    ASSERT_TRUE(laps);
    ASSERT_TRUE(laps->count(1) && laps->count(2)) << "laps " << laps->size();
    EXPECT_TRUE(laps->at(1).lap_time.has_value()) << "lap 1 was timed";
    ASSERT_TRUE(chart);
    ASSERT_TRUE(run_until(
        [&] {
            app.datastore().wait_idle();
            return chart->plot_count() == 1;
        },
        5000))
        << "lap 2 is charted";
    run_until([] { return false; }, 1000);
    test::save_picture(*f.window, "analysis_lap_two.png");
}

}  // namespace
}  // namespace dravik
