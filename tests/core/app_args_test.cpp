/*
 * Checks the command-line options and the text form of numbers. parse_app_args returns a result
 * with an error text or with values by option name; AppArgs takes that result through set and then
 * answers lookups with an optional.
 */
#include "core/app_args.h"

#include <gtest/gtest.h>

#include "core/number_format.h"

namespace dravik {
namespace {

TEST(AppArgs, ParsesOptionsAndRefusesUnknownConnectionType) {
    struct Case {
        std::vector<std::string> args;
        std::string port, conn_type, error_part;
    };
    // A value may follow its option after "=" or as the next argument.
    const Case cases[] = {
        {{"-p", "/dev/ttyACM0"}, "/dev/ttyACM0", "", ""},
        {{"--port=192.168.4.1", "--conn_type", "wifi"}, "192.168.4.1", "wifi", ""},
        {{"--conn_type", "serial"}, "", "", "invalid choice: 'serial'"},
        {{"--port"}, "", "", "expected one argument"},
    };
    for (const auto& c : cases) {
        const AppArgsResult r = parse_app_args(c.args);
        if (!c.error_part.empty()) {
            EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
            // A refused command line ends here, so its result is not handed to AppArgs.
            continue;
        }
        EXPECT_TRUE(r.error.empty());
        AppArgs args;
        args.set(r);
        // value_or turns an absent option into "", so an empty string in the table means that the
        // option was not given.
        EXPECT_EQ(args.getAppArg("port").value_or(""), c.port);
        EXPECT_EQ(args.getAppArg("conn_type").value_or(""), c.conn_type);
        EXPECT_FALSE(args.getAppArg("telemetryhost").has_value());
    }
}

TEST(AppArgs, ViewAndGrabOptions) {
    const AppArgsResult ok =
        parse_app_args({"--view", "dash", "--grab", "d.png", "--grab-after=0.5"});
    ASSERT_TRUE(ok.error.empty()) << ok.error;
    EXPECT_EQ(ok.values.at("view"), "dash");
    EXPECT_EQ(ok.values.at("grab"), "d.png");
    EXPECT_EQ(ok.values.at("grab-after"), "0.5");
    for (const char* bad : {"-1", "abc", "nan", "1e9", "2s", ""}) {
        const AppArgsResult r = parse_app_args({"--grab-after", bad});
        // The message has to name the option, so the user can tell which value was refused.
        EXPECT_NE(r.error.find("--grab-after"), std::string::npos) << bad;
    }
}

TEST(NumberFormat, ShortestRoundTripWithWholeRealsKeepingPointZero) {
    const std::pair<double, std::string> reals[] = {{1.0, "1.0"},    {0.1, "0.1"},
                                                    {-2.5, "-2.5"},  {123456.0, "123456.0"},
                                                    {1e-7, "1e-07"}, {0.3, "0.3"}};
    for (const auto& [value, text] : reals) EXPECT_EQ(format_real(value), text);
    // Unlike format_real, format_number drops the ".0" of a whole value.
    EXPECT_EQ(format_number(12.0), "12");
    EXPECT_EQ(format_number(12.25), "12.25");
}

}  // namespace
}  // namespace dravik
