// The GPS and Race Timing tabs against dravik-sim: the GPS warnings, race
// timing following the GPS rate, predictive timing switching race timing on,
// and both sections written and read back from the logger.
#include "ui/config/gps_timing_editors.h"

#include <QCheckBox>
#include <QComboBox>

#include "config/gps_warnings.h"
#include "config_screen_fixture.h"

namespace dravik {
namespace {

using config_screen_test::answer;
using config_screen_test::ConfigScreen;
using config_screen_test::dialog_texts;
using config_screen_test::pick;
using test::advance_gui;

// Checks how GPS settings and lap statistics depend on each other, first on the plain config
// structs and then through the tabs of a running screen. The struct tests call gps_warnings and
// normalise_lap_stats directly. The fixture tests start the simulated logger, open a tab, click or
// pick in it, and compare the shared app config with what the widgets show. They then write and
// read back, so the final checks see what the logger returned and not just what the editor set.
class GpsTimingTabs : public ConfigScreen {
  protected:
    static QCheckBox* check(QWidget* editor, const char* name) {
        // Looks the box up by its Qt object name. The check is EXPECT because ASSERT cannot be
        // used in a function that returns a value, so a missing box reaches the caller as null.
        auto* box = editor->findChild<QCheckBox*>(QString::fromUtf8(name));
        EXPECT_NE(box, nullptr) << name;
        return box;
    }
};

TEST(GpsWarnings, HighRatesAndMissingLapInputsAreEachOneLine) {
    struct Case {
        int rate, position, speed;
        const char* lines;
    };
    // A rate of 0 counts as a missing lap input even with position and speed on. The two warnings
    // are independent: 50 Hz without position gives both, the rate line first, each ending in a
    // newline.
    const Case cases[] = {
        {25, 1, 1, "- High sample rates requires optimal GPS conditions\n"},
        {10, 1, 0, "- Disabling these channels will also disable lap timing\n"},
        {10, 1, 1, ""},
        {0, 1, 1, "- Disabling these channels will also disable lap timing\n"},
        {50, 0, 1,
         "- High sample rates requires optimal GPS conditions\n"
         "- Disabling these channels will also disable lap timing\n"},
    };
    for (const Case& c : cases) {
        GpsConfig gps;
        gps.sampleRate = c.rate;
        gps.positionEnabled = c.position;
        gps.speedEnabled = c.speed;
        EXPECT_EQ(gps_warnings(gps), c.lines) << c.rate << " " << c.position << c.speed;
    }
}

TEST(LapStatsNormalising, MarksOnlyWhatChanged) {
    LapConfig lap;
    lap.set_primary_stats(10);
    // Cleared by hand so that a mark seen later can only come from normalise_lap_stats.
    lap.stale = false;
    EXPECT_FALSE(normalise_lap_stats(lap, true, 10)) << "already at the GPS rate";
    EXPECT_FALSE(lap.stale);
    // One statistic out of step is enough: sector at 5 against a GPS rate of 10 is pulled back to
    // 10 and reported as a change.
    lap.sector->sampleRate = 5;
    EXPECT_TRUE(normalise_lap_stats(lap, true, 10));
    EXPECT_TRUE(lap.stale);
    EXPECT_EQ(lap.sector->sampleRate, 10);
    // The lap is still stale from the call before, so here only the return value shows that
    // switching the statistics off counted as a change.
    EXPECT_TRUE(normalise_lap_stats(lap, false, 10));
    EXPECT_FALSE(lap.primary_stats_enabled());
}

TEST_F(GpsTimingTabs, TheGpsRateMovesTheLapStatisticsAndTheWarningsFollow) {
    start({});
    QWidget* gps = open_tab("GPS");
    ASSERT_NE(gps, nullptr);
    auto* warnings = static_cast<ui::GPSChannelsView*>(gps)->warnings();
    EXPECT_TRUE(warnings->text().isEmpty());
    EXPECT_FALSE(write_enabled());
    LapConfig& lap = app->dvx_config().lapConfig;
    ASSERT_TRUE(lap.primary_stats_enabled()) << "the simulated logger times laps";
    // Remembered before the rate changes, because predicted time must not follow the GPS rate as
    // lap time and distance do.
    const int predicted = lap.predTime->sampleRate;

    pick(gps, "rate", QStringLiteral("25Hz"));
    EXPECT_EQ(app->dvx_config().gpsConfig.sampleRate, 25);
    EXPECT_EQ(lap.lapTime->sampleRate, 25);
    EXPECT_EQ(lap.distance->sampleRate, 25);
    EXPECT_EQ(lap.predTime->sampleRate, predicted) << "predicted time keeps its own rate";
    // The label shows the line without the newline that gps_warnings puts at its end.
    EXPECT_EQ(warnings->text(), "- High sample rates requires optimal GPS conditions");
    EXPECT_TRUE(write_enabled());
    test::save_picture(*view, "config_gps_high_rate.png");

    pick(gps, "rate", QStringLiteral("10Hz"));
    check(gps, "Speed")->click();
    EXPECT_EQ(app->dvx_config().gpsConfig.speedEnabled, 0);
    EXPECT_EQ(warnings->text(), "- Disabling these channels will also disable lap timing");
    // Speed goes back on before the write, so lap timing has its inputs again and lapTime can be
    // expected at 10 after the read back.
    check(gps, "Speed")->click();
    pick(gps, "speed-units", QStringLiteral("Imperial (mph)"));
    EXPECT_EQ(app->dvx_config().gpsConfig.speed_units, "mph");
    write_and_read_back({"gpsCfg", "lapCfg"});
    EXPECT_EQ(app->dvx_config().gpsConfig.speed_units, "mph") << "the logger keeps the units";
    EXPECT_EQ(app->dvx_config().lapConfig.lapTime->sampleRate, 10);
    EXPECT_FALSE(write_enabled());
}

TEST_F(GpsTimingTabs, PredictiveTimingSwitchesRaceTimingOnAndOffTakesItAlong) {
    start({});
    QWidget* timing = open_tab("Race Timing");
    ASSERT_NE(timing, nullptr);
    EXPECT_FALSE(write_enabled()) << "the logger's statistics are already in step";
    // Opening the tab must not mark any section by itself, or a write would be offered with
    // nothing edited.
    EXPECT_FALSE(app->dvx_config().stale());
    QCheckBox* race = check(timing, "Race Timing");
    QCheckBox* predictive = check(timing, "Predictive Timing");
    LapConfig& lap = app->dvx_config().lapConfig;
    const int gps_rate = app->dvx_config().gpsConfig.sampleRate;
    ASSERT_TRUE(race->isChecked());

    race->click();
    EXPECT_FALSE(lap.primary_stats_enabled());
    EXPECT_FALSE(predictive->isChecked()) << "no prediction without race timing";
    EXPECT_EQ(lap.predTime->sampleRate, 0);
    EXPECT_TRUE(write_enabled());

    // Starts with both boxes off, so this one click has to bring race timing back at the GPS rate.
    // Prediction returns at its default rate, since switching off left 0 there.
    predictive->click();
    EXPECT_TRUE(race->isChecked());
    EXPECT_EQ(lap.lapTime->sampleRate, gps_rate);
    EXPECT_EQ(lap.predTime->sampleRate, DEFAULT_PREDICTED_TIME_SAMPLE_RATE);

    pick(timing, "Distance", QStringLiteral("Imperial (mi)"));
    EXPECT_EQ(lap.distance->units, "mi");
    test::save_picture(*view, "config_race_timing.png");
    write_and_read_back({"gpsCfg", "lapCfg"});
    EXPECT_EQ(app->dvx_config().lapConfig.distance->units, "mi");

    // Filling from a section without prediction shows it off.
    app->dvx_config().lapConfig.predTime->sampleRate = 0;
    // The rate was changed behind the editor's back, so the view has to be told before its boxes
    // can follow. Predictive was on until here, which makes the unchecked box proof of a refill.
    view->on_config_updated(app->dvx_config());
    EXPECT_FALSE(predictive->isChecked());
    EXPECT_TRUE(race->isChecked());
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// After a write the configuration is read back: a value the logger did not
// take is said by its path (and logged), never silently accepted; a write
// it took says nothing.
TEST_F(GpsTimingTabs, AWrittenValueTheLoggerDidNotTakeIsShownByPath) {
    start({});
    std::vector<std::string> boxes;
    auto box_sub = app->on_message_box.subscribe_scoped(
        [&boxes](const std::string& title, const std::string& text) {
            // Title and text are joined with a bar so one comparison covers both.
            boxes.push_back(title + "|" + text);
        });
    QWidget* gps = open_tab("GPS");
    ASSERT_NE(gps, nullptr);
    pick(gps, "rate", QStringLiteral("25Hz"));
    write_and_read_back({"gpsCfg", "lapCfg"});
    // Gives a late message box time to appear before the test claims there was none.
    advance_gui(300);
    // The streamed part is evaluated only on failure, so front() is not reached while the vector
    // is empty.
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // A file may carry units this logger does not know; it keeps its own.
    app->dvx_config().gpsConfig.speed_units = "knots";
    // The picker was bypassed, so the test sets the mark and reports the modification itself.
    app->dvx_config().gpsConfig.stale = true;
    view->on_config_modified();
    // The first write has already been counted, so the wait compares with this value and not with
    // zero.
    const int w = written;
    view->write();
    // Waits for the write and the message together, as the box depends on the read back.
    ASSERT_TRUE(run_until([&] { return written > w && !boxes.empty(); })) << sim->log();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Configuration Written|The logger does not hold what was written:\n"
              "gpsCfg.units.speed: wrote \"knots\", the logger holds \"kph\"");
}

}  // namespace
}  // namespace dravik
