/*
 * Checks the small value types behind recorded data: the accessors of ChannelData over optional
 * values, the text form and equality of SourceRef, and the running statistics kept per channel.
 * The cases build their objects directly and share nothing. Absent or null values count as 0
 * instead of raising an error.
 */
#include "live/channel_data.h"

#include <gtest/gtest.h>

#include "live/sample_aggregates.h"

namespace dravik {
namespace {

TEST(ChannelData, AccessorsOnEmptyAbsentAndFilledLists) {
    ChannelData absent;
    EXPECT_EQ(absent.get_last_value(), 0);
    EXPECT_EQ(absent.get_first_value(), 0);
    EXPECT_FALSE(absent.has_values());
    EXPECT_EQ(absent.get_value_at_percent(0.5), 0);

    ChannelData data;
    data.values = ChannelData::Values{};
    EXPECT_FALSE(data.has_values());
    data.values = ChannelData::Values{1.0, 2.0, 3.0, 4.0};
    EXPECT_TRUE(data.has_values());
    EXPECT_EQ(data.get_first_value(), 1);
    EXPECT_EQ(data.get_last_value(), 4);
    // The index is the fraction times the size: 0.5 * 4 = 2, the third value. A fraction of 1.0
    // gives index 4, which is outside the list and reads as 0.
    EXPECT_EQ(data.get_value_at_percent(0.5), 3);  // the third of four
    EXPECT_EQ(data.get_value_at_percent(0.0), 1);
    EXPECT_EQ(data.get_value_at_percent(1.0), 0);  // one past the end

    data.values = ChannelData::Values{std::nullopt, 2.0};
    EXPECT_FALSE(data.has_values());  // first value null

    data.channel = "Speed";
    data.units = "mph";
    data.max = 150;
    data.source = SourceRef(3, std::int64_t{12});
    // The minimum and the precision were not set, so their defaults of 0 are printed.
    EXPECT_EQ(data.to_string(), "ChannelData (3_12): Speed(mph): min/max:0/150 prec:0");
}

TEST(SourceRef, TextFormAndEquality) {
    EXPECT_EQ(SourceRef(3, std::int64_t{12}).to_string(), "3_12");
    EXPECT_EQ(SourceRef::live().to_string(), "0_live");
    EXPECT_EQ(SourceRef(1, std::int64_t{2}), SourceRef(1, std::int64_t{2}));
    EXPECT_NE(SourceRef(1, std::int64_t{2}), SourceRef(2, std::int64_t{1}));
    EXPECT_NE(SourceRef::live(), SourceRef());
}

TEST(SampleAggregates, RunningStatisticsTreatNullAsZero) {
    ChannelAggregate aggregate;
    aggregate.update(2.0);
    aggregate.update(4.0);
    aggregate.update(std::nullopt);
    EXPECT_EQ(aggregate.min_val, 0);
    EXPECT_EQ(aggregate.max_val, 4);
    // The null counts as a full sample: (2 + 4 + 0) / 3 = 2, and it also pulls the minimum down to
    // 0.
    EXPECT_DOUBLE_EQ(aggregate.avg_val, 2);

    SampleAggregates lap;
    lap.update_all(std::vector<std::pair<std::string, double>>{{"RPM", 1000}, {"Speed", 10}});
    lap.update("RPM", 3000.0);
    ASSERT_EQ(lap.samples.keys(), (std::vector<std::string>{"RPM", "Speed"}));
    // Both ways of updating feed the same aggregate: (1000 + 3000) / 2 = 2000.
    EXPECT_DOUBLE_EQ(lap.samples.find("RPM")->avg_val, 2000);
    EXPECT_EQ(lap.samples.find("Speed")->count(), 1);
    lap.reset();
    EXPECT_TRUE(lap.samples.empty());
}

}  // namespace
}  // namespace dravik
