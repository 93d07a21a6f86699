#include <gtest/gtest.h>

#include "device/api_dispatcher.h"
#include "device/dvx_api.h"

namespace dravik {
namespace {

TEST(ApiDispatcher, DispatchesTheFirstNameThatHasListenersOnly) {
    struct Case {
        const char* message;
        std::vector<std::string> subscribed;
        std::string expected;  // names whose listeners ran, in order
    };
    const Case cases[] = {
        {R"({"a":1,"b":2})", {"b"}, "b"},
        {R"({"a":1,"b":2})", {"a", "b"}, "a"},
        {R"({"b":1,"a":2})", {"a", "b"}, "b"},  // received order, not sorted order
        {R"({"c":1})", {"a"}, ""},
    };
    for (const auto& c : cases) {
        ApiDispatcher dispatcher;
        std::string ran;
        for (const auto& name : c.subscribed)
            dispatcher.add_listener(name, [&ran, name](const Message&, MessageSource*) { ran += name; });
        dispatcher.dispatch_msg(Message::parse(c.message), nullptr);
        EXPECT_EQ(ran, c.expected) << c.message;
    }
}

TEST(ApiDispatcher, ListenerFailureDoesNotStopTheOthersAndRemovalWorks) {
    ApiDispatcher dispatcher;
    int good = 0;
    dispatcher.add_listener("s", [](const Message&, MessageSource*) { throw std::runtime_error("boom"); });
    const auto id = dispatcher.add_listener("s", [&good](const Message&, MessageSource*) { ++good; });
    dispatcher.dispatch_msg(Message::parse(R"({"s":{"t":1}})"), nullptr);
    EXPECT_EQ(good, 1);
    dispatcher.remove_listener("s", id);
    dispatcher.dispatch_msg(Message::parse(R"({"s":{"t":1}})"), nullptr);
    EXPECT_EQ(good, 1);
}

TEST(DvxApiParse, AcceptsControlCharactersInsideStringsAndKeepsMemberOrder) {
    const Message msg = DvxApi::parse_line("{\"scriptCfg\":{\"data\":\"a\tb\nc\"},\"z\":1,\"a\":2}");
    EXPECT_EQ(msg["scriptCfg"]["data"], "a\tb\nc");
    EXPECT_EQ(msg.begin().key(), "scriptCfg");
    EXPECT_EQ(std::next(msg.begin()).key(), "z");
    EXPECT_THROW(DvxApi::parse_line("not json"), nlohmann::json::parse_error);
    EXPECT_THROW(DvxApi::parse_line("{\"a\":1"), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace dravik
