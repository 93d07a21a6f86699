#include "core/event.h"

#include <gtest/gtest.h>

#include <memory>

namespace dravik {
namespace {

TEST(Event, ScopedSubscriptionEndsWithItsOwnerAndSurvivesTheEvent) {
    auto event = std::make_unique<Event<int>>();
    int calls = 0;
    {
        auto sub = event->subscribe_scoped([&calls](int v) { calls += v; });
        event->emit(2);
        EXPECT_TRUE(sub.active());
    }
    event->emit(5);  // the subscription went out of scope: no call
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(event->size(), 0u);

    // A subscriber that outlives the event it listened to.
    auto late = event->subscribe_scoped([&calls](int v) { calls += v; });
    event.reset();
    EXPECT_FALSE(late.active());
    late.reset();  // must not touch the destroyed event
    EXPECT_EQ(calls, 2);
}

TEST(Event, MovedSubscriptionUnsubscribesOnce) {
    Event<> event;
    int calls = 0;
    Event<>::Subscription kept;
    {
        auto first = event.subscribe_scoped([&calls] { ++calls; });
        kept = std::move(first);
    }
    event.emit();
    EXPECT_EQ(calls, 1) << "moving the subscription keeps it";
    kept = Event<>::Subscription();
    event.emit();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace dravik
