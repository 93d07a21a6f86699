// The setup guide's steps without widgets: the shipped step file, the errors
// a malformed one gives, the steps a logger lacks the hardware for, the
// connection types offered, and the streaming key as it is cleaned.
#include "app/setup_steps.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/connectivity_config.h"
#include "core/file_util.h"
#include "support/test_support.h"

namespace dravik {
namespace {

// Reduces the steps to their keys in list order, so that one comparison covers order, missing
// steps and extra ones.
std::vector<std::string> keys_of(const SetupSteps& steps) {
    std::vector<std::string> keys;
    for (const SetupStep& s : steps.steps()) keys.push_back(s.key);
    return keys;
}

TEST(SetupSteps, TheShippedFileListsEveryStepInOrderWithTheCellularFlags) {
    const SetupSteps steps =
        SetupSteps::read_file(join_path(test::resource_base(), "resource/setup/setup.json"));
    // This list has to change together with the step file, as an added, removed or moved step
    // fails here.
    EXPECT_EQ(keys_of(steps),
              (std::vector<std::string>{"intro", "device", "connection", "preset", "tracks",
                                        "vantor", "cellservice", "tour", "configsetup", "dashboard",
                                        "analysis", "finish"}));
    for (const SetupStep& s : steps.steps()) {
        // A step marked complete in the shipped file would be passed over by next(), so a new user
        // would not see it.
        EXPECT_FALSE(s.complete) << s.key;
        EXPECT_FALSE(s.title.empty()) << s.key;
        // The flag is empty for the other steps, which means that no capability is needed to keep
        // them.
        EXPECT_EQ(s.requires_flag, s.key == "vantor" || s.key == "cellservice" ? "cell" : "")
            << s.key;
        // Every picture the step names is there.
        const SetupScreenInfo* info = find_setup_screen(s.key);
        // An ASSERT, because info is dereferenced next and a null pointer would crash the test.
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(std::filesystem::exists(
            join_path(test::resource_base(), std::string("resource/") + info->background)))
            << info->background;
    }
    for (const SetupDevice& d : setup_devices())
        EXPECT_TRUE(std::filesystem::exists(
            join_path(test::resource_base(), std::string("resource/") + d.image)))
            << d.image;
}

TEST(SetupSteps, AMalformedFileSaysWhatIsWrong) {
    // Steps are counted from 1 in the messages: in the third case the stray 3 is the second entry,
    // hence "step 2".
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not valid JSON"},
        {R"({"stages": []})", "no list \"steps\""},
        {R"({"steps": [{"key": "intro", "title": "A"}, 3]})", "step 2 is not an object"},
        {R"({"steps": [{"title": "A"}]})", "step 1 has no \"key\""},
        {R"({"steps": [{"key": "wizard", "title": "A"}]})", "no screen for the key \"wizard\""},
        {R"({"steps": [{"key": "intro", "title": 5}]})", "\"title\" is not text"},
        {R"({"steps": [{"key": "intro", "title": "A", "complete": "no"}]})",
         "\"complete\" is not true/false"},
    };
    for (const auto& [text, why] : cases) {
        // The failure is recorded without leaving the loop, so one accepted text does not hide the
        // cases after it. The message needs to contain the fragment, not equal it.
        try {
            SetupSteps::read(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const SetupFileError& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
    // A file that cannot be read throws the same type as a malformed one, so one handler covers
    // both.
    EXPECT_THROW(SetupSteps::read_file("/nonexistent/setup.json"), SetupFileError);
}

TEST(SetupSteps, ALoggerWithoutTheFlagLosesItsStepsAndTheNextIsTheFirstNotDone) {
    SetupSteps steps = SetupSteps::read(R"({"steps": [
        {"key": "intro", "title": "Welcome", "complete": true},
        {"key": "device", "title": "Device", "device": "DVX_MK3"},
        {"key": "cellservice", "title": "Cell", "requiresFlag": "cell"},
        {"key": "finish", "title": "Finish"}]})");
    // The device is taken from the step that names one, not from a member at the top of the file.
    EXPECT_EQ(steps.device, "DVX_MK3");
    EXPECT_EQ(steps.next(), 1u) << "a step done in the file is passed";
    Capabilities caps;
    caps.flags = {"usb", "gps"};
    // "cell" is not among the flags, so cellservice goes and finish moves from index 3 to 2.
    // Indices taken before this call may no longer fit, which is why the calls below use the new
    // ones.
    steps.drop_unsupported(caps);
    EXPECT_EQ(keys_of(steps), (std::vector<std::string>{"intro", "device", "finish"}));
    steps.complete(1);
    EXPECT_EQ(steps.next(), 2u);
    EXPECT_TRUE(steps.is_last(2));
    steps.complete(2);
    // No value means that every step is done; callers have to test for it before using the index.
    EXPECT_FALSE(steps.next().has_value());
}

TEST(SetupSteps, ConnectionTypesFollowTheLinkAndTheDevice) {
    using Types = std::vector<std::string>;
    // The first argument decides on its own: USB is the one choice even though the second is also
    // true. With both false WiFi alone is left, and with just the second true the device decides
    // whether Bluetooth is offered.
    EXPECT_EQ(setup_connection_types(true, true, "DVX_MK3"), Types{"USB"});
    EXPECT_EQ(setup_connection_types(false, false, "DVX_MK3"), Types{"WiFi"});
    EXPECT_EQ(setup_connection_types(false, true, "DVX_MK3"),
              (Types{"Bluetooth", "USB OTG", "WiFi"}));
    EXPECT_EQ(setup_connection_types(false, true, "VB_MK1"), (Types{"USB OTG", "WiFi"}));
    // The type is the part of the device name before the underscore, and an empty name gives an
    // empty type.
    EXPECT_EQ(setup_preset_type("DVX_MK3"), "DVX");
    EXPECT_EQ(setup_preset_type("VB_MK2"), "VB");
    EXPECT_EQ(setup_preset_type(""), "");
}

TEST(StreamingKey, OnlyLettersAndDigitsUpToThirtyFour) {
    // The limit of 34 counts the characters kept, not those typed. "a-b-c-" and 40 z give abc and
    // 31 z; cutting to 34 before cleaning would leave just 28 z.
    const std::pair<std::string, std::string> cases[] = {
        {"ab-cd ef!gh", "abcdefgh"},
        {" K3y_07\t", "K3y07"},
        {std::string(40, 'x'), std::string(34, 'x')},
        {"a-b-c-" + std::string(40, 'z'), "abc" + std::string(31, 'z')},
        {"\xc3\xa9t\xc3\xa9", "t"},  // "été": letters outside ASCII go
        {"---", ""},
    };
    for (const auto& [typed, key] : cases) EXPECT_EQ(clean_streaming_key(typed), key) << typed;
    // The telemetry editor's rule is the same: what cleaning keeps may be stored.
    EXPECT_EQ(streaming_key_problem("K3y07"), "");
    // Unlike cleaning, this check removes nothing: it answers with a message, or with an empty
    // text when the key may be stored.
    EXPECT_EQ(streaming_key_problem("K3y 07"), "Only numbers / letters allowed");
    EXPECT_EQ(streaming_key_problem("K3y-07"), "Only numbers / letters allowed");
    // Only the ends are trimmed, because a space inside a network name belongs to it.
    EXPECT_EQ(trimmed_link_text(" My Net\r\n"), "My Net");
    // Empty is accepted as a case of its own, although five characters are too few and eight are
    // enough.
    EXPECT_TRUE(acceptable_ap_password(""));
    EXPECT_FALSE(acceptable_ap_password("12345"));
    EXPECT_TRUE(acceptable_ap_password("12345678"));
}

}  // namespace
}  // namespace dravik
