/*
 * Tests the main window inside the test process, and the dravik program as a child process against
 * a simulated logger. The window test builds the app itself and feeds its status signal by hand.
 * The program tests see the child from outside, through its exit code, its output, the pictures it
 * grabs and its preferences file. Where a simulator is used, it must be ready before the program
 * starts, and both are given the same address. Several checks wait for or search log texts, so
 * rewording such a message in the program breaks them.
 */
#include "ui/shell/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/dravik_app.h"
#include "app/screen_table.h"
#include "gui_test_app.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

using test::gui_app;

// The window works on the app and the app on the clock and the options, so they are declared in
// that order and destroyed in reverse. No simulator runs here.
TEST(MainWindow, StartsAtItsSizeShowsStatusAndIgnoresEscape) {
    gui_app();
    test::TempDir dir;
    QtClock clock;
    AppOptions options;
    options.data_dir = dir.path() + "/data";
    options.base_dir = test::resource_base();
    options.user_files_dir = dir.path();
    DravikApp app(ConnectionParams::production(), options, AppArgsResult{}, clock);
    MainWindow window(app);
    window.show();
    EXPECT_EQ(window.size(), QSize(1024, 576));
    EXPECT_EQ(window.status_text(), "Connecting...");

    // Emits the signal the window listens to, so its text can be checked without a logger.
    app.on_status.emit("DVX MK3 v2.12.1", false);
    EXPECT_EQ(window.status_text(), "DVX MK3 v2.12.1");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent handles the key before it returns, so the visibility check right after it is
    // meaningful.
    QApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.grab().isNull());
    window.grab().save(QString::fromStdString(dir.path() + "/window.png"));
    app.stop_workers();
    app.stop_workers();  // idempotent
    EXPECT_TRUE(app.workers_stopped());
}

// The program is told through its environment to quit by itself after 3.5 s, and the time limit of
// 30 s is there for a hang. HOME and XDG_DATA_HOME point to a temporary directory, so the run
// neither reads nor changes the data of whoever runs the test.
TEST(DravikProgram, ConnectsToTheSimulatedLoggerAndQuitsCleanly) {
    test::ensure_qt_app();
    const std::string address = test::ScriptedPeer::unique_address();
    test::SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    test::TempDir dir;
    const auto r = test::run_program("dravik", {"--conn_type", "wifi", "--port", address},
                                     {{"XDG_DATA_HOME", dir.path()},
                                      {"HOME", dir.path()},
                                      {"QT_QPA_PLATFORM", "offscreen"},
                                      {"DRAVIK_QUIT_AFTER_MS", "3500"}},
                                     30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("DVXAPI: Found device version"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("StatusPump: status_worker starting"), std::string::npos);
    EXPECT_NE(r.err.find("DravikApp: workers stopped"), std::string::npos);

    // A value the option does not know is refused as a mistake in the command line, which ends
    // with exit code 2.
    const auto bad =
        test::run_program("dravik", {"--conn_type", "serial"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("invalid choice"), std::string::npos);
}

// The program against a logging car whose link is lost twice: by the
// simulator being killed and started again, and by a dropped connection.
// Each time the loss is seen at once and the logger found again with a new
// session; SIGTERM while it searches ends the program as Exit does, at once.
TEST(DravikProgram, FindsALostLoggerAgainAndQuitsAtOnceOnSigterm) {
    test::ensure_qt_app();
    const std::string address = test::ScriptedPeer::unique_address();
    // Held by pointer so that the test can end the simulator with reset() and start another on the
    // same address, where the program looks for it again.
    auto sim = std::make_unique<test::SimProcess>(
        std::vector<std::string>{"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim->ready());
    test::TempDir dir;
    QProcess dravik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"XDG_DATA_HOME", dir.path()}, {"HOME", dir.path()}, {"QT_QPA_PLATFORM", "offscreen"}})
        env.insert(QString::fromStdString(k), QString::fromStdString(v));
    dravik.setProcessEnvironment(env);
    dravik.start(
        QString::fromStdString(test::program("dravik")),
        {"--conn_type", "wifi", "--port", QString::fromStdString(address), "--view", "dash"});
    ASSERT_TRUE(dravik.waitForStarted());
    std::string log;
    // Waits up to 50 ms for output, adds it to the log and counts the text in the whole log since
    // the start. Counts therefore add up: the second session is waited for as 2 and the third as
    // 3. Waiting for 1 again would succeed at once on the old line.
    auto times_logged = [&](const std::string& text) {
        dravik.waitForReadyRead(50);
        log += dravik.readAllStandardError().toStdString();
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    // Repeats the count until it is reached or the time is up. Each try reads new output, so the
    // log is kept current along the way.
    auto wait_logged = [&](const std::string& text, int times, int timeout_ms) {
        return test::wait_for([&] { return times_logged(text) >= times; }, timeout_ms);
    };
    ASSERT_TRUE(wait_logged("SessionRecorder: starting new session", 1, 20000)) << log;

    // Ends the simulator itself, unlike the "drop" below, which cuts the connection and leaves the
    // simulator running for the program to find again.
    sim.reset();
    EXPECT_TRUE(wait_logged("DravikApp: lost the link to the logger", 1, 5000)) << log;
    sim = std::make_unique<test::SimProcess>(
        std::vector<std::string>{"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim->ready());
    EXPECT_TRUE(wait_logged("SessionRecorder: starting new session", 2, 20000)) << log;

    sim->control("drop");
    EXPECT_TRUE(wait_logged("DravikApp: lost the link to the logger", 2, 5000)) << log;
    EXPECT_TRUE(wait_logged("SessionRecorder: starting new session", 3, 20000)) << log;
    // One find at the start and one after each of the two losses. More would mean that a link was
    // given up without cause.
    EXPECT_EQ(times_logged("DVXAPI: Found device version"), 3);

    sim.reset();  // the program searches again when it is told to quit
    // Makes sure the search is under way, so that the signal arrives in the middle of it.
    ASSERT_TRUE(wait_logged("DVXAPI: attempting to recover connection", 2, 5000)) << log;
    const auto start = std::chrono::steady_clock::now();
    dravik.terminate();
    ASSERT_TRUE(dravik.waitForFinished(5000));
    // The wait above allows 5 s but quitting must take less than 2, so a program that ends too
    // slowly fails here with its time and not as a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(dravik.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(dravik.exitCode(), 0);
    // Called to read the rest of the output into the log, with the count ignored. The loop ends
    // with an empty text too: it is found at each position up to the end of the log, and a search
    // starting past the end finds nothing.
    times_logged("");
    EXPECT_NE(log.find("DravikApp: Shutting down app"), std::string::npos) << log;
    EXPECT_NE(log.find("DravikApp: workers stopped"), std::string::npos);
}

// Runs the program three times on the same data directory, so each run starts with the preferences
// the one before has left.
TEST(DravikProgram, PicturesTheDashboardAgainstTheSimulatedLogger) {
    test::ensure_qt_app();
    const std::string address = test::ScriptedPeer::unique_address();
    test::SimProcess sim({"--tcp", address, "--no-beacon"});
    ASSERT_TRUE(sim.ready());
    test::TempDir dir;
    const std::map<std::string, std::string> env = {
        {"XDG_DATA_HOME", dir.path()}, {"HOME", dir.path()}, {"QT_QPA_PLATFORM", "offscreen"}};
    const std::string picture = test::picture_path("dravik_view_dash.png");
    // An old picture would satisfy the size check even if this run wrote none.
    std::filesystem::remove(picture);
    const auto r = test::run_program("dravik",
                                     {"--conn_type", "wifi", "--port", address, "--view", "dash",
                                      "--grab", picture, "--grab-after", "4"},
                                     env, 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const QImage image(QString::fromStdString(picture));
    EXPECT_EQ(image.size(), QSize(1024, 576));
    EXPECT_NE(r.err.find("DravikApp: workers stopped"), std::string::npos);
    // The default pages and the gauge bar were stored.
    const auto prefs = nlohmann::json::parse(test::read_text(dir.path() + "/dravik/prefs.json"));
    // Written by the program on its first run, as the directory was empty before.
    EXPECT_TRUE(prefs["dashboard"].contains("5x_gauge_view")) << prefs.dump();
    EXPECT_EQ(prefs["dashboard_bar"]["gauges"]["gauges"].size(), 3u);

    // The chart page (track map, line chart, friction circle, histogram) over the live logger.
    auto stored = prefs;
    // Changes the stored page between two runs, so the next one opens on the charts. The braces
    // around the stream below close the file before the program reads it.
    stored["general_prefs"]["dashboard_preferences"]["last_dash_screen"] = "charts_view";
    { std::ofstream(dir.path() + "/dravik/prefs.json") << stored.dump(); }
    const std::string charts = test::picture_path("dravik_view_dash_charts.png");
    const auto c = test::run_program("dravik",
                                     {"--conn_type", "wifi", "--port", address, "--view", "dash",
                                      "--grab", charts, "--grab-after", "4"},
                                     env, 60000);
    EXPECT_EQ(c.exit_code, 0) << c.err;
    EXPECT_EQ(QImage(QString::fromStdString(charts)).size(), QSize(1024, 576));
    const auto after = nlohmann::json::parse(test::read_text(dir.path() + "/dravik/prefs.json"));
    // The program must still have the page it was started on after it has saved its preferences.
    EXPECT_EQ(after["general_prefs"]["dashboard_preferences"]["last_dash_screen"], "charts_view");

    const std::string home = test::picture_path("dravik_view_home.png");
    const auto h = test::run_program("dravik",
                                     {"--conn_type", "wifi", "--port", address, "--view", "home",
                                      "--grab", home, "--grab-after", "0"},
                                     env, 60000);
    EXPECT_EQ(h.exit_code, 0) << h.err;
    EXPECT_EQ(QImage(QString::fromStdString(home)).size(), QSize(1024, 576));
}

// Two exit codes are kept apart: 2 for a command line that is refused, and 1 for a run that could
// not do what was asked.
TEST(DravikProgram, RefusesUnknownViewsBadPausesAndUnwritablePictures) {
    test::ensure_qt_app();
    test::TempDir dir;
    const std::map<std::string, std::string> env = {
        {"XDG_DATA_HOME", dir.path()}, {"HOME", dir.path()}, {"QT_QPA_PLATFORM", "offscreen"}};
    const auto unknown = test::run_program("dravik", {"--view", "wizard"}, env);
    EXPECT_EQ(unknown.exit_code, 2);
    std::string known;
    // Builds the expected list from the program's own table, joined with ", ", so a new screen
    // does not need a change here. The order of the names counts as well.
    for (const std::string& name : built_screen_names())
        known += (known.empty() ? "" : ", ") + name;
    EXPECT_NE(unknown.err.find("dravik: error: unknown view wizard (known: " + known + ")"),
              std::string::npos)
        << unknown.err;
    // A named part of a view: only the parts the view has.
    const auto part = test::run_program("dravik", {"--view", "analysis:charts"}, env);
    EXPECT_EQ(part.exit_code, 2);
    EXPECT_NE(part.err.find("dravik: error: unknown view analysis:charts (known: analysis:import, "
                            "analysis:sessions)"),
              std::string::npos)
        << part.err;
    // The dashboard has no parts to name, so a part that exists elsewhere is refused too.
    const auto no_parts = test::run_program("dravik", {"--view", "dash:sessions"}, env);
    EXPECT_EQ(no_parts.exit_code, 2) << no_parts.err;
    // Help is printed without opening a window or looking for a logger.
    for (const char* help : {"--help", "-h"}) {
        // Runs with a short limit, since printing the help must not wait for anything.
        const auto usage = test::run_program("dravik", {help}, env, 10000);
        EXPECT_EQ(usage.exit_code, 0) << help;
        EXPECT_NE(usage.out.find("usage: dravik [options]"), std::string::npos) << usage.out;
        EXPECT_NE(usage.out.find("--grab-after"), std::string::npos) << usage.out;
    }
    // The pause must be a number, so "soon" is refused before any picture is attempted.
    const auto pause =
        test::run_program("dravik", {"--grab", "x.png", "--grab-after", "soon"}, env);
    EXPECT_EQ(pause.exit_code, 2);
    // The folders in between do not exist, so opening the file for writing has to fail.
    const std::string unwritable = dir.path() + "/no/such/folder/x.png";
    // The command line itself is in order and the failure comes when the picture is written, hence
    // 1 and not 2. No simulator is started for this run.
    const auto cannot = test::run_program("dravik",
                                          {"--conn_type", "wifi", "--port", "127.0.0.1", "--view",
                                           "home", "--grab", unwritable, "--grab-after", "0"},
                                          env, 60000);
    EXPECT_EQ(cannot.exit_code, 1);
    EXPECT_NE(cannot.err.find("dravik: error: cannot write " + unwritable), std::string::npos)
        << cannot.err;
}

}  // namespace
}  // namespace dravik
