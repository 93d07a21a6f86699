// The sensor, output and IMU editors of the configuration screen against
// dravik-sim: an edit in each is written and read back, opening their items
// marks nothing, the pickers' rules, the analog map's validation, the IMU
// calibration, and the live value beside a streamed channel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "config_screen_fixture.h"
#include "ui/config/analog_channel_editor.h"
#include "ui/config/channel_pickers.h"
#include "ui/config/imu_editor.h"
#include "ui/config/output_channel_editors.h"
#include "ui/config/scaling_map_grid.h"
#include "ui/config/scaling_plot.h"
#include "ui/foundation/centered_bubble.h"
#include "ui/foundation/help_info.h"
#include "ui/foundation/spin_value_field.h"
#include "ui/foundation/theme.h"
#include "ui/foundation/value_field.h"

namespace dravik {
namespace {

using config_screen_test::answer;
using config_screen_test::close_help_bubbles;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using test::advance_gui;

const char* const CHANNEL_TABS[] = {"Analog Sensors", "Pulse/RPM Sensors", "Digital In/Out",
                                    "Pulse/Analog Out"};

// A user's pick in a drop-down.
void pick(QComboBox* box, int index) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, box->count());
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

void type_into(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

std::string warnings_shown(QWidget& root) {
    std::string out;
    for (auto* w : root.window()->findChildren<ui::WarnLabel*>())
        if (w->isVisible()) out += w->text().toStdString() + "|";
    return out;
}

class ChannelEditors : public ConfigScreen {
  protected:
    template <typename View>
    View* channel_editor(const std::string& tab, int index = 0) {
        auto* list = qobject_cast<ui::BaseMultiChannelConfigView*>(open_tab(tab));
        EXPECT_NE(list, nullptr) << tab;
        return list ? dynamic_cast<View*>(list->expand(index)) : nullptr;
    }
    ui::ImuChannelsView* imu_editor() {
        return qobject_cast<ui::ImuChannelsView*>(open_tab("Accel/Gyro"));
    }
    void pictures(const std::string& name) {
        close_help_bubbles(*view);
        pictures_at_sizes(name);
    }
};

// An edit in each editor enables "Write"; the logger holds what was written
// when read back.
TEST_F(ChannelEditors, EachEditorsEditIsWrittenAndReadBack) {
    start({});
    struct Case {
        const char* what;
        const char* section;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"analog rate and scaling", "analogCfg",
         [&] {
             auto* a = channel_editor<ui::AnalogChannelView>("Analog Sensors", 1);
             ASSERT_NE(a, nullptr);
             a->rate_picker()->choose_rate(50);
             QTest::mouseClick(a->mode_box(ANALOG_SCALING_MODE_LINEAR), Qt::LeftButton);
             type_into(a->scaling_field(), "2.5");
             type_into(a->offset_field(), "-0.75");
             EXPECT_EQ(a->shown_panel(), 1);
             pictures("channel_editor_analog");
         }},
        {"timer mode", "timerCfg",
         [&] {
             auto* t = channel_editor<ui::PulseChannelView>("Pulse/RPM Sensors");
             ASSERT_NE(t, nullptr);
             EXPECT_TRUE(t->mode()->choose("Period (ms)"));
             EXPECT_TRUE(t->pulses()->choose("1/3"));
             pictures("channel_editor_timer");
         }},
        {"GPIO mode", "gpioCfg",
         [&] {
             auto* g = channel_editor<ui::GPIOChannelView>("Digital In/Out");
             ASSERT_NE(g, nullptr);
             EXPECT_TRUE(g->mode()->choose(
                 app->dvx_config().gpioConfig.channels[0]->mode == 1 ? "Input" : "Output"));
             pictures("channel_editor_gpio");
         }},
        {"PWM duty", "pwmCfg",
         [&] {
             auto* p = channel_editor<ui::AnalogPulseOutputChannelView>("Pulse/Analog Out");
             ASSERT_NE(p, nullptr);
             type_into(p->duty_cycle(), "37");
             EXPECT_TRUE(p->logging_mode()->choose("Volts"));
             pictures("channel_editor_pwm");
         }},
        {"IMU orientation", "imuCfg",
         [&] {
             ui::ImuChannelsView* imu = imu_editor();
             ASSERT_NE(imu, nullptr);
             pick(imu->row(1).orientation, 1);  // "Inverted"
             pictures("channel_editor_imu");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(view->write_stale());
        c.edit();
        EXPECT_TRUE(write_enabled());
        const ConfigJson sent = app->dvx_config().section_json(c.section);
        EXPECT_FALSE(view->changes().empty());
        QTest::mouseClick(view->bar_button("Write"), Qt::LeftButton);
        const int was_written = written;
        ASSERT_TRUE(run_until([&] { return written == was_written + 1; })) << sim->log();
        EXPECT_FALSE(write_enabled());
        // Forget it here: the read must bring it back.
        app->dvx_config().fromJson(
            ConfigJson::parse(std::string(R"({"dvxCfg": {")") + c.section +
                              R"(": {"0": {"nm": "Forgotten"}, "1": {"nm": "Forgotten"}}}})"));
        const int was_updated = updates;
        view->read();
        ASSERT_TRUE(run_until([&] { return updates == was_updated + 1; }));
        EXPECT_EQ(app->dvx_config().section_json(c.section), sent);
        EXPECT_FALSE(write_enabled());
    }
    const auto& analog = *app->dvx_config().analogConfig.channels[1];
    EXPECT_EQ(analog.sampleRate, 50);
    EXPECT_EQ(analog.scalingMode, ANALOG_SCALING_MODE_LINEAR);
    EXPECT_DOUBLE_EQ(analog.linearScaling, 2.5);
    EXPECT_DOUBLE_EQ(analog.linearOffset, -0.75);
    EXPECT_EQ(app->dvx_config().timerConfig.channels[0]->mode, 2);
    EXPECT_DOUBLE_EQ(app->dvx_config().timerConfig.channels[0]->pulsePerRev, 0.33333);
    EXPECT_EQ(app->dvx_config().pwmConfig.channels[0]->startupDutyCycle, 37);
    EXPECT_EQ(app->dvx_config().pwmConfig.channels[0]->loggingMode, 2);
    EXPECT_EQ(app->dvx_config().imuConfig.channels[1]->mode, IMU_MODE_INVERTED);
}

// After a read, opening every item marks nothing; a read of the same logger
// while items are open refreshes their widgets and titles, still without
// "Write".
TEST_F(ChannelEditors, OpeningEveryItemAndReadingAgainMarkNothing) {
    start({});
    for (const char* tab : CHANNEL_TABS) {
        auto* list = qobject_cast<ui::BaseMultiChannelConfigView*>(open_tab(tab));
        ASSERT_NE(list, nullptr) << tab;
        ASSERT_GT(list->item_count(), 0) << tab;
        for (int i = 0; i < list->item_count(); ++i) EXPECT_NE(list->expand(i), nullptr) << tab;
        EXPECT_FALSE(write_enabled()) << tab;
    }
    ASSERT_NE(imu_editor(), nullptr);
    EXPECT_FALSE(write_enabled());
    EXPECT_FALSE(app->dvx_config().stale());
    EXPECT_TRUE(view->changes().empty()) << view->changes()[0].path;

    auto* analog =
        qobject_cast<ui::BaseMultiChannelConfigView*>(view->tab_editor("Analog Sensors"));
    EXPECT_EQ(analog->item(0)->title().toStdString(), "Battery (1Hz)");
    // Changed here without the editors: a read shows the logger's again.
    app->dvx_config().analogConfig.channels[0]->name = "Elsewhere";
    app->dvx_config().timerConfig.channels[0]->mode = 3;
    view->on_config_updated(app->dvx_config());
    EXPECT_EQ(analog->item(0)->title().toStdString(), "Elsewhere (1Hz)");
    view->read();
    const int was_updated = updates;
    ASSERT_TRUE(run_until([&] { return updates > was_updated; }));
    EXPECT_EQ(analog->item(0)->title().toStdString(), "Battery (1Hz)");
    EXPECT_EQ(analog->channel_view(0)->channel_picker()->names()->currentText(), "Battery");
    auto* timer =
        qobject_cast<ui::BaseMultiChannelConfigView*>(view->tab_editor("Pulse/RPM Sensors"));
    EXPECT_EQ(static_cast<ui::PulseChannelView*>(timer->channel_view(0))->mode()->shown_label(),
              "RPM");
    EXPECT_FALSE(write_enabled());
    EXPECT_FALSE(app->dvx_config().stale());
}

// "Customize Channel": the name's rules, min against max, the spin steps,
// and a change marking the channel however the popup closes.
TEST_F(ChannelEditors, CustomizeChannelRulesAndMarks) {
    start({});
    auto* t = channel_editor<ui::PulseChannelView>("Pulse/RPM Sensors");
    ASSERT_NE(t, nullptr);
    TimerChannel& rec = *app->dvx_config().timerConfig.channels[0];
    ui::ChannelNameSelectorView* picker = t->channel_picker();

    // A catalogue channel copies its units and range; the rate stays.
    const int rate = rec.sampleRate;
    const auto* catalogue = app->settings().runtimeChannels.channels.find("RPM");
    ASSERT_NE(catalogue, nullptr);
    const int index = picker->names()->findText("RPM");
    ASSERT_GE(index, 0);
    pick(picker->names(), index);
    EXPECT_EQ(rec.name, "RPM");
    EXPECT_EQ(rec.units, (*catalogue)->units);
    EXPECT_DOUBLE_EQ(rec.min, (*catalogue)->min);
    EXPECT_DOUBLE_EQ(rec.max, (*catalogue)->max);
    EXPECT_EQ(rec.sampleRate, rate);
    EXPECT_TRUE(rec.stale);
    EXPECT_TRUE(write_enabled());
    view->on_config_written(app->dvx_config());  // as if written
    rec.stale = false;
    const std::string units = rec.units;

    // Opened and cancelled unchanged: nothing marked.
    ASSERT_NE(picker->customize(), nullptr);
    advance_gui(0);
    test::save_picture(*view, "channel_editor_customize.png");
    answer(*view, "CANCEL");
    EXPECT_FALSE(rec.stale);
    EXPECT_FALSE(write_enabled());

    // A typed name: only letters, digits, spaces and underscores, 11 at most, trimmed.
    ASSERT_NE(picker->customize(), nullptr);
    picker->name_field()->clear();
    QTest::keyClicks(picker->name_field(), " Wheel-Speed.Front/L");
    EXPECT_EQ(picker->name_field()->text(), " WheelSpeed");
    QTest::keyClick(picker->name_field(), Qt::Key_Return);
    EXPECT_EQ(rec.name, "WheelSpeed");
    EXPECT_EQ(rec.units, units) << "a new name keeps the picked units";
    // Min above max becomes max.
    picker->max_field()->set_value(100);
    picker->min_field()->set_value(500);
    EXPECT_DOUBLE_EQ(rec.min, 100);
    EXPECT_EQ(picker->min_field()->value(), 100);
    // Steps: (max - min) / 100 rounded to 1000, 100, 10 or 1.
    picker->min_field()->set_value(0);
    picker->max_field()->set_value(10000);
    advance_gui(100);
    QTest::mouseClick(picker->min_field()->plus_button(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(rec.min, 100);
    picker->min_field()->set_value(0);
    picker->max_field()->set_value(1);
    picker->precision_field()->set_value(2);
    advance_gui(100);
    QTest::mouseClick(picker->min_field()->plus_button(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(rec.min, 0.01);
    EXPECT_EQ(rec.precision, 2);
    // Cancelled after changes: the edits stay and the channel is marked.
    answer(*view, "CANCEL");
    EXPECT_EQ(rec.name, "WheelSpeed");
    EXPECT_EQ(picker->names()->currentText(), "WheelSpeed");
    EXPECT_TRUE(rec.stale);
    EXPECT_TRUE(write_enabled());
    const auto* item =
        qobject_cast<ui::BaseMultiChannelConfigView*>(view->tab_editor("Pulse/RPM Sensors"))
            ->item(0);
    EXPECT_EQ(item->title().toStdString(), "WheelSpeed (" + std::to_string(rec.sampleRate) + "Hz)");
}

// The analog editor: smoothing, the map's validation bubble with the old
// voltage restored, the plot following the mode, and the stacked layout.
TEST_F(ChannelEditors, AnalogSmoothingMapAndStacking) {
    start({});
    auto* a = channel_editor<ui::AnalogChannelView>("Analog Sensors", 2);
    ASSERT_NE(a, nullptr);
    AnalogChannel& rec = *app->dvx_config().analogConfig.channels[2];

    a->smoothing()->slide_to(500000);
    EXPECT_DOUBLE_EQ(rec.alpha, 0.05);
    EXPECT_EQ(a->smoothing()->value_label()->text(), "50");
    EXPECT_TRUE(rec.stale);

    rec.scalingMap.fromJson(
        ConfigJson::parse(R"({"raw": [0, 1, 5, 5, 5], "scal": [0, 10, 50, 50, 50]})"));
    rec.stale = false;
    a->on_config_updated(&rec, 1000);
    QTest::mouseClick(a->mode_box(ANALOG_SCALING_MODE_MAP), Qt::LeftButton);
    EXPECT_EQ(a->shown_panel(), 2);
    EXPECT_DOUBLE_EQ(a->plot()->y_max(), 50);
    rec.stale = false;
    ui::FloatValueField* volts2 = a->map_grid()->volts_cell(1);
    type_into(volts2, "6");
    EXPECT_EQ(warnings_shown(*view), "Must be less or equal to 5|");
    EXPECT_EQ(volts2->text(), "1") << "the old voltage again";
    EXPECT_DOUBLE_EQ(rec.scalingMap.getVolts(1), 1);
    EXPECT_FALSE(rec.stale);
    test::save_picture(*view, "channel_editor_analog_map_refused.png");
    advance_gui(3000);
    EXPECT_EQ(warnings_shown(*view), "") << "gone after 3 s";
    // Accepted: a voltage on Enter, a scaled value as typed.
    type_into(volts2, "2.5");
    EXPECT_DOUBLE_EQ(rec.scalingMap.getVolts(1), 2.5);
    EXPECT_TRUE(rec.stale);
    a->map_grid()->scaled_cell(4)->selectAll();
    QTest::keyClicks(a->map_grid()->scaled_cell(4), "75");
    EXPECT_DOUBLE_EQ(rec.scalingMap.getScaled(4), 75);
    EXPECT_DOUBLE_EQ(a->plot()->y_max(), 75);
    EXPECT_EQ(a->map_grid()->volts_cell(4)->next(), a->map_grid()->scaled_cell(4));
    EXPECT_EQ(a->map_grid()->scaled_cell(4)->next(), a->map_grid()->volts_cell(0));
    pictures("channel_editor_analog_mapped");

    // 500 wide or less: the columns stack and the item is 700 high.
    view->resize(480, 700);
    advance_gui(0);
    close_help_bubbles(*view);
    advance_gui(0);  // the item's new height laid out
    EXPECT_TRUE(a->stacked()) << a->width();
    EXPECT_EQ(a->height(), ui::ANALOG_STACKED_ITEM_HEIGHT);
    test::save_picture(*view, "channel_editor_analog_stacked.png");
    view->resize(1024, 576);
    advance_gui(0);
    EXPECT_FALSE(a->stacked());
    EXPECT_EQ(a->height(), ui::ANALOG_ITEM_HEIGHT);
}

// The IMU editor: the common rate, switches, and "CALIBRATE" refused while
// modified, then completed with the section read again.
TEST_F(ChannelEditors, ImuRateSwitchAndCalibration) {
    start({});
    ImuConfig& imu = app->dvx_config().imuConfig;
    const int rates[] = {0, 0, 25, 0, 50, 0};
    for (int i = 0; i < 6; ++i) imu.channels[static_cast<std::size_t>(i)]->sampleRate = rates[i];
    ui::ImuChannelsView* editor = imu_editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->rate_picker()->rate(), 50);
    EXPECT_FALSE(imu.stale());
    editor->rate_picker()->choose_rate(100);
    for (const auto& c : imu.channels) EXPECT_EQ(c->sampleRate, 100);
    EXPECT_TRUE(imu.stale());

    // Off: mode 0 and greyed pickers; on: "Normal" whatever it was.
    imu.channels[3]->mode = IMU_MODE_INVERTED;
    editor->refill();
    QTest::mouseClick(editor->row(3).enabled, Qt::LeftButton);
    EXPECT_EQ(imu.channels[3]->mode, IMU_MODE_DISABLED);
    EXPECT_FALSE(editor->row(3).orientation->isEnabled());
    EXPECT_FALSE(editor->row(3).zero_level->isEnabled());
    QTest::mouseClick(editor->row(3).enabled, Qt::LeftButton);
    EXPECT_EQ(imu.channels[3]->mode, IMU_MODE_NORMAL);
    EXPECT_EQ(editor->row(3).orientation->currentText(), "Normal");

    editor->smoothing()->slide_to(900000);
    for (const auto& c : imu.channels) EXPECT_NEAR(c->alpha, 0.01, 1e-12);
    QTest::mouseClick(editor->calibrate_button(), Qt::LeftButton);
    EXPECT_NE(
        dialog_texts(*view).find(
            "Configuration has been modified - please write configuration before calibrating."),
        std::string::npos);
    EXPECT_EQ(calibrations, 0) << "nothing sent";
    answer(*view, "DISMISS");

    QTest::mouseClick(view->bar_button("Write"), Qt::LeftButton);
    ASSERT_TRUE(run_until([&] { return written == 1; })) << sim->log();
    QTest::mouseClick(editor->calibrate_button(), Qt::LeftButton);
    EXPECT_EQ(calibrations, 1);
    ASSERT_TRUE(run_until([&] { return editor->row(0).zero_level->text() == "2049"; }))
        << dialog_texts(*view);
    EXPECT_NE(dialog_texts(*view).find("Calibration Complete"), std::string::npos);
    EXPECT_EQ(imu.channels[5]->zeroValue, 2050);
    EXPECT_FALSE(imu.stale());
    test::save_picture(*view, "channel_editor_imu_calibrated.png");
    answer(*view, "DISMISS");

    // A lost logger: the calibration fails with the reason.
    sim->kill();
    QTest::mouseClick(editor->calibrate_button(), Qt::LeftButton);
    ASSERT_TRUE(run_until(
        [&] { return dialog_texts(*view).find("Calibration Failed:\n\n") != std::string::npos; }));
    test::save_picture(*view, "channel_editor_imu_calibration_failed.png");
}

// A logger that never answers the calibration: the failure is told, and
// the editor takes the next press.
TEST_F(ChannelEditors, ASilentLoggerFailsTheCalibrationWithoutAHang) {
    start({"--fault", "ignore calImu"});
    ui::ImuChannelsView* editor = imu_editor();
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->calibrate_button(), Qt::LeftButton);
    EXPECT_EQ(calibrations, 1);
    ASSERT_TRUE(run_until([&] {
        return dialog_texts(*view).find("Calibration Failed:\n\n") != std::string::npos;
    })) << sim->log();
    answer(*view, "DISMISS");
    EXPECT_TRUE(editor->calibrate_button()->isEnabled());
}

// A streamed channel shows its live value beside its pickers; a channel the
// logger does not stream shows nothing, and nothing shows once the link is lost.
TEST_F(ChannelEditors, LiveValueBesideAStreamedChannel) {
    start({});
    auto* list = qobject_cast<ui::BaseMultiChannelConfigView*>(open_tab("Analog Sensors"));
    ASSERT_NE(list, nullptr);
    ui::BaseChannelView* battery = list->expand(0);
    ASSERT_NE(battery, nullptr);
    ASSERT_TRUE(run_until([&] { return !battery->live_value()->text().isEmpty(); }, 10000));
    EXPECT_TRUE(battery->live_value()->text().endsWith(" Volts"))
        << battery->live_value()->text().toStdString();
    // Renamed to a channel the logger does not send: nothing.
    app->dvx_config().analogConfig.channels[0]->name = "NotStreamed";
    advance_gui(40);
    EXPECT_TRUE(battery->live_value()->text().isEmpty());
    app->dvx_config().analogConfig.channels[0]->name = "Battery";
    ASSERT_TRUE(run_until([&] { return !battery->live_value()->text().isEmpty(); }, 5000));
    test::save_picture(*view, "channel_editor_live_value.png");
    sim->kill();
    ASSERT_TRUE(run_until([&] { return battery->live_value()->text().isEmpty(); }, 10000));
    test::save_picture(*view, "channel_editor_live_value_lost_link.png");
}

}  // namespace
}  // namespace dravik
