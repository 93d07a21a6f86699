/*
 * Checks the buffer that keeps recent live samples, one row per cycle, for the gauges to read.
 * Metadata comes first and decides which channels exist; append then adds a row, and channel_data
 * gives a channel's values together with its metadata. The rule behind most expectations is that
 * sampled channels stay equally long, so one index means the same cycle in each of them. Once 500
 * rows are held, every new row pushes out the oldest.
 */
#include "dash/live_buffer.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

// Gives all channels the same units, range and precision, so a test that needs a difference edits
// the map afterwards. The map keeps the order of the names, which the signature test relies on.
ChannelMetaMap meta(std::initializer_list<const char*> names) {
    ChannelMetaMap m;
    for (const char* n : names) {
        ChannelMeta c(n);
        c.units = "u";
        c.min = 0;
        c.max = 200;
        c.precision = 1;
        m.insert_or_assign(n, c);
    }
    return m;
}

ChannelValueMap sample(std::initializer_list<std::pair<const char*, double>> values) {
    ChannelValueMap s;
    for (const auto& [k, v] : values) s.insert_or_assign(k, v);
    return s;
}

TEST(LiveBuffer, HoldsTheLast500RowsOnePerCycle) {
    LiveBuffer buffer;
    buffer.update_meta(meta({"Speed", "RPM", "Unsampled"}));
    LiveBuffer::Append last;
    // Rows 0 to 599 go in and 500 fit, so the oldest left is row 100 and the newest 599. The last
    // append therefore reports one row added and one removed.
    for (int i = 0; i < 600; ++i) {
        last = buffer.append(sample({{"Speed", double(i)}, {"RPM", 1000.0 + i}}));
        if (i < 499) {
            EXPECT_EQ(last.removed, 0u) << i;
        }
    }
    EXPECT_EQ(buffer.length(), 500u);
    EXPECT_EQ(last.length, 500u);
    EXPECT_EQ(last.appended, 1u);
    EXPECT_EQ(last.removed, 1u);
    const auto speed = buffer.channel_data("Speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->count(), 500u);
    EXPECT_EQ(speed->value_at(0), 100.0);
    EXPECT_EQ(speed->value_at(499), 599.0);
    EXPECT_EQ(speed->units, "u");
    EXPECT_EQ(speed->precision, 1);
    EXPECT_EQ(speed->source, SourceRef::live());
    // Listed in the metadata, never sampled: empty, not padded.
    EXPECT_EQ(buffer.channel_data("Unsampled")->count(), 0u);
    EXPECT_FALSE(buffer.channel_data("NotListed"));
}

TEST(LiveBuffer, ChannelsMissingFromACycleRepeatTheirLastValueSoRowsStayAligned) {
    LiveBuffer buffer;
    buffer.update_meta(meta({"Speed", "Gear"}));
    // Fills the buffer exactly, so the two cycles without Gear also remove old rows. If Gear were
    // skipped instead of repeated, index 499 would no longer mean the same cycle in both channels.
    for (int i = 0; i < 500; ++i) buffer.append(sample({{"Speed", double(i)}, {"Gear", 3}}));
    // The buffer is full; Gear stops arriving for two cycles.
    buffer.append(sample({{"Speed", 500}}));
    buffer.append(sample({{"Speed", 501}}));
    const auto speed = *buffer.channel_data("Speed");
    const auto gear = *buffer.channel_data("Gear");
    EXPECT_EQ(speed.count(), gear.count());
    EXPECT_EQ(speed.value_at(499), 501.0);
    EXPECT_EQ(gear.value_at(499), 3.0);

    // A channel sampled for the first time joins at the same length.
    buffer.update_meta(meta({"Speed", "Gear", "Late"}));
    // Late has a single real sample but 500 entries, with the sample in the newest row, so it
    // lines up with channels that were there from the start.
    buffer.append(sample({{"Speed", 502}, {"Late", 7}}));
    EXPECT_EQ(buffer.channel_data("Late")->count(), 500u);
    EXPECT_EQ(buffer.channel_data("Late")->value_at(499), 7.0);
}

TEST(LiveBuffer, NewMetadataKeepsValuesTakesNewRangesAndDropsOldChannels) {
    LiveBuffer buffer;
    buffer.update_meta(meta({"Speed", "RPM"}));
    for (int i = 0; i < 10; ++i) buffer.append(sample({{"Speed", double(i)}, {"RPM", 5000}}));
    ChannelMetaMap next = meta({"Speed"});
    // The new maximum must show up without the ten stored values being lost, while RPM, absent
    // from the new metadata, disappears together with its samples.
    next.find("Speed")->max = 300;
    buffer.update_meta(next);
    EXPECT_EQ(buffer.channels(), std::vector<std::string>{"Speed"});
    EXPECT_EQ(buffer.channel_data("Speed")->max, 300);
    EXPECT_EQ(buffer.channel_data("Speed")->count(), 10u);
    EXPECT_EQ(buffer.length(), 10u);
    EXPECT_FALSE(buffer.channel_data("RPM"));
}

TEST(LiveBuffer, TimeAndDistanceBounds) {
    LiveBuffer buffer;
    EXPECT_FALSE(buffer.min_time());
    buffer.update_meta(meta({"ElapsedTime", "Distance"}));
    for (int i = 1; i <= 3; ++i)
        buffer.append(sample({{"ElapsedTime", i * 0.1}, {"Distance", i * 2.0}}));
    EXPECT_EQ(buffer.min_time(), 0.1);
    // This is what 3 * 0.1 gives in double arithmetic. The comparison is exact, so the buffer has
    // to hand back the sample without rounding it.
    EXPECT_EQ(buffer.max_time(), 0.30000000000000004);
    EXPECT_EQ(buffer.min_distance(), 2.0);
    EXPECT_EQ(buffer.max_distance(), 6.0);
}

// Equal metadata built separately gives equal signatures, while a different channel order, sample
// rate or unit gives another one.
TEST(LiveBuffer, MetadataSignatureSeesEveryShownField) {
    const auto base = meta({"Speed", "RPM"});
    EXPECT_EQ(channel_meta_signature(base), channel_meta_signature(meta({"Speed", "RPM"})));
    EXPECT_NE(channel_meta_signature(base), channel_meta_signature(meta({"RPM", "Speed"})));
    auto changed = base;
    changed.find("RPM")->sampleRate = 50;
    EXPECT_NE(channel_meta_signature(base), channel_meta_signature(changed));
    // Starts again from the base, so the units are the one difference and the earlier sample rate
    // change cannot hide a missed field.
    changed = base;
    changed.find("RPM")->units = "rpm";
    EXPECT_NE(channel_meta_signature(base), channel_meta_signature(changed));
}

}  // namespace
}  // namespace dravik
