/*
 * Checks the text rules behind the script editor: how a log window grows and is trimmed, and how a
 * script is packed into preset content and taken out again. The log cases go through
 * append_device_log, which edits the window in place, and compare the whole result. The preset
 * test sends one script there and back, then hands over malformed content and looks for the reason
 * in the thrown std::runtime_error.
 */
#include "config/script_editor_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace dravik {
namespace {

// The log window: CR and NUL dropped, the newest characters kept.
TEST(ScriptEditorRules, TheLogWindowKeepsTheNewestCleanedCharacters) {
    using namespace std::string_literals;
    // The 'a' block is exactly the surplus: 12,000 characters against a limit of 10,000 drop
    // 2,000, so just the 'b' block may be left.
    const std::string twelve_thousand = std::string(2000, 'a') + std::string(10000, 'b');
    struct Case {
        const char* name;
        std::string window;
        std::string incoming;
        std::size_t max;
        std::string expected;
    };
    // The s suffix in the NUL case keeps the embedded zeros, where a plain literal would end at
    // the first one. One over the limit: 5 + 6 characters against 10 drop the leading '1'.
    const Case cases[] = {
        {"line ends lose their CR", "", "one\r\ntwo\r\n", 100, "one\ntwo\n"},
        {"NUL characters are dropped", "x", "a\0b\0"s, 100, "xab"},
        {"appended after what is there", "old\n", "new\n", 100, "old\nnew\n"},
        {"exactly the limit stays whole", "12345", "67890", 10, "1234567890"},
        {"over the limit keeps the last characters", "12345", "678901", 10, "2345678901"},
        {"a 12,000 character log keeps its last 10,000", "", twelve_thousand,
         LOGWINDOW_MAX_LENGTH_DESKTOP, std::string(10000, 'b')},
        {"removed characters do not count", "", std::string(9000, 'c') + std::string(3000, '\r'),
         LOGWINDOW_MAX_LENGTH_DESKTOP, std::string(9000, 'c')},
        {"the mobile limit", std::string(999, 'd'), "ef", LOGWINDOW_MAX_LENGTH_MOBILE,
         std::string(998, 'd') + "ef"},
        // Four characters in eight bytes: counted as characters, never cut inside one.
        {"characters, not bytes", "", "\xC3\xA9\xE2\x82\xAC\xC3\xA9z", 3, "\xE2\x82\xAC\xC3\xA9z"},
        {"nothing incoming changes nothing", "keep", "", 4, "keep"},
    };
    for (const Case& c : cases) {
        std::string window = c.window;
        append_device_log(window, c.incoming, c.max);
        EXPECT_EQ(window, c.expected) << c.name;
    }
}

TEST(ScriptEditorRules, ScriptPresetsCarryTheScriptAndMalformedOnesSayWhy) {
    const std::string script = "function onTick()\n  setTickRate(10)\nend\n";
    EXPECT_EQ(script_from_preset(script_preset_content(script)), script);
    // The cloud hands the content over as JSON text.
    EXPECT_EQ(script_from_preset(nlohmann::json(script_preset_content(script).dump())), script);
    EXPECT_EQ(script_preset_content("x").dump(), R"({"scriptCfg":{"data":"x"}})");

    struct Bad {
        nlohmann::json content;
        const char* reason;
    };
    // The last row has no fixed wording to look for: find("") matches at 0, so it checks just that
    // a std::runtime_error comes out.
    const Bad bad[] = {
        {nlohmann::json::array(), "not a JSON object"},
        {{{"analogCfg", 1}}, "no scriptCfg"},
        {{{"scriptCfg", "text"}}, "scriptCfg is not an object"},
        {{{"scriptCfg", {{"page", 0}}}}, "scriptCfg has no data"},
        {{{"scriptCfg", {{"data", 5}}}}, "scriptCfg.data is not text"},
        {"{\"scriptCfg\": {\"data\": \"cut", ""},  // JSON text cut off
    };
    for (const Bad& b : bad) {
        try {
            // A JSON parse exception is no std::runtime_error, so one that got through here would
            // miss the catch below and fail the test.
            script_from_preset(b.content);
            ADD_FAILURE() << b.content.dump() << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.reason), std::string::npos)
                << b.content.dump() << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace dravik
