// The application's cloud session on a manual clock against the local cloud
// service (in-process, real HTTP on 127.0.0.1): the stored log-in is checked,
// network failures retried every 5 s, log-in and log-out go through the key
// store.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <cstdlib>

#include "app_fixture.h"
#include "cloud/cloud_service.h"
#include "cloud/vantor_api.h"

namespace dravik {
namespace {

// A port nobody listens on right now (the OS gave it out and it was closed).
int unused_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

using test::logged;

// Drives a DravikApp against a cloud service run in this process and records what the app reports;
// announced gets true for a log-in and false for a log-out. The subscriptions write into these
// members, so the app has to go first, which the base TearDown sees to.
class CloudSession : public test::AppFixture {
  protected:
    // Starts the local service (on `port`, 0 for any) and returns its base URL.
    std::string start_service(int port = 0) {
        cloud::CloudOptions options;
        options.http_port = port;
        // Each start within a test uses the same data folder, so a restarted service still knows
        // the tokens an earlier run issued.
        options.data_dir = dir.path() + "/cloud";
        options.resource_dir = test::resource_base() + "/resource";
        service = std::make_unique<cloud::CloudService>(options);
        std::string error;
        EXPECT_TRUE(service->start(error)) << error;
        return service->base_url();
    }
    void make_app(const std::string& base) {
        // vantor_login is given no address, so log_in() depends on a registration being in place;
        // a test that skips make_app has to register first.
        register_vantor_application(ConnectionParams::development().app_id, "", base);
        make_app_with_store(
            std::make_shared<FileKeyStore>(dir.file("secrets.json"), DravikApp::app_key));
    }
    void make_app_with_store(std::shared_ptr<FileKeyStore> store) {
        keys = std::move(store);
        // make_unique builds the new app before the assignment destroys the old one, so the old
        // one's workers are stopped first. The counters and lists are not reset; a test that
        // replaces the app clears what it compares.
        if (app) app->stop_workers();
        AppOptions options{dir.path() + "/data", test::resource_base(), dir.path(), keys};
        app = std::make_unique<DravikApp>(ConnectionParams::development(), options, AppArgsResult{},
                                          clock);
        app->on_show_login.subscribe([this] { ++dialogs; });
        app->on_notice.subscribe([this](const std::string& text) { notices.push_back(text); });
        app->on_vantor.subscribe(
            [this](const std::shared_ptr<VantorAPI>& api) { announced.push_back(api != nullptr); });
    }
    // A real token from the service's password grant.
    VantorToken log_in(const std::string& user = "demo@dravik.local",
                       const std::string& password = "dravik-demo") {
        // Empty means no answer yet. A failure stores a blank token, so the wait below ends at
        // once rather than running to its 10 s limit.
        std::optional<VantorToken> token;
        VantorCallbacks c;
        c.success = [&](const VantorResult& r) { token = r.token; };
        c.failure = [&](const VantorFailure& f) {
            ADD_FAILURE() << f.message;
            token = VantorToken{};
        };
        vantor_login(clock, user, password, c);
        EXPECT_TRUE(test::wait_for([&] { return token.has_value(); }, 10000, &clock));
        return token.value_or(VantorToken{});
    }
    std::string entry(const std::string& name) {
        std::string value, error;
        EXPECT_TRUE(keys->read(name, value, error)) << error;
        return value;
    }
    // Runs the clock until the check has come back: logged in, or the given log line.
    bool settle(const std::string& line) {
        // True says only that one of the two happened. A caller that needs the log-in checks
        // vantor() as well, or passes a text no log line is expected to hold, such as "never". An
        // app already logged in ends the wait at once.
        return test::wait_for([&] { return app->vantor() != nullptr || logged(line); }, 10000,
                              &clock);
    }

    std::unique_ptr<cloud::CloudService> service;
    std::shared_ptr<FileKeyStore> keys;
    int dialogs = 0;
    std::vector<std::string> notices;
    std::vector<bool> announced;
};

TEST_F(CloudSession, WithoutAStoredTokenOnlyTheActiveCheckOpensTheDialog) {
    make_app(start_service());
    app->_vantor_check_login(false);
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(logged("DravikApp: No previously logged in user, user can authenticate later"));
    app->on_login_request();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(app->vantor(), nullptr);
    EXPECT_EQ(service->control("stats"), "OK requests 0");
}

TEST_F(CloudSession, AStoredTokenOfAnotherServiceCountsAsNone) {
    const std::string base = start_service();
    make_app(base);
    std::string error;
    // The token is genuine and only the address saved with it differs, so the address alone has to
    // disqualify it. The dialog opens without a clock step, unlike the 5 s wait after a refused
    // token.
    ASSERT_TRUE(save_vantor_token(*keys, log_in(), "http://127.0.0.1:1", error)) << error;
    app->on_login_request();
    EXPECT_EQ(dialogs, 1);
}

TEST_F(CloudSession, PostLaunchRegistersTheServiceOfTheEnvironmentAndLogsInPassively) {
    const std::string base = start_service();
    register_vantor_application(ConnectionParams::production().app_id, "", base);
    const VantorToken token = log_in();
    // The registration above served only to fetch the token. Once it is undone, the one checked
    // below must have been made by the app itself.
    unregister_vantor_application();
    keys = std::make_shared<FileKeyStore>(dir.file("secrets.json"), DravikApp::app_key);
    std::string error;
    ASSERT_TRUE(save_vantor_token(*keys, token, base, error)) << error;
    ::setenv("DRAVIK_CLOUD_URL", (base + "/").c_str(), 1);
    AppArgsResult args;
    args.values = {{"conn_type", "wifi"}, {"port", "127.0.0.1:" + std::to_string(unused_port())}};
    AppOptions options{dir.path() + "/data", test::resource_base(), dir.path(), keys};
    app = std::make_unique<DravikApp>(ConnectionParams::production(), options, args, clock);
    app->post_launch();
    ::unsetenv("DRAVIK_CLOUD_URL");
    // The variable held base with a "/" appended. The registered address has to come without it,
    // since the token was saved for base and a token of another address counts as none.
    EXPECT_EQ(registered_vantor_application().vantor_url, base);
    EXPECT_EQ(registered_vantor_application().app_id, ConnectionParams::production().app_id);
    ASSERT_TRUE(settle("DravikApp: failed to log in"));
    ASSERT_NE(app->vantor(), nullptr);
    EXPECT_EQ(app->vantor()->vantor_account->text("email"), "demo@dravik.local");
    EXPECT_TRUE(app->vantor()->vantor_user.has_value());
    EXPECT_TRUE(logged("DravikApp: Authenticated to Vantor account"));
}

TEST_F(CloudSession, ARefusedConnectionIsRetriedEveryFiveSecondsUntilTheServiceAnswers) {
    const int port = unused_port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    make_app(base);
    std::string error;
    // A token the service will know: issued by a first run of it on the same data.
    start_service(port);
    const VantorToken token = log_in();
    // Stopping frees the port, so the checks below fail to connect, which is the case that is
    // retried, rather than getting an error answer.
    service->stop();
    service.reset();
    ASSERT_TRUE(save_vantor_token(*keys, token, base, error)) << error;

    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "passive");
        log::clear_recent();
        app->_vantor_check_login(active);
        ASSERT_TRUE(settle("DravikApp: Vantor network connection error, retrying.."));
        EXPECT_TRUE(logged("DravikApp: Failed to get account: error: "));
        // Clearing the log makes a later "Failed to get account" line proof of a new attempt: with
        // a delay of 5000 ms, none may appear at 4999 and the next one follows at 5000.
        log::clear_recent();
        clock.advance(DravikApp::VANTOR_ACCOUNT_RETRY_DELAY_MS - 1);
        EXPECT_FALSE(logged("DravikApp: Failed to get account")) << "retried early";
        clock.advance(1);
        ASSERT_TRUE(settle("DravikApp: Vantor network connection error, retrying.."));
        EXPECT_EQ(dialogs, 0) << "a network failure never opens the dialog";
    }
    // The same port keeps base valid and the same data folder keeps the token known. The last
    // round left a retry pending, so the clock step alone sets it off without a new check being
    // requested.
    start_service(port);
    clock.advance(DravikApp::VANTOR_ACCOUNT_RETRY_DELAY_MS);
    ASSERT_TRUE(settle("never"));
    EXPECT_EQ(app->vantor()->vantor_account->text("username"),
              app->vantor()->vantor_user->text("username"));
    EXPECT_EQ(announced.back(), true);
}

// A refused token: the passive check gives up quietly, the active one opens
// the dialog 5 s later; neither retries.
TEST_F(CloudSession, ARefusedTokenWaitsForTheUser) {
    const std::string base = start_service();
    make_app(base);
    std::string error;
    // Saved for the right address, the token gets past the app's own address test and is turned
    // down by the service instead.
    ASSERT_TRUE(save_vantor_token(*keys, VantorToken{"not-a-token", "Bearer", 1}, base, error))
        << error;

    app->_vantor_check_login(false);
    ASSERT_TRUE(settle("DravikApp: failed to log in, user can log in later"));
    EXPECT_TRUE(logged("DravikApp: Failed to get account: failure: "));
    clock.advance(60000);
    EXPECT_EQ(dialogs, 0);

    log::clear_recent();
    app->_vantor_check_login(true);
    ASSERT_TRUE(test::wait_for(
        [&] { return logged("DravikApp: Failed to get account: failure: "); }, 10000, &clock));
    // Here the retry delay times the dialog: not yet asked for at 4999 ms, asked for at 5000.
    clock.advance(DravikApp::VANTOR_ACCOUNT_RETRY_DELAY_MS - 1);
    EXPECT_EQ(dialogs, 0);
    clock.advance(1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(service->control("stats"), "OK requests 2") << "no retry of a refused token";
}

TEST_F(CloudSession, TheDialogsHandOverIsStoredAndChecked) {
    const std::string base = start_service();
    make_app(base);
    const VantorToken token = log_in();
    app->on_login(token.token, token.token_type, std::to_string(token.created));
    // The entries are read before the wait: on_login() has written them by the time it returns,
    // ahead of the service's verdict on the token.
    EXPECT_EQ(entry("token"), token.token);
    EXPECT_EQ(entry("token_type"), token.token_type);
    EXPECT_EQ(entry("token_created"), std::to_string(token.created));
    ASSERT_TRUE(settle("never"));
    EXPECT_EQ(app->vantor()->token().token, token.token);
    EXPECT_TRUE(notices.empty());

    app->on_login_cancel();
    EXPECT_EQ(notices.back(), "You can log in later under system status");
}

TEST_F(CloudSession, AHandOverThatCannotBeStoredIsReported) {
    make_app(start_service());
    struct Case {
        std::string created, store_path, expected;
    } cases[] = {
        {"12x", dir.file("secrets.json"),
         "Error logging in creation time '12x' is not a whole number"},
        {"5", dir.path(), "Error logging in " + dir.path()},  // the store's path is a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        // Only one thing is wrong in each case: "12x" fails as a number although its store is
        // usable, while "5" is a valid time with nowhere to go.
        make_app_with_store(std::make_shared<FileKeyStore>(c.store_path, DravikApp::app_key));
        notices.clear();
        app->on_login("tok", "Bearer", c.created);
        ASSERT_EQ(notices.size(), 1u);
        // rfind from position 0 can match only at the start, so this compares a prefix and leaves
        // open what follows the folder's path.
        EXPECT_EQ(notices[0].rfind(c.expected, 0), 0u) << notices[0];
        clock.advance(10000);
        EXPECT_EQ(app->vantor(), nullptr);
    }
}

TEST_F(CloudSession, LogOutClearsTheEntriesAndOpensTheDialogASecondLater) {
    const std::string base = start_service();
    make_app(base);
    const VantorToken token = log_in();
    app->on_login(token.token, token.token_type, std::to_string(token.created));
    ASSERT_TRUE(settle("never"));

    app->on_logout_request();
    EXPECT_EQ(app->vantor(), nullptr);
    EXPECT_EQ(announced, (std::vector<bool>{true, false}));
    EXPECT_EQ(notices, std::vector<std::string>{"Log out"});
    EXPECT_EQ(entry("token"), "");
    EXPECT_EQ(entry("token_type"), "");
    EXPECT_EQ(entry("token_created"), "0");
    clock.advance(DravikApp::VANTOR_ACCOUNT_LOGOUT_DELAY_MS - 1);
    EXPECT_EQ(dialogs, 0);
    clock.advance(1);
    EXPECT_EQ(dialogs, 1);
    // A blank token entry has to read as no stored log-in, so the check ends as it does on a new
    // store.
    app->_vantor_check_login(false);
    EXPECT_TRUE(logged("DravikApp: No previously logged in user"));
}

// A log-out while a check is on its way: the late answer must not log the
// user back in.
TEST_F(CloudSession, ALateAnswerAfterLogOutIsIgnored) {
    const std::string base = start_service();
    make_app(base);
    const VantorToken token = log_in();
    std::string error;
    ASSERT_TRUE(save_vantor_token(*keys, token, base, error)) << error;
    // The delayed account answer keeps the request under way while on_logout_request() runs.
    ASSERT_EQ(service->control("slow 300 /api/v1/account"), "OK slow 300");
    app->_vantor_check_login(false);
    app->on_logout_request();
    // The API's own line shows that the answer did arrive; without waiting for it, the checks on
    // vantor() and the log would pass merely because nothing had come back yet.
    test::wait_for([&] { return logged("VantorAPI: Loaded User"); }, 10000, &clock);
    EXPECT_TRUE(logged("VantorAPI: Loaded User"));
    EXPECT_EQ(app->vantor(), nullptr);
    EXPECT_FALSE(logged("DravikApp: Authenticated to Vantor account"));
}

}  // namespace
}  // namespace dravik
