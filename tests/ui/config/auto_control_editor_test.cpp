// The Automatic Control tab against dravik-sim: one trigger shared by the
// SD-logging and camera controls, each control's own switch, written and
// read back; filling marks nothing.
#include "ui/config/auto_control_editor.h"

#include <QCheckBox>
#include <QLineEdit>

#include "config_screen_fixture.h"

namespace dravik {
namespace {

using config_screen_test::ConfigScreen;
using config_screen_test::pick;

// Drives the Automatic Control tab through its widgets, checks the SD logging and camera sections
// behind it, then writes both to the simulated logger and reads them back. A threshold or stop
// time typed once must land in both sections. The steps build on one another: the values entered
// first are the ones compared after the round trip.
class AutoControlTab : public ConfigScreen {};

TEST_F(AutoControlTab, OneTriggerMovesBothControlsAndEachSwitchItsOwn) {
    start({});
    DvxConfig& cfg = app->dvx_config();
    ASSERT_TRUE(cfg.capabilities.has_sd_logging() && cfg.capabilities.has_camera_control());
    QWidget* editor = open_tab("Automatic Control");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(write_enabled()) << "filling marks nothing";
    EXPECT_FALSE(cfg.stale());

    auto* threshold = editor->findChild<QLineEdit*>(QStringLiteral("start-threshold"));
    ASSERT_NE(threshold, nullptr);
    // Selecting the old text first makes the typed digits replace it instead of joining it.
    threshold->selectAll();
    QTest::keyClicks(threshold, "30");
    EXPECT_EQ(cfg.sd_logging_control_config.start_threshold, 30);
    EXPECT_EQ(cfg.camera_control_config.start_threshold, 30);
    EXPECT_TRUE(cfg.sd_logging_control_config.stale && cfg.camera_control_config.stale);
    auto* seconds = editor->findChild<QLineEdit*>(QStringLiteral("stop-seconds"));
    seconds->selectAll();
    QTest::keyClicks(seconds, "x");  // not a number: ignored
    // The stop time came from the logger, so the two sections are compared with each other and not
    // with a fixed number.
    EXPECT_EQ(cfg.camera_control_config.stop_time, cfg.sd_logging_control_config.stop_time);
    seconds->selectAll();
    QTest::keyClicks(seconds, "12");
    EXPECT_EQ(cfg.camera_control_config.stop_time, 12);
    pick(editor, "start-comparison", QStringLiteral("Less Than"));
    EXPECT_FALSE(cfg.sd_logging_control_config.start_greater_than);

    editor->findChild<QCheckBox*>(QStringLiteral("camera-enabled"))->click();
    pick(editor, "camera-type", QStringLiteral("GoPro Hero 4/5"));
    EXPECT_EQ(cfg.camera_control_config.make_model, 1);
    EXPECT_TRUE(write_enabled());
    test::save_picture(*view, "config_auto_control.png");

    // Taken before the write, so the comparison after the read is against what was sent.
    const ConfigJson sd = cfg.section_json("sdLogCtrlCfg"), cam = cfg.section_json("camCtrlCfg");
    const int w = written, u = updates;
    view->write();
    // The read waits for this, or it could fetch the values from before the write.
    ASSERT_TRUE(run_until([&] { return written > w; })) << sim->log();
    view->read();
    ASSERT_TRUE(run_until([&] { return updates > u; }));
    EXPECT_EQ(cfg.section_json("sdLogCtrlCfg"), sd);
    EXPECT_EQ(cfg.section_json("camCtrlCfg"), cam);
    EXPECT_EQ(cfg.camera_control_config.start_threshold, 30);
    EXPECT_FALSE(write_enabled());
}

}  // namespace
}  // namespace dravik
