// The recalculation's choice of track: the session's positions and the
// custom start/finish record its sliders set.
#include "app/recalc_track_choice.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// Latitude alone tells which index was used: 47.1 is index 0 and 47.4 is index 3.
const std::vector<GeoPoint> kPath = {{47.1, 14.1}, {47.2, 14.2}, {47.3, 14.3}, {47.4, 14.4}};

TEST(RecalcPositions, ZeroCoordinatesAreDroppedAndTheMiddleIsHalfTheCount) {
    // One zero coordinate is enough to drop a position: {47.2, 0} and {0, 14.5} go along with {0,
    // 0}, so four of the seven remain, in their order.
    const std::vector<GeoPoint> raw = {{0, 0},    {47.1, 14.1}, {47.2, 0},   {47.2, 14.2},
                                       {0, 14.5}, {47.3, 14.3}, {47.4, 14.4}};
    const auto positions = nonzero_positions(raw);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[1].latitude, 47.2);
    EXPECT_EQ(middle_position(positions)->latitude, 47.3);                           // index 2 of 4
    EXPECT_EQ(middle_position({kPath.begin(), kPath.begin() + 3})->latitude, 47.2);  // 1 of 3
    EXPECT_FALSE(middle_position({}));
    EXPECT_TRUE(nonzero_positions({{0, 0}}).empty());
}

TEST(CustomStartFinish, NothingIsChosenUntilASliderMoves) {
    // track() already holds a default start at index 0, while selected_track() stays null until a
    // setter accepts a value. The refused calls below must therefore leave it null, or a rejected
    // slider move would count as a choice.
    CustomStartFinish custom(kPath);
    EXPECT_EQ(custom.selected_track(), nullptr);
    EXPECT_EQ(custom.track().start_finish_point->latitude, 47.1) << "the first point";
    EXPECT_EQ(custom.start_label(), "Start/Finish");
    EXPECT_EQ(custom.mode_text(), CustomStartFinish::COMMON_FINISH_TEXT);
    EXPECT_FALSE(custom.set_finish(2)) << "no finish slider while the box is unticked";
    EXPECT_EQ(custom.selected_track(), nullptr);
    EXPECT_FALSE(custom.set_start(4)) << "past the last index";
    EXPECT_EQ(custom.selected_track(), nullptr);

    ASSERT_TRUE(custom.set_start(1));
    ASSERT_NE(custom.selected_track(), nullptr);
    EXPECT_EQ(custom.selected_track()->start_finish_point->latitude, 47.2);
    EXPECT_TRUE(custom.selected_track()->is_circuit_track());
}

TEST(CustomStartFinish, AFinishTickedThenUntickedIsACircuitAgain) {
    CustomStartFinish custom(kPath);
    // Ticking the box changes the labels and allows set_finish, but sets no finish point by
    // itself.
    custom.set_separate_finish(true);
    EXPECT_EQ(custom.start_label(), "Start");
    EXPECT_EQ(custom.mode_text(), CustomStartFinish::SEPARATE_FINISH_TEXT);
    ASSERT_TRUE(custom.set_finish(3));
    ASSERT_NE(custom.selected_track(), nullptr) << "the finish slider chooses too";
    EXPECT_TRUE(custom.selected_track()->is_stage_track());
    EXPECT_EQ(custom.track().finish_point->latitude, 47.4);
    // A refused index leaves the earlier finish in place rather than clearing it.
    EXPECT_FALSE(custom.set_finish(9));
    EXPECT_EQ(custom.track().finish_point->latitude, 47.4) << "unchanged";

    // Unticking discards the finish instead of hiding it. The track stays selected, now as a
    // circuit, and ticking the box again does not bring index 3 back.
    custom.set_separate_finish(false);
    EXPECT_TRUE(custom.selected_track()->is_circuit_track());
    EXPECT_FALSE(custom.track().finish_point);
    EXPECT_EQ(custom.start_label(), "Start/Finish");

    custom.set_separate_finish(true);
    EXPECT_FALSE(custom.track().finish_point) << "ticking again starts without a finish";
}

TEST(CustomStartFinish, WithoutPositionsNothingCanBeChosen) {
    // With an empty path even index 0 is past the end, so set_start refuses it and the default
    // track has no start point.
    CustomStartFinish custom({});
    EXPECT_EQ(custom.count(), 0u);
    EXPECT_FALSE(custom.track().start_finish_point);
    EXPECT_FALSE(custom.set_start(0));
    EXPECT_EQ(custom.selected_track(), nullptr);
}

}  // namespace
}  // namespace dravik
