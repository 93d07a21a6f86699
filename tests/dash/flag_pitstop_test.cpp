// The full-course flag indicator and the pit-stop timer, stepped on a manual clock.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dravik_user_prefs.h"
#include "core/pref_keys.h"
#include "dash/flag_state.h"
#include "dash/pitstop_timer.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Walks one indicator through values 1, 2 and 0 on a single running clock, so each block starts
// from the state and time the previous one left. Inserting an advance early on shifts the later
// expectations.
TEST(FullCourseFlagTest, YellowStaysWhileItLastsGreenFades) {
    ManualClock clock;
    FullCourseFlagState flag(clock);
    flag.update(1);
    EXPECT_EQ(flag.message(), "") << "a change starts with the flash's off step";
    clock.advance(FullCourseFlagState::FLASH_INTERVAL_MS);
    EXPECT_EQ(flag.message(), "GREEN");
    EXPECT_DOUBLE_EQ(flag.border().a, 0.5);
    EXPECT_GT(flag.border().g, 0.5);
    clock.advance(5000);  // the flash is over
    EXPECT_FALSE(flag.flashing());
    EXPECT_EQ(flag.message(), "GREEN");
    // The 5000 ms above count as well, so about 16 s have passed since update(1): beyond the
    // background's 10 s but short of the border's 20 s. The next 10 s carry it past the border's
    // fade too.
    clock.advance(10000 + 1000);  // background faded, border still on
    EXPECT_DOUBLE_EQ(flag.background().a, 0.0);
    EXPECT_DOUBLE_EQ(flag.border().a, 0.5);
    clock.advance(10000);
    EXPECT_DOUBLE_EQ(flag.border().a, 0.0);
    EXPECT_EQ(flag.message(), "");

    // 1 -> 2: yellow, and it stays bordered while the value stays 2.
    flag.update(2);
    // A minute of repeats is three times the border's 20 s, so a border still at 0.5 shows that
    // repeats restart its timer. They do not restart the background's, which has reached 0 by the
    // end of the loop.
    for (int second = 0; second < 60; ++second) {
        clock.advance(1000);
        flag.update(2);
    }
    EXPECT_EQ(flag.message(), "YELLOW");
    EXPECT_DOUBLE_EQ(flag.border().a, 0.5);
    EXPECT_GT(flag.border().r, 0.9);
    EXPECT_DOUBLE_EQ(flag.background().a, 0.0)
        << "the background fades after 10 s even while yellow";

    // Repeats 50 times a second, then none: the border fades 20 s after the last.
    for (int i = 0; i < 100; ++i) {
        clock.advance(20);
        flag.update(2);
    }
    // Stops 20 ms before the border begins to fade, counted from the last repeat. The next advance
    // adds the whole fade plus 40 ms and so ends 20 ms after it, which brackets the fade from both
    // sides.
    clock.advance(FullCourseFlagState::BORDER_FADE_MS - 20);
    EXPECT_DOUBLE_EQ(flag.border().a, 0.5);
    clock.advance(FullCourseFlagState::FADE_DURATION_MS + 40);
    EXPECT_DOUBLE_EQ(flag.border().a, 0.0);
    // A repeat after the fade brings the border back at once.
    flag.update(2);
    EXPECT_DOUBLE_EQ(flag.border().a, 0.5);

    // Once the updates stop repeating yellow (back to unknown) all fades at once.
    flag.update(0);
    // Six seconds would be too short for the border's normal 20 s wait, so the zero below can come
    // only from the change to 0.
    clock.advance(5000 + 1000);
    EXPECT_DOUBLE_EQ(flag.border().a, 0.0);
    EXPECT_EQ(flag.message(), "");
}

TEST(FullCourseFlagTest, FlashAlternatesTwentySteps) {
    ManualClock clock;
    FullCourseFlagState flag(clock);
    int changes = 0;
    flag.on_change = [&] { ++changes; };
    flag.update(3);
    std::vector<bool> on;
    // Sampling before advancing puts the off step at time 0 into on[0], so even entries are off
    // and odd ones on. The twentieth advance, after the last sample, ends the flash and leaves the
    // border lit.
    for (int i = 0; i < 20; ++i) {
        on.push_back(flag.border().a > 0);
        clock.advance(FullCourseFlagState::FLASH_INTERVAL_MS);
    }
    EXPECT_FALSE(flag.flashing());
    EXPECT_TRUE(flag.border().a > 0);
    for (std::size_t i = 1; i < on.size(); ++i) EXPECT_NE(on[i], on[i - 1]) << i;
    // Asks for one call more than the twenty flash steps; it is a lower bound, so extra
    // notifications do not fail the test.
    EXPECT_GE(changes, 21);
}

// The timer is built on the clock, so the clock has to be declared first: members are constructed
// in this order and destroyed in reverse.
struct PitFixture : ::testing::Test {
    ManualClock clock;
    PitstopTimer timer{clock};
    // The lap goes in before the speed, so the timer already knows the lap when the speed sample
    // arrives.
    void drive(double speed, int lap = 3) {
        timer.on_lap(lap);
        timer.on_speed(speed);
    }
};

TEST_F(PitFixture, FullStopSequenceWithDefaults) {
    drive(60);
    EXPECT_TRUE(timer.racing());
    EXPECT_FALSE(timer.is_open());
    drive(4);
    ASSERT_TRUE(timer.is_open());
    EXPECT_FALSE(timer.racing());
    EXPECT_FALSE(timer.exit_panel_shown());
    clock.advance(12000);
    EXPECT_NEAR(timer.elapsed_minutes(), 0.2, 1e-9);

    drive(30);  // moving off above the pit-lane limit
    // The panel is expected after a tick has run, not directly after the speed sample.
    clock.advance(PitstopTimer::TICK_MS);
    EXPECT_TRUE(timer.exit_panel_shown());
    EXPECT_EQ(timer.speed_level(), PitSpeedLevel::over_limit);
    const bool phase = timer.alarm_phase();
    clock.advance(PitstopTimer::TICK_MS);
    EXPECT_NE(timer.alarm_phase(), phase) << "the panel blinks at every tick over the limit";

    // 85 % of the default alert speed 25 is 21.25, so 22 still counts as near the limit and 20
    // does not.
    drive(22);
    EXPECT_EQ(timer.speed_level(), PitSpeedLevel::near_limit);  // above 85 % of 25
    drive(20);
    EXPECT_EQ(timer.speed_level(), PitSpeedLevel::ok);

    drive(56);  // back to racing speed: the time flashes ten times, then closes
    EXPECT_TRUE(timer.flashing());
    EXPECT_FALSE(timer.exit_panel_shown());
    const double final_time = timer.elapsed_minutes();
    int hidden = 0;
    // The time is hidden at steps 1, 3, 5 and so on up to 19, which makes ten. The timer is still
    // open after step 19, and the twentieth step closes it.
    for (int i = 0; i < 19; ++i) {
        clock.advance(PitstopTimer::FLASH_INTERVAL_MS);
        ASSERT_TRUE(timer.is_open());
        if (!timer.time_shown()) ++hidden;
    }
    EXPECT_EQ(hidden, 10);
    EXPECT_DOUBLE_EQ(timer.elapsed_minutes(), final_time) << "the clock stopped at the exit";
    clock.advance(PitstopTimer::FLASH_INTERVAL_MS);
    EXPECT_FALSE(timer.is_open());
    EXPECT_TRUE(timer.racing()) << "the next stop opens it again";
}

// Covers the ways a slow car does not open the timer: no racing beforehand, lap 0, or the timer
// switched off. It ends with a manual close.
TEST_F(PitFixture, NotRacingNotOpenedAndCloseButton) {
    drive(4, 0);  // slow before ever racing
    EXPECT_FALSE(timer.is_open());
    drive(60, 0);  // racing needs a lap above 0
    EXPECT_FALSE(timer.racing());

    PitstopSettings off;
    off.enabled = false;
    timer.set_settings(off);
    drive(60);
    drive(3);
    EXPECT_FALSE(timer.is_open());

    // Default settings switch the timer on again, so the same fast-then-slow pattern that was
    // ignored above now opens it.
    timer.set_settings({});
    drive(70);
    drive(2);
    ASSERT_TRUE(timer.is_open());
    timer.close();
    EXPECT_FALSE(timer.is_open());
    EXPECT_EQ(clock.pending(), 0u) << "closing stops the clock";
}

// Preferences hold text, so each value has to be parsed: "0" switches the timer off, "80.5" keeps
// its fraction, and "fast" is no number and leaves the default 25.
TEST(PitstopSettingsTest, ReadsPrefsKeepingDefaultsForBadValues) {
    test::TempDir dir;
    DravikUserPrefs prefs(dir.path(), dir.path());
    prefs.load();
    EXPECT_TRUE(PitstopSettings::from_prefs(prefs).enabled);
    EXPECT_EQ(PitstopSettings::from_prefs(prefs).exit_speed, 55);
    prefs.set(prefs::kPitstopTimerEnabled, std::string("0"));
    prefs.set(prefs::kPitstopTimerTriggerSpeed, std::string("8"));
    prefs.set(prefs::kPitstopTimerAlertSpeed, std::string("fast"));
    prefs.set(prefs::kPitstopTimerExitSpeed, std::string("80.5"));
    const auto s = PitstopSettings::from_prefs(prefs);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.trigger_speed, 8);
    EXPECT_EQ(s.alert_speed, 25);
    EXPECT_EQ(s.exit_speed, 80.5);
}

}  // namespace
}  // namespace dravik
