// The configuration screen against dravik-sim: tabs gated by each model's
// capabilities and built when first shown, "Write" following the modified
// state, an edit written and read back, a second logger rebuilding the tabs,
// and the configuration file's save and all-or-nothing open.
#include "ui/config/config_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/dravik_app.h"
#include "config/config_backups.h"
#include "config/config_file.h"
#include "config_screen_fixture.h"
#include "gui_test_app.h"
#include "support/forked_sim.h"
#include "support/scripted_peer.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/config/output_channel_editors.h"
#include "ui/foundation/config_section_form.h"
#include "ui/foundation/file_dialogs.h"
#include "ui/foundation/icon_button.h"
#include "ui/foundation/popup.h"
#include "ui/foundation/value_field.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;
using config_screen_test::answer;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using test::advance_gui;

// Each model shows the tabs its capabilities allow, in order; opening every
// tab after a read builds its editor and marks nothing.
class ConfigScreenModels : public ConfigScreen,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(ConfigScreenModels, TabsFollowTheModelAndOpeningThemChangesNothing) {
    // "MODEL" or "MODEL_FIRMWARE".
    const std::string param = GetParam();
    const auto cut = param.find("_v");
    std::vector<std::string> args{"--model", param.substr(0, cut)};
    if (cut != std::string::npos) {
        std::string version = param.substr(cut + 2);
        std::replace(version.begin(), version.end(), '_', '.');
        args.insert(args.end(), {"--firmware", version});
    }
    start(args);
    const DvxConfig& cfg = app->dvx_config();
    std::vector<std::string> expected{"Setup", "App Preferences"};
    for (const ConfigTab& tab : config_tabs_for(cfg.capabilities, true))
        expected.push_back(tab.title);
    EXPECT_EQ(view->tab_titles(), expected);
    EXPECT_EQ(view->tab_titles().back(), "Firmware") << "a pseudo-terminal is a wired link";
    for (std::size_t i = 2; i < expected.size(); ++i) {
        EXPECT_NE(open_tab(expected[i]), nullptr) << expected[i];
        EXPECT_FALSE(write_enabled()) << expected[i];
    }
    EXPECT_FALSE(cfg.stale());
    EXPECT_TRUE(view->changes().empty()) << view->changes()[0].path;
    // WiFi settings only with WiFi; before the flags a logger has the legacy links, without it.
    QWidget* wireless = view->tab_editor("Wireless");
    ASSERT_NE(wireless, nullptr);
    EXPECT_EQ(wireless->findChild<QCheckBox*>(QStringLiteral("wifi-active")) != nullptr,
              cfg.capabilities.has_wifi());
    if (cut != std::string::npos) EXPECT_FALSE(cfg.capabilities.has_wifi());
    view->show_tab("CAN Bus");
    test::save_picture(*view, "config_view_" + GetParam() + ".png");
}

// Models that differ in what they have (the full logger, the cloud box
// without sensors, the small logger), and a firmware from before the
// capability flags.
INSTANTIATE_TEST_SUITE_P(Models, ConfigScreenModels,
                         ::testing::Values("DVX_MK3", "VB_MK1", "DVQ_MK1", "DVX_MK2",
                                           "DVX_MK3_v2_9_0"),
                         [](const auto& info) { return info.param; });

// An edit enables and pulses "Write"; writing sends it, clears the state and
// the logger holds it when read back.
TEST_F(ConfigScreen, AnEditIsWrittenAndReadBackFromTheLogger) {
    start({});
    auto* pwm = qobject_cast<ui::AnalogPulseOutputChannelsView*>(open_tab("Pulse/Analog Out"));
    ASSERT_NE(pwm, nullptr);
    EXPECT_TRUE(view->button_bar()->isVisible());
    auto* output = static_cast<ui::AnalogPulseOutputChannelView*>(pwm->expand(0));
    ASSERT_NE(output, nullptr);
    QLineEdit* duty = output->duty_cycle();
    duty->selectAll();
    QTest::keyClicks(duty, "42");
    QTest::keyClick(duty, Qt::Key_Return);
    EXPECT_TRUE(view->write_stale());
    EXPECT_TRUE(write_enabled());
    EXPECT_TRUE(view->bar_button("Write")->pulsing());
    // "Changes" lists what the write will change on the logger.
    ASSERT_EQ(view->changes().size(), 1u);
    EXPECT_EQ(view->changes()[0].path, "pwmCfg.0.stDutyCyc");
    EXPECT_EQ(view->changes()[0].after, "42");
    view->show_changes();
    advance_gui(0);
    EXPECT_NE(dialog_texts(*view).find("Changes"), std::string::npos);
    test::save_picture(*view, "config_view_changes.png");
    answer(*view, "CLOSE");
    for (const auto& [w, h] : {std::pair{800, 480}, {1024, 576}, {1280, 800}}) {
        view->resize(w, h);
        advance_gui(0);
        test::save_picture(
            *view, "config_view_modified_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    }
    const ConfigJson sent = app->dvx_config().section_json("pwmCfg");

    QTest::mouseClick(view->bar_button("Write"), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return written == 1; })) << sim->log();
    EXPECT_FALSE(view->write_stale());
    EXPECT_FALSE(write_enabled());
    EXPECT_TRUE(view->changes().empty()) << "the logger holds what was written";

    // On "Setup" the bar slides out of view in 0.25 s.
    const int full = view->button_bar()->height();
    view->show_tab("Setup");
    advance_gui(120);
    EXPECT_TRUE(view->button_bar()->isVisible());
    EXPECT_LT(view->button_bar()->height(), full);
    advance_gui(140);
    EXPECT_FALSE(view->button_bar()->isVisible());

    app->dvx_config().pwmConfig.channels[0]->startupDutyCycle = 0;  // forget it here
    view->read();
    ASSERT_TRUE(run_until([&] { return updates == 2; }));
    EXPECT_EQ(app->dvx_config().section_json("pwmCfg"), sent);
    EXPECT_EQ(app->dvx_config().pwmConfig.channels[0]->startupDutyCycle, 42);
    EXPECT_EQ(output->duty_cycle()->text(), "42")
        << "the same logger again refreshes the built editors";
    // Each read from the logger was kept.
    const auto backups =
        list_config_backups(app->prefs().data_dir(), app->dvx_config().versionConfig.serial);
    EXPECT_EQ(backups.size(), 2u);
    EXPECT_FALSE(write_enabled());
}

// Reading while modified asks first; "no" keeps the edits.
TEST_F(ConfigScreen, ReadWhileModifiedAsksAndNoKeepsTheEdits) {
    start({});
    view->on_config_modified();
    const int before = updates;
    view->read();
    EXPECT_NE(dialog_texts(*view).find("Configuration Modified  - Continue Loading?"),
              std::string::npos);
    answer(*view, "NO");
    EXPECT_TRUE(view->write_stale());
    advance_gui(500);
    EXPECT_EQ(updates, before) << "nothing was read";
}

// A configuration of another logger rebuilds the tabs; the same one refreshes.
TEST_F(ConfigScreen, AnotherSerialRebuildsTheTabs) {
    start({});
    QWidget* built = open_tab("GPS");
    ASSERT_NE(built, nullptr);
    view->on_config_updated(app->dvx_config());
    EXPECT_EQ(view->tab_editor("GPS"), built) << "the same logger: refreshed";
    app->dvx_config().versionConfig.serial = "9999";
    view->on_config_updated(app->dvx_config());
    EXPECT_EQ(view->tab_editor("GPS"), nullptr) << "another logger: rebuilt";
    EXPECT_NE(open_tab("GPS"), nullptr);
}

// A lost link leaves the tabs and the configuration; a read then fails
// through the controller's recovery and changes nothing here.
TEST_F(ConfigScreen, ALostLinkKeepsTheConfiguration) {
    start({});
    open_tab("Analog Sensors");
    const std::string before = app->dvx_config().toJsonString();
    sim->kill();
    view->read();
    advance_gui(3000);
    EXPECT_EQ(app->dvx_config().toJsonString(), before);
    EXPECT_FALSE(write_enabled());
    test::save_picture(*view, "config_view_lost_link.png");
}

// Files without a logger: Write warns, Save appends the extension and asks
// before replacing, Open stales everything, and a bad file changes nothing.
class ConfigFiles : public ConfigScreen {
  protected:
    void SetUp() override {
        test::gui_app();
        make_app("/nonexistent/ttyACM9");
    }
};

TEST_F(ConfigFiles, WriteAndSaveBeforeALoadWarnAndSendNothing) {
    view->write();
    EXPECT_NE(dialog_texts(*view).find("Please load or read a configuration before writing"),
              std::string::npos);
    EXPECT_EQ(writes, 0);
    answer(*view, "DISMISS");
    view->save();
    EXPECT_NE(dialog_texts(*view).find("Please load or read a configuration before saving"),
              std::string::npos);
}

TEST_F(ConfigFiles, SaveAppendsTheExtensionFirstAndOpenLoadsAllOrNothing) {
    DvxConfig& cfg = app->dvx_config();
    cfg.fromJson(ConfigJson::parse(
        R"({"dvxCfg": {"ver": {"serial": "0417"}, "capabilities": {"channels": {"analog": 2, "pwm": 1}},
            "analogCfg": {"0": {"nm": "Oil", "sr": 10}},
            "wifiCfg": {"ap": {"password": "secret123"}}}})"));
    cfg.set_stale(false);
    app->prefs().set_pref("preferences", "distance_units", std::string("km"));
    const std::string race1 = dir.file("race1");
    ASSERT_EQ(view->save_file(race1), "");
    ASSERT_TRUE(fs::exists(race1 + ".dvx"));
    EXPECT_FALSE(fs::exists(race1));
    EXPECT_EQ(fs::status(race1 + ".dvx").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "it holds passwords";
    const std::string text = test::read_text(race1 + ".dvx");
    EXPECT_EQ(text, dvx_file_text(cfg, ConfigJson::parse(app->prefs().export_prefs().dump())));
    EXPECT_NE(text.find("\n  \"app_prefs\": {"), std::string::npos) << "sorted, indent 2";

    // The dialog: "race1" asks before replacing race1.dvx.
    view->save();
    auto* name = view->findChild<ui::TextValueField*>("filename");
    ASSERT_NE(name, nullptr);
    name->setText("race1");
    for (auto* popup : view->findChildren<ui::Popup*>())
        if (popup->button("SELECT")) QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    advance_gui(600);
    EXPECT_NE(dialog_texts(*view).find("File Exists - overwrite?"), std::string::npos);
    answer(*view, "NO");

    // Bad files: the configuration and the preferences stay byte-equal.
    const std::string cfg_before = cfg.toJsonString();
    const std::string prefs_before = app->prefs().to_json();
    struct Bad {
        const char* name;
        std::string text;
        const char* error;
    };
    const Bad bad[] = {
        {"notjson.dvx", "{\"dvxCfg\": ", "not valid JSON"},
        {"nocfg.dvx", R"({"app_prefs": {"general_prefs": {}}})", "no dvxCfg"},
        {"listcfg.dvx", R"({"dvxCfg": [1]})", "not an object"},
        {"range.dvx",
         R"({"dvxCfg": {"analogCfg": {"0": {"sr": 7}}}, "app_prefs": {"general_prefs": {"preferences": {"distance_units": "miles"}}}})",
         "dvxCfg.analogCfg.0.sr"},
    };
    for (const Bad& b : bad) {
        std::ofstream(dir.file(b.name)) << b.text;
        const std::string error = view->load_file(dir.file(b.name));
        EXPECT_NE(error.find(b.error), std::string::npos) << b.name << ": " << error;
        EXPECT_EQ(cfg.toJsonString(), cfg_before) << b.name;
        EXPECT_EQ(app->prefs().to_json(), prefs_before) << b.name;
        EXPECT_FALSE(view->write_stale());
    }
    // Through the dialog, as the user sees it.
    view->open();
    auto* browser = view->findChild<ui::FileBrowser*>();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->select_name("range.dvx"));
    for (auto* popup : view->findChildren<ui::Popup*>())
        if (popup->button("SELECT")) QTest::mouseClick(popup->button("SELECT"), Qt::LeftButton);
    advance_gui(0);
    EXPECT_NE(dialog_texts(*view).find("Failed to Load Configuration:\n\ndvxCfg.analogCfg.0.sr"),
              std::string::npos)
        << dialog_texts(*view);
    test::save_picture(*view, "config_view_bad_file.png");
    answer(*view, "DISMISS");
    EXPECT_EQ(cfg.toJsonString(), cfg_before);

    // A sound file: everything stale, "Write" on, its preferences imported.
    app->prefs().set_pref("preferences", "distance_units", std::string("miles"));
    ASSERT_EQ(view->load_file(race1 + ".dvx"), "");
    EXPECT_TRUE(view->write_stale());
    EXPECT_TRUE(write_enabled());
    EXPECT_TRUE(cfg.gpsConfig.stale && cfg.wifi_config.stale &&
                cfg.analogConfig.channels[1]->stale);
    EXPECT_EQ(app->prefs().get_pref("preferences", "distance_units", std::string()), "km");
    EXPECT_EQ(cfg.analogConfig.channels[0]->name, "Oil");
    EXPECT_TRUE(view->loaded()) << "the tabs are built again";
}

// `dravik --view "config:TAB"` pictures the tab's editor once the
// configuration is read; a tab the logger lacks exits 3.
TEST(DravikProgramConfigTab, PicturesTheTabOrSaysItIsMissing) {
    test::ensure_qt_app();
    test::TempDir dir;
    const std::string port = test::ScriptedPeer::unique_address();
    test::SimProcess sim({"--tcp", port, "--no-beacon", "--model", "VB_MK1"});
    ASSERT_TRUE(sim.ready());
    const std::map<std::string, std::string> env = {
        {"XDG_DATA_HOME", dir.path()}, {"HOME", dir.path()}, {"QT_QPA_PLATFORM", "offscreen"}};
    const std::string picture = test::picture_path("dravik_view_config_can_bus.png");
    fs::remove(picture);
    const auto shown =
        test::run_program("dravik",
                          {"--conn_type", "wifi", "--port", port, "--view", "config:CAN Bus",
                           "--grab", picture, "--grab-after", "0.5"},
                          env, 60000);
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(fs::exists(picture));

    const auto missing = test::run_program(
        "dravik", {"--conn_type", "wifi", "--port", port, "--view", "config:Analog Sensors"}, env,
        60000);
    EXPECT_EQ(missing.exit_code, 3) << missing.err;
    EXPECT_NE(missing.err.find("dravik: error: no tab \"Analog Sensors\" for this logger"),
              std::string::npos)
        << missing.err;
}

}  // namespace
}  // namespace dravik
