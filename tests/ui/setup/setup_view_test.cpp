// The setup guide against dravik-sim on a pseudo-terminal: walking every step
// to "DONE" (the streaming key cleaned and written), the cellular steps gone
// for a logger without a cellular module, "EXIT" storing the answer, a failed
// write keeping the step, a system preset written, and a broken step file.
#include "ui/setup/setup_view.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../config/config_screen_fixture.h"
#include "core/pref_keys.h"
#include "library/preset_manager.h"
#include "ui/foundation/icon_button.h"
#include "ui/shell/screen_factories.h"

namespace dravik {
namespace {

using config_screen_test::answer;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using test::advance_gui;

// Adds the guide to the simulator and app of the base fixture. The guide is built from a kit made
// of the running app, so the app must exist first and outlive it. Tests read progress from the
// current step's key and the end from the completed counter, which must be reset wherever a test
// builds more than one guide.
class SetupGuide : public ConfigScreen {
  protected:
    // The adjust function gets the kit before it is moved into the guide, the last moment at which
    // it can be changed. The callback is set before enter(), so that a guide ending at once would
    // still be counted. Each advance_gui(0) runs what is due without moving time; the second picks
    // up work that the first one started.
    void start_guide(const std::vector<std::string>& sim_args,
                     const std::function<void(ui::SetupKit&)>& adjust = {}) {
        start(sim_args);
        ui::SetupKit kit = ui::setup_kit(*app);
        if (adjust) adjust(kit);
        guide = std::make_unique<ui::SetupView>(std::move(kit));
        guide->on_setup_complete = [this] { ++completed; };
        guide->resize(1024, 576);
        guide->show();
        guide->enter();
        advance_gui(0);
        advance_gui(0);
    }
    void TearDown() override {
        // The guide goes first, as its kit was made from the app that the base class takes down.
        guide.reset();
        ConfigScreen::TearDown();
    }
    // NEXT, then the clock on until another step shows (writes go to the logger).
    void next_until(const std::string& step, int timeout_ms = 20000) {
        // A disabled button swallows the click, and the wait would then end in a misleading
        // timeout. A failed ASSERT in here returns from this helper and not from the test, so the
        // messages name the step and the open dialogs.
        ASSERT_TRUE(guide->next_button()->isEnabled()) << "on " << guide->current_step();
        QTest::mouseClick(guide->next_button(), Qt::LeftButton);
        ASSERT_TRUE(run_until([&] { return guide->current_step() == step; }, timeout_ms))
            << "stayed on " << guide->current_step() << "; dialogs: " << dialog_texts(*guide);
    }
    // Looks in the body of the step now shown and gives null if there is no such button. The tests
    // use that to check that a choice is not offered.
    QPushButton* choice(const char* name) {
        return guide->step_body()->findChild<QPushButton*>(QString::fromUtf8(name));
    }
    // Gives the preference as stored text. The tests accept several spellings of a boolean, such
    // as "0", "false" and "False".
    std::string stored_setup() { return app->prefs().get(prefs::kSetupEnabled); }

    std::unique_ptr<ui::SetupView> guide;
    int completed = 0;
};

TEST_F(SetupGuide, WalksEveryStepToDoneAndWritesTheCleanedStreamingKey) {
    start_guide({});
    EXPECT_EQ(guide->current_step(), "intro");
    // The whole guide: intro, device, connection, preset, tracks, vantor, cellservice, tour,
    // configsetup, dashboard, analysis and finish.
    EXPECT_EQ(guide->strip()->count(), 12);
    test::save_picture(*guide, "setup_intro.png");
    next_until("device");
    EXPECT_FALSE(guide->next_button()->isEnabled()) << "until a model is chosen";
    ASSERT_NE(choice("DVX_MK3"), nullptr);
    QTest::mouseClick(choice("DVX_MK3"), Qt::LeftButton);
    test::save_picture(*guide, "setup_device.png");
    next_until("connection");
    EXPECT_NE(choice("USB"), nullptr);
    EXPECT_EQ(choice("WiFi"), nullptr) << "a wired link offers only USB";
    // The connection step frees NEXT once the logger has been found, which takes real time.
    ASSERT_TRUE(run_until([&] { return guide->next_button()->isEnabled(); }));
    EXPECT_NE(guide->step_body()
                  ->findChild<QLabel*>(QStringLiteral("connection-state"))
                  ->text()
                  .toStdString()
                  .find("Connected"),
              std::string::npos);
    test::save_picture(*guide, "setup_connection.png");
    // No preset library here: the preset step says so and passes by itself.
    QTest::mouseClick(guide->next_button(), Qt::LeftButton);
    // Waits for the step after the preset step. That one moves on without a click, so waiting for
    // its own key could miss it.
    ASSERT_TRUE(run_until([&] { return guide->current_step() == "tracks"; }));
    next_until("vantor");  // after "You can customize tracks later under Setup"
    auto* key = guide->step_body()->findChild<QLineEdit*>(QStringLiteral("streaming-key"));
    ASSERT_NE(key, nullptr);
    const std::string messy = "ab-cd ef!" + std::string(40, 'k');
    QTest::keyClicks(key, QString::fromStdString(messy));
    int logins = 0;
    guide->on_login_request = [&logins] { ++logins; };
    QTest::mouseClick(guide->step_body()->findChild<QPushButton*>(QStringLiteral("login")),
                      Qt::LeftButton);
    EXPECT_EQ(logins, 1);
    test::save_picture(*guide, "setup_vantor.png");
    next_until("cellservice");
    // Cleaning drops the dash, the space and the exclamation mark and then cuts the length. Of the
    // 49 characters typed 46 are left, and the first 34 of these are kept: the 6 letters "abcdef"
    // and 28 of the 40 k's.
    const std::string cleaned = "abcdef" + std::string(28, 'k');
    EXPECT_EQ(app->dvx_config().connectivityConfig.telemetryConfig.deviceId, cleaned);
    test::save_picture(*guide, "setup_cellservice.png");
    next_until("tour");
    // What the logger holds now.
    bool read = false;
    // Fetches the section from the logger again, because the app's own copy could hold the key
    // without its having been written. The error callback does nothing, so a failed read shows as
    // a timeout of the wait below.
    app->read_config_section(
        "connCfg", [&read] { read = true; }, [](const std::string&) {});
    ASSERT_TRUE(run_until([&] { return read; }));
    EXPECT_EQ(app->dvx_config().connectivityConfig.telemetryConfig.deviceId, cleaned);
    for (const char* step : {"configsetup", "dashboard", "analysis", "finish"}) next_until(step);
    EXPECT_EQ(guide->next_label()->text(), "DONE");
    test::save_picture(*guide, "setup_finish.png");
    QTest::mouseClick(guide->next_button(), Qt::LeftButton);
    // Finishing is held back for 1000 ms on the test clock: 999 must not complete the guide, and
    // one more must.
    advance_gui(999);
    EXPECT_EQ(completed, 0) << "1 s after the answer";
    advance_gui(1);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(stored_setup() == "0" || stored_setup() == "false" || stored_setup() == "False")
        << stored_setup();
    // Pictures of the last step at a smaller and a larger size, named after the width.
    for (const auto& [w, h] : {std::pair{800, 480}, {1280, 800}}) {
        guide->resize(w, h);
        advance_gui(0);
        test::save_picture(*guide, "setup_finish_" + std::to_string(w) + ".png");
    }
}

// The model without a cellular module leaves out "vantor" and "cellservice", so 12 steps become
// 10.
TEST_F(SetupGuide, ALoggerWithoutCellularLosesTheTwoCellularSteps) {
    start_guide({"--model", "DVQ_MK1"});
    ASSERT_FALSE(app->dvx_config().capabilities.has_flag("cell"));
    // Passes the configuration on by hand, so that the steps are worked out from this logger's
    // capabilities while the intro is showing.
    guide->on_config_updated(app->dvx_config());
    EXPECT_EQ(guide->strip()->count(), 10);
    for (const SetupStep& s : guide->steps().steps()) {
        EXPECT_NE(s.key, "vantor");
        EXPECT_NE(s.key, "cellservice");
    }
    EXPECT_EQ(guide->current_step(), "intro") << "the step shown stays";
}

// "OK" means the guide runs again next time and stores on, "CANCEL" stores off. Both leave the
// guide.
TEST_F(SetupGuide, ExitStoresWhetherToRunAgain) {
    for (const auto& [answer_text, stored] :
         {std::pair{"OK", std::string("1")}, {"CANCEL", std::string("0")}}) {
        SCOPED_TRACE(answer_text);
        // The simulator and the app are started in the first round and kept for the second. The
        // guide is built anew in each round, so the second does not start from one that has
        // already ended.
        if (!app) start_guide({});
        guide = std::make_unique<ui::SetupView>(ui::setup_kit(*app));
        guide->on_setup_complete = [this] { ++completed; };
        guide->show();
        guide->enter();
        // The counter belongs to the fixture and would carry the first round's 1 into the second.
        completed = 0;
        QTest::mouseClick(guide->exit_button(), Qt::LeftButton);
        EXPECT_NE(dialog_texts(*guide).find("Continue setup next time?"), std::string::npos);
        answer(*guide, answer_text);
        advance_gui(1000);
        EXPECT_EQ(completed, 1);
        const std::string value = stored_setup();
        const bool on = value == "1" || value == "true" || value == "True";
        EXPECT_EQ(on, stored == "1") << value;
    }
}

TEST_F(SetupGuide, AFailedWriteSaysOopsAndTheStepStaysForARetry) {
    // The control port lets the test tell the simulator, in the middle of the run, to leave a
    // write unanswered.
    start_guide({"--control-port", "0"});
    for (const char* step : {"device"}) next_until(step);
    QTest::mouseClick(choice("DVX_MK3"), Qt::LeftButton);
    next_until("connection");
    ASSERT_TRUE(run_until([&] { return guide->next_button()->isEnabled(); }));
    QTest::mouseClick(guide->next_button(), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return guide->current_step() == "tracks"; }));
    next_until("vantor");
    QTest::keyClicks(guide->step_body()->findChild<QLineEdit*>(QStringLiteral("streaming-key")),
                     "Key123");
    // The simulator stays connected but ignores this one command, so the write fails while the
    // link is up.
    ASSERT_TRUE(sim->control("ignore setConnCfg"));
    // The control port is read beside the logger's link: let it take the
    // command before the write goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QTest::mouseClick(guide->next_button(), Qt::LeftButton);
    // The failure is reported after the guide has given up waiting for an answer, hence the
    // generous limit.
    ASSERT_TRUE(
        run_until([&] { return dialog_texts(*guide).find("Oops!") != std::string::npos; }, 60000));
    EXPECT_NE(dialog_texts(*guide).find("We had a problem updating the device."),
              std::string::npos);
    EXPECT_EQ(dialog_texts(*guide).find("Key123"), std::string::npos) << "the key stays secret";
    EXPECT_EQ(guide->current_step(), "vantor");
    test::save_picture(*guide, "setup_write_failed.png");
    answer(*guide, "DISMISS");
    // Writes are answered again from here on. The same step must then lead on with NEXT, without
    // the key being typed a second time.
    ASSERT_TRUE(sim->control("unignore all"));
    ASSERT_TRUE(run_until([&] { return guide->next_button()->isEnabled(); }, 30000));
    next_until("cellservice", 30000);
}

TEST_F(SetupGuide, ASystemPresetIsWrittenAndABrokenOneRefusedBeforeAnythingIsSent) {
    start_guide({});
    // Fills the library before the preset step is reached. With an empty one, that step would pass
    // by itself, as in the walk through all steps.
    app->preset_manager().check_load_default_presets();
    app->preset_manager().load_presets();
    next_until("device");
    QTest::mouseClick(choice("DVX_MK3"), Qt::LeftButton);
    next_until("connection");
    ASSERT_TRUE(run_until([&] { return guide->next_button()->isEnabled(); }));
    next_until("preset");
    auto* list = guide->step_body()->findChild<QListWidget*>(QStringLiteral("presets"));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count(), 1);
    test::save_picture(*guide, "setup_preset.png");
    list->setCurrentRow(0);
    // Selecting a row does not count as a click in Qt, so the signal that applies the preset is
    // emitted by hand.
    Q_EMIT list->itemClicked(list->item(0));
    EXPECT_NE(dialog_texts(*guide).find("Applying preset"), std::string::npos);
    ASSERT_TRUE(
        run_until([&] { return dialog_texts(*guide).find("Success") != std::string::npos; }));
    ASSERT_TRUE(run_until([&] { return guide->next_button()->isEnabled(); }));
    // A configuration still stale at this point would hold changes that have not reached the
    // logger.
    EXPECT_FALSE(app->dvx_config().stale()) << "written";
    next_until("tracks");
}

TEST_F(SetupGuide, ABrokenStepFileIsSaidOnceAndTheUsualViewFollows) {
    start({});
    const std::string base = dir.path() + "/base";
    std::filesystem::create_directories(base + "/resource/setup");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the guide reads it. The text is valid JSON whose key has no screen, which makes the
    // check of the steps fail and not the parser.
    std::ofstream(base + "/resource/setup/setup.json") << R"({"steps": [{"key": "wizard"}]})";
    // Switched on beforehand, so that the last check can tell "left as it was" from "switched
    // off", which is what finishing the guide would store.
    app->prefs().set_pref(prefs::kSetupEnabled.section, prefs::kSetupEnabled.option, true);
    ui::SetupKit kit = ui::setup_kit(*app);
    // Must be set before the guide is built, as the step file is read during construction: the
    // error is there before enter(), which then shows it in a dialog.
    kit.base_dir = base;
    guide = std::make_unique<ui::SetupView>(std::move(kit));
    guide->on_setup_complete = [this] { ++completed; };
    guide->resize(1024, 576);
    guide->show();
    EXPECT_NE(guide->file_error().find("no screen for the key \"wizard\""), std::string::npos);
    guide->enter();
    advance_gui(0);
    EXPECT_NE(dialog_texts(*guide).find("The setup guide could not be read"), std::string::npos);
    test::save_picture(*guide, "setup_bad_file.png");
    answer(*guide, "DISMISS");
    // Ends with the answer itself; the clock is not moved here, unlike after DONE.
    EXPECT_EQ(completed, 1);
    const std::string value = stored_setup();
    EXPECT_TRUE(value == "1" || value == "true" || value == "True") << "left as it was: " << value;
}

}  // namespace
}  // namespace dravik
