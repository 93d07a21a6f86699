// The application's telemetry wiring on a manual clock against the local
// cloud service's telemetry server (in-process, real TCP on 127.0.0.1): the
// host from --telemetryhost, the send_telemetry switch, and the status bar's
// telemetry indicator with its activity texts.
#include <gtest/gtest.h>

#include "app/dravik_app.h"
#include "cloud/cloud_service.h"
#include "core/logging.h"
#include "core/pref_keys.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Tests read what the app's signals left in the lists. These are declared after the app, so plain
// member destruction would free them first while the callbacks still point at them; TearDown
// avoids that by ending the app itself.
class TelemetryWiring : public ::testing::Test {
  protected:
    void SetUp() override { test::ensure_qt_app(); }
    void TearDown() override {
        if (app) app->stop_workers();
        app.reset();
    }
    // The map takes the place of a parsed command line. The lists keep growing over repeated
    // calls, so a test that builds several apps clears what it compares.
    void make_app(std::map<std::string, std::string> args = {}) {
        AppOptions options{
            dir.path() + "/data", test::resource_base(), dir.path(),
            std::make_shared<FileKeyStore>(dir.file("secrets.json"), DravikApp::app_key)};
        AppArgsResult parsed;
        parsed.values = std::move(args);
        app = std::make_unique<DravikApp>(ConnectionParams::development(), options, parsed, clock);
        app->on_tele_status.subscribe([this](int s) { states.push_back(s); });
        app->on_activity.subscribe([this](const std::string& t) { activity.push_back(t); });
        app->on_message_box.subscribe(
            [this](const std::string& title, const std::string&) { boxes.push_back(title); });
        app->on_notice.subscribe([this](const std::string& t) { notices.push_back(t); });
    }
    int start_server() {
        cloud::CloudOptions options;
        // Port 0 makes the system pick a free port, so the real number is known only after
        // start().
        options.http_port = 0;
        options.telemetry_port = 0;
        options.data_dir = dir.path() + "/cloud";
        options.resource_dir = test::resource_base() + "/resource";
        service = std::make_unique<cloud::CloudService>(options);
        std::string error;
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a function that returns int.
        EXPECT_TRUE(service->start(error)) << error;
        return service->telemetry_port();
    }
    // What the logger and its configuration would give the link.
    void logger_with_key(const std::string& key) {
        ChannelMetaCollection metas;
        metas.channel_metas = {std::make_shared<ChannelMeta>("RPM")};
        app->data_bus().update_channel_meta(metas);
        // The bus hands out new metadata on its 20 ms cycle, and without metadata the link does
        // not connect.
        clock.advance(20);
        app->dvx_config().connectivityConfig.telemetryConfig.deviceId = key;
        app->telemetry_manager().on_config_updated(app->dvx_config());
        app->telemetry_manager().set_data_connected(true);
    }
    // Goes through the preference, not straight to the manager. run_pending() then runs what is
    // already due, so callers can check the result at once.
    void switch_telemetry(const std::string& value) {
        app->prefs().set_pref(prefs::kSendTelemetry.section, prefs::kSendTelemetry.option, value);
        clock.run_pending();
    }

    test::TempDir dir;
    ManualClock clock;
    std::unique_ptr<cloud::CloudService> service;
    std::unique_ptr<DravikApp> app;
    std::vector<int> states;
    std::vector<std::string> activity, boxes, notices;
};

TEST_F(TelemetryWiring, TheHostComesFromTheCommandLineOrTheConnectionSettings) {
    struct Case {
        std::map<std::string, std::string> args;
        std::string host;
        int port;
        bool notice;
    };
    // A host without a port keeps 8080. Port 99999 is above 65535, so the whole argument is
    // dropped, host included, and the default pair comes with a notice.
    const Case cases[] = {
        {{}, "127.0.0.1", 8080, false},
        {{{"telemetryhost", "telemetry.example"}}, "telemetry.example", 8080, false},
        {{{"telemetryhost", "10.0.0.5:9001"}}, "10.0.0.5", 9001, false},
        {{{"telemetryhost", "10.0.0.5:99999"}}, "127.0.0.1", 8080, true},
    };
    for (const auto& c : cases) {
        notices.clear();
        make_app(c.args);
        clock.run_pending();
        EXPECT_EQ(app->telemetry_manager().host(), c.host);
        EXPECT_EQ(app->telemetry_manager().port(), c.port);
        EXPECT_EQ(!notices.empty(), c.notice);
        app->stop_workers();
        app.reset();
    }
}

TEST_F(TelemetryWiring, StreamingShowsOnTheIndicatorAndSwitchingOffGoesIdle) {
    const int port = start_server();
    make_app({{"telemetryhost", "127.0.0.1:" + std::to_string(port)}});
    logger_with_key("DEMOKEY1");
    EXPECT_FALSE(app->telemetry_manager().telemetry_enabled());
    switch_telemetry("1");
    EXPECT_TRUE(app->telemetry_manager().telemetry_enabled());
    ASSERT_TRUE(test::wait_for(
        [&] { return !states.empty() && states.back() == DravikApp::TELE_STATUS_ACTIVE; }, 10000,
        &clock));
    // The last 1 is TELE_STATUS_ACTIVE, which the wait has just seen. The 2 comes twice although a
    // single connecting text is shown, so states and texts do not pair up one to one.
    EXPECT_EQ(states, (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(activity, (std::vector<std::string>{"Connecting to Vantor", "Vantor connected"}));
    EXPECT_TRUE(boxes.empty());
    switch_telemetry("0");
    // No wait here: the idle state and the closed link are expected by the time switch_telemetry()
    // returns.
    EXPECT_EQ(states.back(), DravikApp::TELE_STATUS_IDLE);
    EXPECT_FALSE(app->telemetry_manager().connection_alive());
}

TEST_F(TelemetryWiring, ARefusedKeyShowsTheErrorState) {
    const int port = start_server();
    make_app({{"telemetryhost", "127.0.0.1:" + std::to_string(port)}});
    logger_with_key("NOT-A-KEY");
    switch_telemetry("1");
    ASSERT_TRUE(test::wait_for(
        [&] { return !states.empty() && states.back() == DravikApp::TELE_STATUS_ERROR; }, 10000,
        &clock));
    EXPECT_EQ(activity.back(), "Vantor: invalid streaming key");
}

TEST_F(TelemetryWiring, EnablingWhileTheCellularModuleIsOnWarnsAndStillEnables) {
    make_app();
    // Set straight in the app's configuration with no update call, so the warning depends on the
    // value found there when the switch changes.
    app->dvx_config().connectivityConfig.cellConfig.cellEnabled = true;
    switch_telemetry("1");
    EXPECT_EQ(boxes, std::vector<std::string>{"Telemetry error"});
    // Enabled means the switch is on, not that a link exists: no key or logger was given here.
    EXPECT_TRUE(app->telemetry_manager().telemetry_enabled());
    app->stop_workers();
    EXPECT_FALSE(app->telemetry_manager().telemetry_enabled());
}

}  // namespace
}  // namespace dravik
