/*
 * Pins how channel records are loaded from a JSON catalogue, looked up by name and merged with
 * what a device reports. Apart from the first case, which reads the shipped resources, the cases
 * work on a temporary directory; SystemChannels reads its file while being constructed, so a
 * catalogue has to be written before the object is made. RuntimeChannels is built over a
 * SystemChannels and shares its records, so a device report shows through both objects.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "live/channel_catalogues.h"
#include "support/test_support.h"

namespace dravik {
namespace {

class CatalogueTest : public ::testing::Test {
  protected:
    void write_catalogue(const std::string& json) {
        std::filesystem::create_directories(dir.file("resource/channel_meta"));
        test::write_text(dir.file("resource/channel_meta/system_channels.json"), json);
    }
    test::TempDir dir;
};

TEST_F(CatalogueTest, ShippedCatalogueHoldsTheDerivedChannels) {
    SystemChannels system(test::resource_base());
    ASSERT_NE(system.channels.find("BestLap"), nullptr);
    ASSERT_NE(system.channels.find("LapDelta"), nullptr);
    EXPECT_EQ(system.channel_names.front(), "Interval");
    // The map holds one entry per name and the list one per record, so equal sizes mean the
    // shipped catalogue repeats no name.
    EXPECT_EQ(system.channels.size(), system.channel_names.size());
}

// Covers three different failures of the constructor: no file at all, JSON that breaks off, and
// valid JSON without the "channels" key.
TEST_F(CatalogueTest, MissingOrBadFileFails) {
    EXPECT_THROW(SystemChannels{dir.path()}, std::exception);
    write_catalogue("{\"channels\": [");
    EXPECT_THROW(SystemChannels{dir.path()}, std::exception);
    write_catalogue("{\"chans\": []}");
    EXPECT_THROW(SystemChannels{dir.path()}, std::exception);
}

TEST_F(CatalogueTest, LaterDuplicateReplacesTheRecordAndIsListedAgain) {
    write_catalogue(R"({"channels":[{"nm":"A","ut":"x"},{"nm":"B"},{"nm":"A","ut":"y"}]})");
    SystemChannels system(dir.path());
    // The list gets an entry per record, while the map keeps "A" at its first position and swaps
    // in the later record, hence two keys and the unit "y".
    EXPECT_EQ(system.channel_names, (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(system.channels.keys(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ((*system.channels.find("A"))->units, "y");
}

TEST_F(CatalogueTest, UnknownNameGetsItsOwnRecordWithDefaults) {
    write_catalogue(R"({"channels":[{"nm":"Speed","ut":"mph","max":150}]})");
    SystemChannels system(dir.path());
    EXPECT_EQ(system.find_channel_meta("Speed")->units, "mph");
    const auto first = system.find_channel_meta("Boost");
    const auto second = system.find_channel_meta("Lambda");
    EXPECT_EQ(first->name, "Boost");
    EXPECT_EQ(second->name, "Lambda");
    // The maximum is the ChannelMeta default of 100, not the 150 of the one record in the
    // catalogue.
    EXPECT_EQ(first->max, 100);
    EXPECT_EQ(ChannelMeta::unknown()->name, "Unknown");

    auto fallback = std::make_shared<ChannelMeta>("x");
    fallback->units = "bar";
    // The result has the fallback's unit although "Boost" was looked up before, so the earlier
    // miss left no record behind that would win now. The caller's fallback keeps its own name "x".
    EXPECT_EQ(system.find_channel_meta("Boost", fallback)->units, "bar");
    EXPECT_EQ(fallback->name, "x");
}

TEST_F(CatalogueTest, RuntimeMergeSharesCatalogueRecordsAndListsDeviceOnlyChannelsFirst) {
    write_catalogue(
        R"({"channels":[{"nm":"Speed","ut":"mph","max":150,"type":7,"sr":10},{"nm":"RPM","ut":"rpm"}]})");
    SystemChannels system(dir.path());
    RuntimeChannels runtime(system);
    EXPECT_EQ(runtime.channel_names, (std::vector<std::string>{"Speed", "RPM"}));
    EXPECT_EQ(runtime.get_active_channels().keys(), (std::vector<std::string>{"Speed", "RPM"}));

    ChannelMetaMap device;
    ChannelMeta speed("Speed");
    speed.units = "kph";
    speed.max = 250;
    speed.type = CHANNEL_TYPE_SENSOR;
    speed.sampleRate = 50;
    device.insert_or_assign("Speed", speed);
    device.insert_or_assign("Boost", ChannelMeta("Boost"));
    device.insert_or_assign("Lambda", ChannelMeta("Lambda"));
    runtime.on_runtime_channel_meta(device);

    // Device-only names go to the front one at a time, so they end up reversed: Boost first, then
    // Lambda before it. The active channels below are instead the device's own channels in its
    // order, without RPM, which it did not report.
    EXPECT_EQ(runtime.channel_names, (std::vector<std::string>{"Lambda", "Boost", "Speed", "RPM"}));
    const auto merged = runtime.findChannelMeta("Speed");
    EXPECT_EQ(merged->units, "kph");
    EXPECT_EQ(merged->max, 250);
    EXPECT_EQ(merged->type, CHANNEL_TYPE_GPS);  // type and rate stay the catalogue's
    EXPECT_EQ(merged->sampleRate, 10);
    EXPECT_EQ(system.find_channel_meta("Speed")->units,
              "kph");  // the catalogue's own record changed
    EXPECT_EQ(runtime.findChannelMeta("Boost")->name, "Boost");
    // Compares pointers: an unlisted name yields the one shared unknown record here, unlike
    // find_channel_meta, which makes a record with the requested name.
    EXPECT_EQ(runtime.findChannelMeta("Nope"), ChannelMeta::unknown());
    EXPECT_EQ(runtime.get_active_channels().keys(),
              (std::vector<std::string>{"Speed", "Boost", "Lambda"}));

    // A second report starts from the catalogue again: Boost is gone.
    ChannelMetaMap again;
    again.insert_or_assign("Gear", ChannelMeta("Gear"));
    runtime.on_runtime_channel_meta(again);
    EXPECT_EQ(runtime.channel_names, (std::vector<std::string>{"Gear", "Speed", "RPM"}));
    EXPECT_EQ(runtime.findChannelMeta("Boost"), ChannelMeta::unknown());
}

}  // namespace
}  // namespace dravik
