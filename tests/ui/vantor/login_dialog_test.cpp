// The log-in dialog against the local cloud service (dravik-cloud, a real
// process on 127.0.0.1): the two failure texts, the field checks, the close
// 0.5 s after success, and no secret in the preferences or the log.
#include "ui/vantor/login_dialog.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "app/connection_params.h"
#include "app/dravik_app.h"
#include "cloud/key_store.h"
#include "cloud/vantor_api.h"
#include "cloud/vantor_application.h"
#include "cloud_screen_helpers.h"
#include "gui_test_app.h"
#include "support/cloud_process.h"
#include "support/test_support.h"
#include "track_test_data.h"
#include "ui/shell/main_window.h"
#include "ui/vantor/login_screen.h"

namespace dravik {
namespace {

const std::string kDemoUser = "demo@dravik.local";
const std::string kDemoPassword = "dravik-demo";

// One cloud process serves all the tests here, while the registered application is set anew for
// each, as some tests point it elsewhere. The dialog's callbacks land in tokens and cancels.
class LoginDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::gui_app();
        cloud_dir_ = std::make_unique<test::TempDir>();
        cloud_ = std::make_unique<test::CloudProcess>(cloud_dir_->path());
    }
    static void TearDownTestSuite() {
        // The process goes before its directory, so it is not left running without its files.
        cloud_.reset();
        cloud_dir_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(cloud_->running());
        // Registered again before each test, so an address changed by the last one does not carry
        // over.
        register_vantor_application(ConnectionParams::development().app_id, "", cloud_->base());
        window.resize(1024, 576);
        window.show();
    }
    void TearDown() override { unregister_vantor_application(); }

    // Tests keep the result in a QPointer, which turns null when the dialog is deleted after
    // closing. A plain pointer would dangle.
    ui::LoginDialog* open() {
        return ui::show_login_dialog(
            &window,
            [this](const std::string& token, const std::string&, const std::string& created) {
                tokens.push_back(token);
                created_at = created;
            },
            [this] { ++cancels; });
    }
    static void type(QLineEdit* field, const std::string& text) {
        field->clear();
        // Real key events, so the field's own limits apply, as the length check in the
        // empty-fields test needs.
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    static void focus_out(QLineEdit* field) {
        // Sent straight to the field, so the check does not depend on the test window having the
        // focus.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(field, &out);
    }
    // Runs the GUI clock until the status line says something.
    static bool answered(ui::LoginDialog* d) {
        // Returns false after 10 seconds. It can be used again for a second try because a new
        // login clears the status first. A success leaves the status empty, so wait for the token
        // there.
        return test::wait_for([d] { return !d->status()->text().isEmpty(); }, 10000,
                              &test::gui_clock());
    }

    static std::unique_ptr<test::TempDir> cloud_dir_;
    static std::unique_ptr<test::CloudProcess> cloud_;
    QWidget window;
    std::vector<std::string> tokens;
    std::string created_at;
    int cancels = 0;
};
std::unique_ptr<test::TempDir> LoginDialogTest::cloud_dir_;
std::unique_ptr<test::CloudProcess> LoginDialogTest::cloud_;

// One dialog goes through a refusal, a lost connection and a success. "failure" means that the
// service answered no, "error" that no answer came.
TEST_F(LoginDialogTest, WrongPasswordAndDownedCloudGiveTheTwoFailureTexts) {
    test::WarningLog warnings;
    QPointer<ui::LoginDialog> d = open();
    EXPECT_TRUE(d->title_label()->isHidden());
    for (const char* label : {"REGISTER", "LOGIN", "CANCEL"})
        EXPECT_TRUE(d->button(label)) << label;
    type(d->username(), kDemoUser);
    type(d->password(), "not-the-password");
    QTest::mouseClick(d->button("LOGIN"), Qt::LeftButton);
    ASSERT_TRUE(answered(d));
    EXPECT_EQ(d->status()->text(), "Login Failed failure");
    EXPECT_EQ(warnings.count("LoginScreen: Login failed failure"), 1);
    // The failure is logged once, without the password that was typed.
    EXPECT_EQ(warnings.count("not-the-password"), 0);
    EXPECT_TRUE(tokens.empty());
    test::save_picture(window, "login_wrong_password.png");

    // Nobody listens at the address: no answer came.
    register_vantor_application(ConnectionParams::development().app_id, "",
                                "http://127.0.0.1:" + std::to_string(test::unused_port()));
    QTest::keyClick(d->password(), Qt::Key_Return);  // Enter in the password field logs in
    EXPECT_TRUE(d->status()->text().isEmpty());      // cleared while the call runs
    ASSERT_TRUE(answered(d));
    EXPECT_EQ(d->status()->text(), "Login Failed error");
    test::save_picture(window, "login_cloud_down.png");

    // The service is back: the dialog stayed open and a retry works at once.
    register_vantor_application(ConnectionParams::development().app_id, "", cloud_->base());
    // The open dialog uses whatever application is registered when LOGIN is pressed, so
    // registering the address again was enough. The user name is still in its field.
    type(d->password(), kDemoPassword);
    QTest::mouseClick(d->button("LOGIN"), Qt::LeftButton);
    ASSERT_TRUE(test::wait_for([&] { return !tokens.empty(); }, 10000, &test::gui_clock()));
    EXPECT_TRUE(d->status()->text().isEmpty());
    test::advance_gui(ui::ANSWER_DELAY_MS);
    // The token arrives first and the dialog goes after the delay, which the QPointer shows by
    // turning null.
    EXPECT_FALSE(d);
}

TEST_F(LoginDialogTest, EmptyFieldsShowTheirErrorsAndStillSend) {
    QPointer<ui::LoginDialog> d = open();
    // The errors come when the focus leaves a field, so a dialog just opened has none.
    focus_out(d->username());
    focus_out(d->password());
    EXPECT_EQ(d->username_error()->text(), "Email is required");
    EXPECT_EQ(d->password_error()->text(), "Password is required");
    test::save_picture(window, "login_fields_required.png");
    type(d->username(), "x");
    EXPECT_EQ(d->username_error()->text(), "Email is required");  // until the focus leaves
    focus_out(d->username());
    EXPECT_TRUE(d->username_error()->text().isEmpty());

    type(d->username(), "");
    // Field errors do not hold the login back: the request goes out with both fields empty and the
    // service refuses it.
    QTest::mouseClick(d->button("LOGIN"), Qt::LeftButton);
    ASSERT_TRUE(answered(d));
    EXPECT_EQ(d->status()->text(), "Login Failed failure");

    type(d->username(), std::string(150, 'a'));
    // The field stops at 100 characters, so the last 50 of the 150 typed are dropped.
    EXPECT_EQ(d->username()->text().size(), 100);
    d->dismiss();
}

TEST_F(LoginDialogTest, CancelClosesAfterHalfASecondAndRegisterOpensOnlyWebAddresses) {
    QPointer<ui::LoginDialog> d = open();
    std::vector<std::string> opened;
    // Takes the place of opening a browser and notes the address. Returning true reports that it
    // was opened.
    d->open_url = [&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    };
    QTest::mouseClick(d->button("REGISTER"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], cloud_->base() + "/users/sign_up");
    d->dismiss();
    test::advance_gui(0);

    // A registered address that is not a web one. REGISTER must then open nothing, so the count
    // stays at 1 from the first dialog.
    register_vantor_application(ConnectionParams::development().app_id, "", "file:///etc");
    d = open();
    d->open_url = [&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    };
    QTest::mouseClick(d->button("REGISTER"), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);

    type(d->password(), "typed");
    QTest::mouseClick(d->button("CANCEL"), Qt::LeftButton);
    // Stops 1 ms short of the delay to show that neither the callback nor the closing comes early;
    // the next millisecond brings both.
    test::advance_gui(ui::ANSWER_DELAY_MS - 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(cancels, 0);
    test::advance_gui(1);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(d);
}

// The card width does not simply grow with the window: one 500 wide gets 475, while one 600 wide
// gets 448. The height must fit in each case.
TEST_F(LoginDialogTest, SizeFollowsTheWindow) {
    struct Case {
        QSize window;
        int card_width;
    } cases[] = {{{1024, 576}, 648},
                 {{800, 480}, 648},
                 {{1280, 800}, 648},
                 {{600, 900}, 448},
                 {{500, 400}, 475}};
    for (const auto& c : cases) {
        // Resized before the dialog opens, so each row checks the size that a new dialog takes.
        window.resize(c.window);
        QPointer<ui::LoginDialog> d = open();
        EXPECT_EQ(d->card()->width(), c.card_width) << c.window.width();
        EXPECT_LE(d->card()->height(), c.window.height());
        test::save_picture(window, "login_" + std::to_string(c.window.width()) + "x" +
                                       std::to_string(c.window.height()) + ".png");
        d->dismiss();
        test::advance_gui(0);
    }
}

// The whole application: the "login" screen logs the demo user in; the token
// goes to the key store and nowhere else.
TEST_F(LoginDialogTest, LoginScreenSignsInAndKeepsNoSecretOutsideTheKeyStore) {
    test::TempDir dir;
    // The lowest level, so that the search through the log below covers as much as the application
    // can write. Lines from earlier tests are cleared next.
    log::set_level(log::Level::trace);
    log::clear_recent();
    ::setenv("DRAVIK_CLOUD_URL", cloud_->base().c_str(), 1);
    {
        // The inner block destroys the window and the application before the environment variable
        // is removed. The secrets file lies beside the data directory, not in it.
        AppOptions options{
            dir.path() + "/data", test::resource_base(), dir.path(),
            std::make_shared<FileKeyStore>(dir.file("secrets.json"), DravikApp::app_key)};
        DravikApp app(ConnectionParams::development(), options, AppArgsResult{}, test::gui_clock());
        MainWindow main(app);
        main.show();
        app.switchMainView("login");
        // A view switch takes effect after a delay, so the login screen is not there until the
        // clock has passed it.
        test::advance_gui(DravikApp::VIEW_SWITCH_DELAY_MS);
        auto* screen = dynamic_cast<ui::LoginScreen*>(main.view_widget("login"));
        ASSERT_TRUE(screen);
        QPointer<ui::LoginDialog> d = screen->dialog();
        ASSERT_TRUE(d);
        test::save_picture(main, "login_screen.png");
        type(d->username(), kDemoUser);
        type(d->password(), kDemoPassword);
        QTest::mouseClick(d->button("LOGIN"), Qt::LeftButton);
        ASSERT_TRUE(
            test::wait_for([&] { return app.vantor() != nullptr; }, 10000, &test::gui_clock()));
        // At this moment the dialog may be gone or still waiting to close. If it is there, the
        // password must already be cleared.
        EXPECT_TRUE(d.isNull() || d->password()->text().isEmpty());
        test::advance_gui(ui::ANSWER_DELAY_MS);
        EXPECT_FALSE(d);
        // A second delay follows the first: the dialog closes, then the switch to the home view
        // takes its own time.
        test::advance_gui(DravikApp::VIEW_SWITCH_DELAY_MS);
        EXPECT_EQ(app.current_view(), "home");
        const std::string token = app.vantor()->token().token;
        // An empty token would be found in any text, so the searches below need a real one.
        ASSERT_FALSE(token.empty());
        // Written out first, so that the search reads the preferences as they stand after the
        // login.
        app.prefs().save();
        // The workers are stopped before the files and the log are read, so none of them is still
        // adding to either.
        app.stop_workers();
        // The token must be found here. This also shows that the searches which expect nothing are
        // looking for the right text.
        EXPECT_NE(test::read_text(dir.file("secrets.json")).find(token), std::string::npos);
        EXPECT_EQ(test::read_text(dir.path() + "/data/prefs.json").find(token), std::string::npos);
        for (const auto& line : log::recent_lines()) {
            EXPECT_EQ(line.find(token), std::string::npos) << line;
            EXPECT_EQ(line.find(kDemoPassword), std::string::npos) << line;
        }
    }
    ::unsetenv("DRAVIK_CLOUD_URL");
    // The level is global to the process, so trace must not stay on for the tests that follow.
    log::set_level(log::Level::error);
}

}  // namespace
}  // namespace dravik
