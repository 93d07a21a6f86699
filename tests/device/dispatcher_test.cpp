/*
 * Checks how received messages reach listeners, and how a raw line becomes a message. A message
 * goes to the listeners of one name, chosen by walking its members in the order received, which is
 * why the parser has to keep member order. Removing a listener is also a promise that its call is
 * over, so whatever it captured may be destroyed afterwards; a test with two threads holds a call
 * open to prove that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/json_reader.h"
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
        // A new dispatcher for each row keeps the listeners of earlier rows from adding to the
        // text collected in ran.
        ApiDispatcher dispatcher;
        std::string ran;
        std::vector<Subscription> subs;
        for (const auto& name : c.subscribed)
            subs.push_back(dispatcher.add_listener(
                name, [&ran, name](const Message&, MessageSource*) { ran += name; }));
        dispatcher.dispatch_msg(Message::parse(c.message), nullptr);
        EXPECT_EQ(ran, c.expected) << c.message;
    }
}

TEST(ApiDispatcher, ListenerFailureDoesNotStopTheOthersAndRemovalWorks) {
    ApiDispatcher dispatcher;
    int good = 0;
    // The throwing listener is registered ahead of the counting one, so the count can reach 1 just
    // when the exception is caught between the two calls.
    const auto failing = dispatcher.add_listener(
        "s", [](const Message&, MessageSource*) { throw std::runtime_error("boom"); });
    auto id = dispatcher.add_listener("s", [&good](const Message&, MessageSource*) { ++good; });
    dispatcher.dispatch_msg(Message::parse(R"({"s":{"t":1}})"), nullptr);
    EXPECT_EQ(good, 1);
    dispatcher.remove_listener("s", id);
    dispatcher.dispatch_msg(Message::parse(R"({"s":{"t":1}})"), nullptr);
    EXPECT_EQ(good, 1);
}

TEST(DvxApiParse, AcceptsControlCharactersInsideStringsAndKeepsMemberOrder) {
    // The escapes are resolved by C++, so the parser sees a real tab and a real line feed inside
    // the string, which strict JSON forbids. "z" stands before "a" to tell received order from
    // sorted order.
    const Message msg =
        DvxApi::parse_line("{\"scriptCfg\":{\"data\":\"a\tb\nc\"},\"z\":1,\"a\":2}");
    EXPECT_EQ(msg["scriptCfg"]["data"], "a\tb\nc");
    EXPECT_EQ(msg.begin().key(), "scriptCfg");
    EXPECT_EQ(std::next(msg.begin()).key(), "z");
    EXPECT_THROW(DvxApi::parse_line("not json"), JsonReadError);
    EXPECT_THROW(DvxApi::parse_line("{\"a\":1"), JsonReadError);
    // A logger line of nothing but brackets is refused, not followed down.
    EXPECT_THROW(DvxApi::parse_line("{\"s\":" + std::string(200000, '[')), JsonReadError);
}

TEST(ApiDispatcher, RemovalWaitsForARunningCallAndStopsLaterOnes) {
    ApiDispatcher dispatcher;
    // The two promises fix the interleaving: entered reports that the listener is running, and
    // release keeps it running until the test lets go.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> call_finished{false};
    std::atomic<int> calls{0};
    Subscription id = dispatcher.add_listener("ver", [&](const Message&, MessageSource*) {
        // The first call alone may signal and block, because setting the same promise a second
        // time would throw.
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
        call_finished = true;
    });
    std::thread receiver([&] { dispatcher.dispatch_msg(Message::parse(R"({"ver":1})"), nullptr); });
    entered.get_future().wait();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        dispatcher.remove_listener("ver", id);
        removed = true;
        // What the listener captured may go now: the call must be over.
        EXPECT_TRUE(call_finished.load());
    });
    // The pause gives the remover time to reach its wait. A slow thread start cannot fail the
    // check, since removed is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load()) << "removal returned while the listener was still running";
    // Both threads depend on this: the receiver sits in the listener and the remover waits for the
    // receiver, so joining before the release would hang.
    release.set_value();
    remover.join();
    receiver.join();
    // Nothing is subscribed to "ver" any more, so the count stays at the single call that was held
    // open.
    dispatcher.dispatch_msg(Message::parse(R"({"ver":2})"), nullptr);
    EXPECT_EQ(calls.load(), 1);

    // A listener may remove itself without waiting on itself.
    Subscription self;
    self = dispatcher.add_listener(
        "x", [&](const Message&, MessageSource*) { dispatcher.remove_listener("x", self); });
    dispatcher.dispatch_msg(Message::parse(R"({"x":1})"), nullptr);
    EXPECT_EQ(dispatcher.listener_count("x"), 0u);
}

}  // namespace
}  // namespace dravik
