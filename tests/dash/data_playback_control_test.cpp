// The analysis playback and the page's marker guard, stepped on a manual clock.
#include "dash/data_playback_control.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/clock.h"
#include "dash/page_marker_guard.h"
#include "store/caching_analysis_datastore.h"

namespace dravik {
namespace {

using Values = ChannelData::Values;
constexpr std::int64_t kWallSecond = 1000;

// ElapsedTime of a lap logged at 10 Hz: row i at (i x 0.1 + 0.05) seconds, in
// minutes, so that whole seconds of playback fall between rows.
Values lap_of_seconds(int seconds) {
    Values values;
    for (int row = 0; row < seconds * 10; ++row) values.push_back((row * 0.1 + 0.05) / 60.0);
    return values;
}

const SourceRef kLong(1, std::int64_t{7});   // 60 s
const SourceRef kShort(2, std::int64_t{7});  // 30 s

struct TwoLaps : ::testing::Test {
    TwoLaps() {
        playback.set_lap(kLong, lap_of_seconds(60));
        playback.set_lap(kShort, lap_of_seconds(30));
    }
    ManualClock clock;
    DataPlaybackControl playback{clock};
};

TEST(LapTimeIndex, FirstRowNotBelowTheTimeKeepsRowOrderAndSkipsNulls) {
    // ElapsedTime falls at row 4 (a session without laps) and row 7 is null.
    const LapTimeIndex index(Values{std::nullopt, 0.0, 0.1, 0.3, 0.1, 0.2, 0.5, std::nullopt, 0.7});
    struct Case {
        double minutes;
        std::optional<std::size_t> row;
    };
    const Case cases[] = {
        {-1.0, 1},  // a null first row never qualifies
        {0.0, 1},  {0.05, 2},
        {0.15, 3},             // rows 4 and 5 come later, although sorting would put them first
        {0.3, 3},  {0.35, 6},  // the fall at rows 4 and 5 stays below 0.35
        {0.6, 8},              // past the null row
        {0.7, 8},  {0.71, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(index.first_row_at(c.minutes), c.row);
    }
    EXPECT_EQ(index.largest(), 0.7);
    EXPECT_FALSE(LapTimeIndex(Values{std::nullopt, std::nullopt}).largest());
    EXPECT_FALSE(LapTimeIndex(Values{}).first_row_at(0));
}

TEST_F(TwoLaps, BothCursorsRunByLapTimeAtEachSpeed) {
    EXPECT_EQ(playback.longest_lap(), kLong);
    struct Case {
        int speed;
        std::size_t long_row, short_row;
        const char* display;
    };
    // After 10 s of wall time.
    const Case cases[] = {
        {1, 100, 100, "0:10.05"}, {2, 200, 200, "0:20.05"}, {3, 300, 0, "0:30.05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        playback.skip_to_start();
        if (c.speed == 1)
            playback.play();
        else
            playback.press_speed(c.speed);
        EXPECT_EQ(playback.playback_speed(), std::to_string(c.speed) + "x");
        EXPECT_EQ(playback.state(), DataPlaybackControl::State::play);
        clock.advance(10 * kWallSecond);
        EXPECT_NEAR(playback.playback_time(), c.speed * 10 / 60.0, 1e-9);
        EXPECT_EQ(playback.current_index(kLong), c.long_row);
        if (c.speed == 3) {
            EXPECT_EQ(playback.current_index(kShort), std::nullopt) << "the short lap has ended";
        } else {
            EXPECT_EQ(playback.current_index(kShort), c.short_row);
        }
        EXPECT_EQ(playback.elapsed_time_display(), c.display);
        EXPECT_NEAR(playback.playback_progress(), c.speed * 10 / 59.95, 1e-9);
        playback.pause();
        EXPECT_EQ(playback.playback_speed(), "1x") << "pause returns to 1x";
        clock.advance(kWallSecond);
        EXPECT_NEAR(playback.playback_time(), c.speed * 10 / 60.0, 1e-9) << "paused";
    }
}

TEST_F(TwoLaps, ShorterLapIsNullAfterItsEndAndTheMarksFollow) {
    std::vector<std::pair<SourceRef, std::optional<std::size_t>>> marks;
    playback.on_index = [&marks](const SourceRef& lap, std::optional<std::size_t> row) {
        marks.emplace_back(lap, row);
    };
    playback.press_speed(2);
    clock.advance(14 * kWallSecond);  // 28 s of lap time
    EXPECT_EQ(playback.current_index(kShort), 280u);
    marks.clear();
    clock.advance(2 * kWallSecond);  // 32 s
    EXPECT_EQ(playback.current_index(kShort), std::nullopt);
    EXPECT_EQ(playback.current_index(kLong), 320u);
    EXPECT_EQ(playback.elapsed_time_display(), "0:32.05") << "shown from the longest lap";
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.back(), (std::pair{kLong, std::optional<std::size_t>(320)}));
    const auto short_end =
        std::find(marks.begin(), marks.end(), std::pair{kShort, std::optional<std::size_t>()});
    EXPECT_NE(short_end, marks.end()) << "the short lap's mark was told it ended";
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(),
                            [](const auto& mark) { return mark.first == kShort; }),
              static_cast<long>(1 + (300 - 281)))
        << "one mark per change, none while it stays null";

    // Pressing the selected speed again returns to 1x and keeps playing.
    playback.press_speed(2);
    EXPECT_EQ(playback.playback_speed(), "1x");
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::play);
}

TEST_F(TwoLaps, AfterTheLongestLapEndsPlaybackStartsOver) {
    playback.press_speed(3);
    int ticks = 0;
    while (playback.playback_progress() < 1 && ticks++ < 2000)
        clock.advance(DataPlaybackControl::TICK_MS);
    ASSERT_EQ(playback.playback_progress(), 1.0);
    EXPECT_EQ(playback.current_index(kLong), std::nullopt) << "past the last row";
    clock.advance(DataPlaybackControl::TICK_MS);
    EXPECT_EQ(playback.playback_progress(), 0.0);
    EXPECT_EQ(playback.current_index(kLong), 0u);
    EXPECT_EQ(playback.current_index(kShort), 0u);
    EXPECT_EQ(playback.elapsed_time_display(), DataPlaybackControl::REST_DISPLAY);
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::play);
    clock.advance(60 * DataPlaybackControl::TICK_MS);
    EXPECT_NEAR(playback.playback_time(), 3 * 60 * DataPlaybackControl::TICK_MS / 60000.0, 1e-9)
        << "and goes on from the start";
}

TEST_F(TwoLaps, SliderStopsAndPlacesTheCursor) {
    playback.play();
    clock.advance(kWallSecond);
    playback.drag_slider(0.5);
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::pause);
    EXPECT_NEAR(playback.playback_time(), 0.5 * 59.95 / 60, 1e-12);
    EXPECT_EQ(playback.current_index(kLong), 300u);
    EXPECT_EQ(playback.current_index(kShort), std::nullopt);
    clock.advance(kWallSecond);
    EXPECT_NEAR(playback.playback_progress(), 0.5, 1e-12) << "no tick while paused";

    // Deselecting the longest lap makes the other the longest; the control resets.
    playback.remove_lap(kLong);
    EXPECT_EQ(playback.longest_lap(), kShort);
    EXPECT_EQ(playback.playback_progress(), 0.0);
    EXPECT_EQ(playback.current_index(kShort), 0u);
}

TEST(DataPlaybackControl, WithoutALongestLapTheButtonsDoNothing) {
    ManualClock clock;
    DataPlaybackControl playback(clock);
    playback.set_lap(kLong, Values{std::nullopt, std::nullopt});
    playback.set_lap(kShort, Values{0.0, 0.0});  // a largest value of 0 is no lap
    EXPECT_FALSE(playback.longest_lap());
    playback.play();
    playback.press_speed(2);
    playback.drag_slider(0.5);
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::pause);
    EXPECT_EQ(playback.playback_speed(), "1x");
    EXPECT_EQ(playback.playback_time(), 0.0);
    EXPECT_EQ(clock.pending(), 0u) << "no tick was started";
}

TEST_F(TwoLaps, GaugeMarkersMoveThePlaybackOnlyAfterTheGuard) {
    playback.play();
    clock.advance(500);
    // Within 1.0 s of pressing play, a marker moved in a gauge is ignored.
    playback.on_marker(MarkerEvent{300, kLong});
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::play);
    EXPECT_LT(playback.playback_time(), 1 / 60.0);

    clock.advance(600);
    playback.on_marker(MarkerEvent{300, kLong});
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::pause);
    EXPECT_EQ(playback.elapsed_time_display(), "0:30.05");
    EXPECT_NEAR(playback.playback_progress(), 30.05 / 59.95, 1e-12);

    // A marker on the shorter lap, or at row 0, stops playing but moves nothing.
    clock.advance(1100);
    playback.play();
    clock.advance(1100);
    const double before = playback.playback_time();
    playback.on_marker(MarkerEvent{100, kShort});
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::pause);
    playback.on_marker(MarkerEvent{0, kLong});
    EXPECT_EQ(playback.playback_time(), before);
}

TEST_F(TwoLaps, ATickWithinOneSecondDoesNotUndoTheUsersMarker) {
    // The page: its gauges' marker, moved by the user or by the playback's
    // index marks when its guard lets them through.
    PageMarkerGuard guard;
    std::optional<std::size_t> page_marker;
    playback.on_index = [&](const SourceRef& lap, std::optional<std::size_t> row) {
        if (lap == kLong && guard.accepts_outside_marks(clock.now_ms())) page_marker = row;
    };
    playback.play();
    clock.advance(200);
    ASSERT_EQ(page_marker, 2u);

    page_marker = 450;  // the user drags a chart's cursor
    guard.user_moved_marker(clock.now_ms());
    playback.on_marker(MarkerEvent{450, kLong});  // within the control's own guard: ignored
    ASSERT_EQ(playback.state(), DataPlaybackControl::State::play);
    clock.advance(990);
    EXPECT_EQ(page_marker, 450u) << "the ticks within 1.0 s left the user's marker alone";
    EXPECT_FALSE(guard.accepts_outside_marks(clock.now_ms()));
    clock.advance(20);
    EXPECT_TRUE(guard.accepts_outside_marks(clock.now_ms()));
    clock.advance(kWallSecond);
    EXPECT_NE(page_marker, 450u) << "after the guard the playback moves it again";
    EXPECT_EQ(page_marker, playback.current_index(kLong));
}

TEST_F(TwoLaps, ABlockedControlStopsAndHides) {
    playback.play();
    playback.set_blocked(true);
    EXPECT_EQ(playback.state(), DataPlaybackControl::State::pause);
    EXPECT_FALSE(playback.visible());
    const double before = playback.playback_time();
    clock.advance(kWallSecond);
    EXPECT_EQ(playback.playback_time(), before);
    playback.set_blocked(false);
    EXPECT_TRUE(playback.visible());
}

}  // namespace
}  // namespace dravik
