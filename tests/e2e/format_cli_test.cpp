// dravik-cli format and gauges: what a gauge shows, printed by the command line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Runs dravik-cli format and gauges as child processes and compares what they print with the exact
// text expected. Every test goes through cli(), which fixes the time zone to UTC and the locale to
// C, so times of day and decimal points do not depend on the machine. Neither a logger nor a
// service is involved.
test::ProgramResult cli(const std::vector<std::string>& args) {
    test::ensure_qt_app();
    return test::run_program("dravik-cli", args, {{"TZ", "UTC"}, {"LC_ALL", "C"}}, 30000);
}

TEST(FormatCli, PrintsWhatAGaugeShows) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Lap times are in minutes: 1.99999 is 119.9994 s, which rounds to 120.00 and must carry over
    // to 2:00.00, not show 1:60.00. The time of day is in milliseconds since 1970, and the last
    // 789 ms are cut off. The last channel argument is the number of decimals, and 12.5 with none
    // gives 12, not 13. Latitude shows dashes even for a valid number.
    const Case cases[] = {
        {{"laptime", "1.99999"}, "2:00.00\n"},
        {{"laptime", "0"}, "--:--.---\n"},
        {{"laptime", "null"}, "--:--.---\n"},
        {{"timeofday", "1719837296789"}, "12:34:56\n"},
        {{"number", "3.0"}, "3\n"},
        {{"number", "3.25"}, "3.25\n"},
        {{"delta", "-0.26"}, "-0.3\u2206\n"},
        {{"channel", "Speed", "87.46", "1"}, "87.5\n"},
        {{"channel", "Latitude", "47.2", "6"}, "---\n"},
        {{"channel", "LapTime", "1.5", "4"}, "1:30.00\n"},
        {{"channel", "RPM", "12.5", "0"}, "12\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"format"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cli(args);
        EXPECT_EQ(r.exit_code, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
}

TEST(FormatCli, BadInputIsAUsageError) {
    // 1e999 is beyond the range of a double. null counts as no value for a lap time but is refused
    // for a number, and decimals must be a whole number of at least 0.
    const std::vector<std::vector<std::string>> cases = {
        {"format"},
        {"format", "laptime"},
        {"format", "laptime", "abc"},
        {"format", "laptime", "1e999"},
        {"format", "laptime", "1", "2"},
        {"format", "number", "null"},
        {"format", "channel", "RPM", "1", "-1"},
        {"format", "channel", "RPM", "1", "2.5"},
        {"format", "colour", "1"},
        {"gauges", "extra"},
    };
    for (const auto& args : cases) {
        const auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        // Nothing may reach stdout on an error, so a script cannot mistake it for a result.
        EXPECT_TRUE(r.out.empty()) << args.back();
        EXPECT_FALSE(r.err.empty()) << args.back();
    }
}

TEST(FormatCli, GaugesListsTheTypeTableWithTheDashboardRoles) {
    const auto r = cli({"gauges"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<nlohmann::json> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    // 15 rows of the table plus two more. This must stop the test when it fails, because fixed
    // positions up to 16 are read below.
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows.front()["type"], "Line Chart");
    EXPECT_EQ(rows[14]["type"], "Overview");
    // Our own two, after the table's rows.
    EXPECT_EQ(rows[15]["type"], "Time Slip");
    EXPECT_EQ(rows[16]["type"], "Sector Times");
    const auto& map = rows[13];
    EXPECT_EQ(map["type"], "Track Map");
    EXPECT_EQ(map["tabs"], nlohmann::json::array({"Track", "Heat"}));
    EXPECT_EQ(map["preset_channels"], nlohmann::json::array({"Latitude", "Longitude"}));
    EXPECT_EQ(map["user_channel_keys"], nlohmann::json::array({"Heat"}));
}

}  // namespace
}  // namespace dravik
