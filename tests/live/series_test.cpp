/*
 * Checks the fixed-size ring that keeps the newest channel values, and ChannelData reading through
 * such a ring.
 */
#include "live/series.h"

#include <gtest/gtest.h>

#include "live/channel_data.h"

namespace dravik {
namespace {

TEST(RingSeries, KeepsTheNewestValuesInOrder) {
    RingSeries ring(500);
    // push() reports whether it displaced an old value: 600 pushes into 500 slots displace 100, so
    // index 0 then holds the value 100.
    int dropped = 0;
    for (int i = 0; i < 600; ++i)
        dropped += ring.push(i % 7 == 0 ? std::nullopt : std::optional<double>(i));
    EXPECT_EQ(ring.size(), 500u);
    EXPECT_EQ(dropped, 100);
    EXPECT_EQ(ring.at(0), 100.0);
    EXPECT_EQ(ring.at(499), 599.0);
    EXPECT_EQ(ring.at(5), std::nullopt);  // 105 was pushed as missing
    EXPECT_EQ(ring.at(500), std::nullopt);
    ring.clear();
    EXPECT_EQ(ring.size(), 0u);
    ring.push(1.5);
    EXPECT_EQ(ring.at(0), 1.5);

    RingSeries tiny(0);  // at least one slot
    tiny.push(1);
    EXPECT_TRUE(tiny.push(2));
    EXPECT_EQ(tiny.at(0), 2.0);
}

TEST(RingSeries, ChannelDataReadsThroughItsView) {
    auto ring = std::make_shared<RingSeries>(3);
    ChannelData data;
    data.values = ChannelData::Values{9.0};
    EXPECT_EQ(data.count(), 1u);
    EXPECT_EQ(data.value_at(0), 9.0);
    // Once a view is set it hides the object's own values, even while the ring is empty.
    data.view = ring;
    EXPECT_EQ(data.count(), 0u);
    for (double v : {1.0, 2.0, 3.0, 4.0}) ring->push(v);
    EXPECT_EQ(data.count(), 3u);
    // Four pushes into three slots leave 2, 3 and 4.
    EXPECT_EQ(data.value_at(0), 2.0);
    EXPECT_EQ(data.value_at(3), std::nullopt);
    // The summaries read the view too.
    EXPECT_EQ(data.get_first_value(), 2.0);
    EXPECT_EQ(data.get_last_value(), 4.0);
    EXPECT_TRUE(data.has_values());
    EXPECT_EQ(data.get_value_at_percent(0.5), 3.0);
    ring->clear();
    EXPECT_FALSE(data.has_values());
    // With no values the last value reads as 0.0, so has_values() is needed to tell that from a
    // real zero.
    EXPECT_EQ(data.get_last_value(), 0.0);
}

}  // namespace
}  // namespace dravik
