// Where the "Add gauge" of a free-form page puts its new frame.
#include "dash/frame_placement.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// Quarters are tried in the order top left, top right, bottom left, bottom right, then ninths of
// the page. An empty page also gets the centre, although nothing is in the way there.
TEST(FramePlacement, ANewFrameTakesAFreeSpotAndTheCentreOnlyWhenNoneIsLeft) {
    // A spot is its centre followed by its size, as fractions of the page: top_left reaches from 0
    // to 0.5 both ways.
    const FrameSpot centre{}, top_left{0.25, 0.25, 0.5, 0.5}, top_right{0.75, 0.25, 0.5, 0.5},
        bottom_left{0.25, 0.75, 0.5, 0.5}, bottom_right{0.75, 0.75, 0.5, 0.5};
    struct Case {
        const char* what;
        std::vector<FrameSpot> frames;
        FrameSpot expected;
    };
    // In the last case the narrow frame spans x 0.5 to 0.625 and so blocks the fourth quarter. The
    // ninth from 2/3 to 1 on both axes stays clear, with its centre at 5/6.
    const Case cases[] = {
        {"an empty page: the centre", {}, centre},
        {"the top half taken: the first free quarter below", {{0.5, 0.25, 1.0, 0.5}}, bottom_left},
        {"a frame at the top left", {top_left}, top_right},
        {"three quarters taken", {top_left, top_right, bottom_left}, bottom_right},
        {"frames that only touch leave the spot between them free",
         {{0.25, 0.5, 0.5, 1.0}, {0.75, 0.25, 0.5, 0.5}},
         bottom_right},
        {"all four quarters taken: nowhere free, the centre",
         {top_left, top_right, bottom_left, bottom_right},
         centre},
        {"no quarter free, but a ninth at the bottom right",
         {top_left, top_right, bottom_left, {0.5625, 0.75, 0.125, 0.5}},
         FrameSpot{5.0 / 6, 5.0 / 6, 1.0 / 3, 1.0 / 3}},
    };
    for (const auto& c : cases) {
        const FrameSpot got = free_frame_spot(c.frames);
        EXPECT_DOUBLE_EQ(got.center_x, c.expected.center_x) << c.what;
        EXPECT_DOUBLE_EQ(got.center_y, c.expected.center_y) << c.what;
        EXPECT_DOUBLE_EQ(got.size_x, c.expected.size_x) << c.what;
        EXPECT_DOUBLE_EQ(got.size_y, c.expected.size_y) << c.what;
    }
}

}  // namespace
}  // namespace dravik
