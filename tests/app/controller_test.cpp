// The application controller without widgets: main views built once and
// switched by preference, keys and menu; detection outcomes, the
// configuration read and write flows and a connection-type restart against
// dravik-sim on its pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/screen_table.h"
#include "app_fixture.h"
#include "support/forked_sim.h"
#include "support/scripted_peer.h"

namespace dravik {
namespace {

using test::logged;

struct FakeView : AppView {
    int config_updates = 0, config_writes = 0, track_updates = 0, metas = 0, refreshes = 0;
    void on_config_updated(DvxConfig&) override { ++config_updates; }
    void on_config_written(DvxConfig&) override { ++config_writes; }
    void on_tracks_updated(TrackManager&) override { ++track_updates; }
    void on_meta(const ChannelMetaMap&) override { ++metas; }
    void refresh() override { ++refreshes; }
};

class ControllerTest : public test::AppFixture {
  protected:
    // port: the logger's pseudo-terminal (or its address over WiFi), or a path where none answers.
    // views: the names given a fake view; empty: every row of the screen table.
    void make_app(const std::string& port = "/nonexistent/ttyACM9",
                  const std::string& conn_type = "usb", std::vector<std::string> views = {}) {
        AppArgsResult args;
        args.values = {{"conn_type", conn_type}, {"port", port}};
        AppOptions options{
            dir.path() + "/data", test::resource_base(), dir.path(),
            std::make_shared<FileKeyStore>(dir.file("secrets.json"), DravikApp::app_key)};
        app = std::make_unique<DravikApp>(ConnectionParams::production(), options, args, clock);
        if (views.empty())
            for (const ScreenRow& row : screen_table()) views.emplace_back(row.name);
        for (const std::string& name : views)
            registrations[name] = app->register_view(name, [this, name] {
                ++builds[name];
                auto view = std::make_shared<FakeView>();
                built[name] = view.get();
                return view;
            });
        app->on_activity.subscribe([this](const std::string& text) { activities.push_back(text); });
        app->on_status.subscribe(
            [this](const std::string& text, bool) { statuses.push_back(text); });
        app->on_message_box.subscribe([this](const std::string& title, const std::string& text) {
            boxes.push_back(title + "|" + text);
        });
        app->on_notice.subscribe([this](const std::string& text) { notices.push_back(text); });
    }
    // Runs the clock in 10 ms steps until pred holds.
    bool run_until(const std::function<bool()>& pred, int timeout_ms = 30000) {
        return test::wait_for(
            [&] {
                clock.advance(10);
                return pred();
            },
            timeout_ms);
    }
    int count(const std::vector<std::string>& list, const std::string& text) {
        return static_cast<int>(std::count(list.begin(), list.end(), text));
    }

    std::map<std::string, int> builds;
    std::map<std::string, FakeView*> built;
    std::map<std::string, Subscription> registrations;
    std::vector<std::string> activities, statuses, boxes, notices;
};

TEST_F(ControllerTest, TheStartupViewFollowsThePreferences) {
    struct Case {
        std::string setup_enabled, startup_screen, expected;
    };
    const std::vector<Case> cases = {
        {"0", "Home Page", "home"},  {"0", "Dashboard", "dash"}, {"0", "Analysis", "analysis"},
        {"0", "Setup", "config"},    {"0", "Status", "home"},    {"0", "", "home"},
        {"1", "Dashboard", "setup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startup_screen + " setup " + c.setup_enabled);
        make_app();
        app->prefs().set(prefs::kSetupEnabled, c.setup_enabled);
        app->prefs().set(prefs::kStartupScreen, c.startup_screen);
        app->show_startup_view();
        EXPECT_EQ(app->current_view(), c.expected);  // at once, without the delay
        if (c.expected == "setup") {
            app->on_setup_complete();
            EXPECT_EQ(app->current_view(), "dash");
        }
        app.reset();
    }
}

TEST_F(ControllerTest, KeysAndTheMenuSwitchViewsBuiltOnce) {
    make_app();
    app->show_view("home");
    struct Case {
        std::string from, key;
        bool ctrl;
        bool handled;
        std::string to;
    };
    const std::vector<Case> cases = {
        {"home", "a", false, true, "analysis"}, {"analysis", "escape", false, true, "home"},
        {"home", "d", false, true, "dash"},     {"dash", "d", false, false, "dash"},
        {"dash", "s", false, false, "dash"},    {"dash", "escape", false, true, "home"},
        {"home", "s", false, true, "config"},   {"config", "escape", false, true, "home"},
        {"home", "t", false, true, "status"},   {"status", "escape", false, true, "home"},
        {"home", "p", false, true, "config"},   {"config", "escape", false, true, "home"},
        {"home", "x", false, false, "home"},    {"home", "d", true, false, "home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " " + c.key);
        ASSERT_EQ(app->current_view(), c.from);
        EXPECT_EQ(app->handle_key(c.key, c.ctrl), c.handled);
        clock.advance(DravikApp::VIEW_SWITCH_DELAY_MS - 1);
        if (c.to != c.from) EXPECT_EQ(app->current_view(), c.from);  // not before 0.25 s
        clock.advance(1);
        EXPECT_EQ(app->current_view(), c.to);
    }
    for (const char* name : {"home", "analysis", "dash", "config", "status"})
        EXPECT_EQ(builds[name], 1) << name;
    // The dashboard, built with no live metadata, got the configuration's channels.
    EXPECT_EQ(built["dash"]->metas, 1);
    // Track updates reach the track listeners only.
    app->notifyTracksUpdated();
    EXPECT_EQ(built["config"]->track_updates, 1);
    EXPECT_EQ(built["analysis"]->track_updates, 1);
    EXPECT_EQ(built["home"]->track_updates, 0);
    // A configuration loaded from a file reaches the dashboard when nothing streams.
    app->on_load_config();
    EXPECT_EQ(built["dash"]->metas, 2);
    EXPECT_EQ(built["dash"]->refreshes, 1);
    // The menu: a view name switches, "exit" shuts down; Ctrl+q on home too.
    app->on_menu_item("status");
    clock.advance(DravikApp::VIEW_SWITCH_DELAY_MS);
    EXPECT_EQ(app->current_view(), "status");
    int shutdowns = 0;
    app->on_shutdown.subscribe([&] { ++shutdowns; });
    app->show_view("home");
    EXPECT_TRUE(app->handle_key("q", true));
    EXPECT_EQ(shutdowns, 1);
    EXPECT_TRUE(app->workers_stopped());
}

// Only some rows built, as in the GUI today: their keys, start-up choices and
// names lead nowhere, and a name outside the screen table is refused.
TEST_F(ControllerTest, ViewsNothingBuildsAreNoDeadEntries) {
    make_app("/nonexistent/ttyACM9", "usb", {"home", "dash", "wizard"});
    EXPECT_TRUE(logged("DravikApp: wizard is not in the screen table; not registered"));
    EXPECT_FALSE(app->view_registered("wizard"));
    app->show_view("home");
    int drawer_closes = 0;
    app->on_close_drawer.subscribe([&] { ++drawer_closes; });
    for (const char* key : {"a", "s", "t", "p"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(app->handle_key(key));
        clock.advance(DravikApp::VIEW_SWITCH_DELAY_MS);
        EXPECT_EQ(app->current_view(), "home");
    }
    EXPECT_EQ(drawer_closes, 0);
    EXPECT_TRUE(app->handle_key("d"));
    clock.advance(DravikApp::VIEW_SWITCH_DELAY_MS);
    EXPECT_EQ(app->current_view(), "dash");

    const std::pair<const char*, const char*> startups[] = {
        {"Analysis", "home"}, {"Setup", "home"}, {"Dashboard", "dash"}, {"Home Page", "home"}};
    for (const auto& [choice, expected] : startups) {
        SCOPED_TRACE(choice);
        app->prefs().set(prefs::kStartupScreen, choice);
        EXPECT_EQ(app->preferred_view(), expected);
    }
    EXPECT_EQ(builds.count("analysis"), 0u);
    EXPECT_EQ(builds.count("wizard"), 0u);
}

// The window that builds the views ends their registrations as it goes: from
// then on the controller neither reaches the views nor builds them again.
TEST_F(ControllerTest, AnEndedRegistrationTakesItsViewOutOfTheController) {
    make_app("/nonexistent/ttyACM9", "usb", {"home", "dash"});
    app->show_view("dash");
    ASSERT_NE(app->main_view("dash"), nullptr);
    registrations.erase("dash");
    EXPECT_EQ(app->main_view("dash"), nullptr);
    EXPECT_FALSE(app->view_registered("dash"));
    EXPECT_EQ(app->current_view(), "");
    app->on_load_config();  // reaches every built view with the metadata role
    app->show_view("dash");
    EXPECT_EQ(app->current_view(), "home");
    EXPECT_EQ(builds["dash"], 1);
    registrations.clear();
    EXPECT_EQ(app->main_view("home"), nullptr);
}

// A detection that fails as the controller goes (its answer already posted
// to the clock) runs nothing of the gone controller afterwards.
TEST_F(ControllerTest, ADetectionAnsweredAfterTheControllerWentRunsNothing) {
    make_app();
    const std::size_t before = clock.pending();
    app->start_device_comms();
    // The detection worker posts "Searching" and then its failure; the clock
    // has run neither yet.
    ASSERT_TRUE(test::wait_for([&] { return clock.pending() >= before + 2; }, 10000));
    app->stop_workers();
    app.reset();
    clock.advance(2000);
    EXPECT_EQ(count(statuses, "Connecting..."), 0) << "the gone controller's status";
}

TEST_F(ControllerTest, DetectionReadsTheConfigurationOnceAndTheWriteFlowMarksMetaStale) {
    test::ForkedSim sim({"--pty", "--no-tcp", "--no-beacon", "--no-stdin"}, dir.file("sim.log"));
    ASSERT_TRUE(sim.ready());
    make_app(sim.pty_path());
    app->show_view("dash");
    app->show_view("config");
    app->start_device_comms();
    ASSERT_TRUE(run_until([&] {
        return built["config"]->config_updates == 1 && built["dash"]->config_updates == 1;
    })) << fmt::format("{}", fmt::join(activities, ", "));
    EXPECT_EQ(count(activities, "Reading configuration"), 1);
    // The toolbar does not go on saying it reads once the read is over.
    EXPECT_EQ(count(activities, "Reading completed"), 1);
    EXPECT_GT(std::find(activities.begin(), activities.end(), "Reading completed"),
              std::find(activities.begin(), activities.end(), "Reading configuration"));
    EXPECT_TRUE(app->dvx_config().loaded);
    EXPECT_FALSE(app->dvx_config().stale());
    ASSERT_FALSE(statuses.empty());
    EXPECT_NE(statuses.back().find(" v2.12.1"), std::string::npos) << statuses.back();
    EXPECT_TRUE(app->data_bus_pump().is_running());
    EXPECT_TRUE(app->status_pump().running());

    // The write flow: the stale sections go out, the marks clear, the pump
    // asks for metadata again and the listeners hear of it.
    app->dvx_config().gpsConfig.stale = true;
    log::set_level(log::Level::debug);  // the requests sent show at debug level
    log::clear_recent();
    // A listener hears the flows while its subscription lasts.
    FakeView held, gone;
    const Subscription held_sub = app->add_config_listener(&held);
    Subscription gone_sub = app->add_config_listener(&gone);
    app->on_write_config();
    gone_sub.reset();  // before the answer is in: it hears nothing
    ASSERT_TRUE(run_until([&] { return built["config"]->config_writes == 1; }));
    EXPECT_EQ(built["dash"]->config_writes, 1);
    EXPECT_EQ(held.config_writes, 1);
    EXPECT_EQ(gone.config_writes, 0);
    EXPECT_EQ(count(activities, "Writing configuration"), 1);
    EXPECT_EQ(count(activities, "Writing completed"), 1);
    EXPECT_TRUE(logged("DravikApp: Config written"));
    EXPECT_FALSE(app->dvx_config().stale());
    ASSERT_TRUE(run_until([] { return logged("DVXAPI: Tx: {\"getMeta\""); }, 10000));
    log::set_level(log::Level::info);

    // A connection-type change restarts the link; the second connection only
    // says "Connected" and does not read again.
    const auto connected_before = count(activities, "Connected");
    app->prefs().set(prefs::kConnType, prefs::kConnWifi);  // --conn_type usb still picks the port
    ASSERT_TRUE(run_until([&] { return count(activities, "Connected") == connected_before + 1; }))
        << fmt::format("{}", fmt::join(log::recent_lines(), "\n"));
    EXPECT_TRUE(logged("DravikApp: DVK connection type changed to WiFi, restarting comms"));
    EXPECT_EQ(count(activities, "Reading configuration"), 1);
    EXPECT_EQ(built["config"]->config_updates, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ControllerTest, TheRecorderFollowsTheLoggerAndTheUserHearsOfIt) {
    test::ForkedSim sim({"--pty", "--no-tcp", "--no-beacon", "--no-stdin"}, dir.file("sim.log"));
    ASSERT_TRUE(sim.ready());
    make_app(sim.pty_path());
    app->track_manager().init(nullptr, {}, {}, {});
    app->datastore().open_db(dir.file("datastore.sq3"));
    app->start_device_comms();
    // The car pulls away, the logger logs, a session records.
    ASSERT_TRUE(run_until([&] { return count(notices, "Session recording started") == 1; }));
    EXPECT_TRUE(app->session_recorder().recording());
    ASSERT_TRUE(run_until([&] { return app->session_recorder().rows_stored() > 20; }));
    // Stopping, as opening the analysis screen does, writes the queue and tells
    // the user. (With recording switched off, the logger's next logging status
    // does not start another session.)
    app->prefs().set(prefs::kRecordSession, "0");
    app->session_recorder().stop();
    ASSERT_TRUE(run_until([&] { return count(notices, "Session recording stopped") == 1; }));
    const auto sessions = app->datastore().get_sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].name, "Red Bull Ring - 1");
    EXPECT_EQ(app->datastore().query({sessions[0].session_id}, {"Interval"}).fetch_records().size(),
              app->session_recorder().rows_stored());
}

// The link to a logging car is lost, by a killed simulator and by a dropped
// connection: the user is told at once, the recording ends, the logger is
// found again, a new session records, and stopping takes no time.
TEST_F(ControllerTest, ALostLoggerIsFoundAgainAndANewSessionRecorded) {
    const std::string address = test::ScriptedPeer::unique_address();
    const std::vector<std::string> sim_args = {"--tcp",      address,          "--no-beacon",
                                               "--no-stdin", "--control-port", "0"};
    auto sim = std::make_unique<test::ForkedSim>(sim_args, dir.file("sim1.log"));
    ASSERT_TRUE(sim->ready());
    make_app(address, "wifi");
    int link_lost = 0;
    app->on_link_lost.subscribe([&] { ++link_lost; });
    app->track_manager().init(nullptr, {}, {}, {});
    app->datastore().open_db(dir.file("datastore.sq3"));
    app->start_device_comms();
    ASSERT_TRUE(run_until([&] { return app->session_recorder().rows_stored() > 10; }));

    struct Loss {
        const char* how;
        std::function<void()> lose, restore;
    };
    const Loss losses[] = {
        {"the simulator killed and started again", [&] { sim->kill(); },
         [&] { sim = std::make_unique<test::ForkedSim>(sim_args, dir.file("sim2.log")); }},
        {"the connection dropped", [&] { ASSERT_TRUE(sim->control("drop")); }, [] {}},
    };
    std::size_t sessions = 1;
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.how);
        const int lost_before = link_lost;
        loss.lose();
        ASSERT_TRUE(run_until([&] { return link_lost == lost_before + 1; }, 5000));
        EXPECT_EQ(statuses.back(), "Connecting...");
        EXPECT_FALSE(app->dvx_api().connected());
        // The recording ends on the same loss, on the clock's next turns.
        EXPECT_TRUE(run_until([&] { return !app->session_recorder().recording(); }, 5000));
        loss.restore();
        ASSERT_TRUE(run_until(
            [&] { return app->dvx_api().connected() && app->session_recorder().recording(); },
            20000))
            << fmt::format("{}", fmt::join(log::recent_lines(), "\n"));
        ++sessions;
        EXPECT_EQ(app->datastore().get_sessions().size(), sessions);
        ASSERT_TRUE(run_until([&] { return app->session_recorder().rows_stored() > 10; }));
    }
    EXPECT_EQ(link_lost, 2);
    const auto start = std::chrono::steady_clock::now();
    app->stop_workers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ControllerTest, IncompatibleFirmwareStartsNothing) {
    test::ForkedSim sim({"--pty", "--no-tcp", "--no-beacon", "--no-stdin", "--firmware", "2.7.0"},
                        dir.file("sim.log"));
    ASSERT_TRUE(sim.ready());
    make_app(sim.pty_path());
    app->start_device_comms();
    ASSERT_TRUE(run_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].substr(0, boxes[0].find('|')), "Incompatible Firmware");
    EXPECT_NE(boxes[0].find("v2.7.0\n\nPlease upgrade firmware to 2.8.0 or higher"),
              std::string::npos)
        << boxes[0];
    EXPECT_FALSE(app->data_bus_pump().is_running());
    EXPECT_FALSE(app->status_pump().running());
    EXPECT_EQ(count(activities, "Reading configuration"), 0);
}

}  // namespace
}  // namespace dravik
