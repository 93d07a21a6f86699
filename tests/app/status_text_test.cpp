// The System Status screen's text: coded values named, durations, the WiFi
// client's "Disabled " with its space, unknown sections, and a section with a
// missing member or a value of the wrong kind that breaks nothing else.
#include "app/status_text.h"

#include <gtest/gtest.h>

namespace dravik {
namespace {

using json = nlohmann::ordered_json;

TEST(StatusText, CodedValuesAndDurations) {
    struct Case {
        const char *section, *member;
        json value;
        const char* text;
    } cases[] = {
        {"cell", "sig_str", 12, "OK"},
        {"cell", "sig_str", 31, "Unknown"},
        {"cell", "sig_str", 0, "Unknown"},
        {"cell", "sig_str", 9, "Marginal"},
        {"cell", "sig_str", 20, "Excellent"},
        {"cell", "buff", 7, "No"},
        {"GPS", "qual", 3, "Strong"},
        {"GPS", "qual", 4, "4"},
        {"GPS", "qual", "high", "high"},
        {"logging", "status", 3, "SD card not present"},
        {"telemetry", "status", 3, "Streaming Key rejected"},
        {"track", "status", 2.0, "Detected"},
        {"system", "serial", "0417", "0417"},
    };
    // A value without a name is shown as it stands: GPS quality 4 gives "4" and the text "high"
    // stays "high". Signal strength instead answers "Unknown" for 0 and 31. The number 2.0 finds
    // the name of code 2, and the serial number keeps its leading zero because it is text.
    for (const auto& c : cases)
        EXPECT_EQ(status_value_name(c.section, c.member, c.value), c.text)
            << c.section << "/" << c.member << " " << c.value.dump();
    // Durations are in milliseconds: 3723 s is 3600 + 120 + 3, hence 1:02:03.
    EXPECT_EQ(format_status_duration(3723000), "1:02:03");
    // The fraction has six digits and appears just when it is not zero.
    EXPECT_EQ(format_status_duration(1500), "0:00:01.500000");
    EXPECT_EQ(format_status_duration(0), "0:00:00");
    // Hours run on past 24 and are not turned into days.
    EXPECT_EQ(format_status_duration(360000000), "100:00:00");
}

TEST(StatusText, TheScreenInItsOrderWithBrokenSectionsKeptApart) {
    // The ordered JSON type keeps members as written, so foo shows b before a; the plain type
    // would sort them.
    const json status = json::parse(R"({
        "wifi": {"initialized": 1, "ap": {"active": false}, "client": {"active": false}},
        "foo": {"b": 2, "a": "x"},
        "GPS": {"init": 1, "qual": 2, "lat": 47.2, "lon": 14.7, "DOP": 0.9},
        "system": {"ver_major": 2, "ver_minor": 12, "ver_bugfix": 1, "serial": "0417",
                   "uptime": "soon"},
        "track": {"status": 0, "trackId": 7, "inLap": 1, "armed": 0}
    })");
    // With a null last argument there is nowhere to look up track 7, so the screen says that it
    // was not found.
    const auto sections =
        render_status_screen(status, "2.5.0", {std::string("demo"), std::string("d@x")}, nullptr);
    // The missing "sats" costs GPS its whole section, including the members that are present,
    // while Device and Track still follow. A text in place of the uptime is milder: it is shown as
    // it is and the rest of Device stays.
    EXPECT_EQ(status_screen_text(sections),
              "[Application]\n"
              "Application Version: 2.5.0\n"
              "[Vantor]\n"
              "Account: demo (d@x)\n"
              "[WiFi]\n"
              "Status: Initialized\n"
              "Access Point: Disabled\n"
              "Client: Disabled \n"
              "[foo]\n"
              "b: 2\n"
              "a: x\n"
              "[GPS]\n"
              "This section cannot be shown: it has no \"sats\"\n"
              "[Device]\n"
              "Version: 2.12.1\n"
              "Serial Number: 0417\n"
              "Uptime: soon\n"
              "[Track]\n"
              "Status: Searching\n"
              "Track: Track not found\n"
              "In lap: Yes\n"
              "Armed: No\n");
    // A null status still gives the two sections that do not depend on the device.
    EXPECT_EQ(status_screen_text(render_status_screen(json(), "2.5.0", {}, nullptr)),
              "[Application]\nApplication Version: 2.5.0\n[Vantor]\nAccount: Not logged in\n");
}

}  // namespace
}  // namespace dravik
