// Every way to listen hands back a Subscription with the same guarantees: it
// may outlive its source and be moved; a listener may end itself or another
// during an emit; and ending one while another thread emits waits for a call
// in progress, so what the listener uses may go at once. Each case runs
// against the real source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/event.h"
#include "device/api_dispatcher.h"
#include "live/data_bus.h"

namespace dravik {
namespace {

// A source of one kind: how to listen to it and how to make it call its listeners.
class Rig {
  public:
    virtual ~Rig() = default;
    // Takes a listener without arguments, so that the same test bodies run on sources whose
    // callbacks differ; each rig wraps it in the signature its source expects.
    virtual Subscription listen(std::function<void()> listener) = 0;
    // Must call each active listener once, on the calling thread, before it returns. The tests
    // count calls directly afterwards.
    virtual void emit() = 0;
};

// Gives the bus metadata and one sample up front, because a channel listener is called only when
// its channel has a value. The value stays on the bus, so each later cycle repeats it.
class BusRig : public Rig {
  public:
    BusRig() {
        ChannelMetaCollection metas;
        metas.fromJson(nlohmann::ordered_json::parse(R"([{"nm": "RPM"}])"));
        bus.update_channel_meta(metas);
        Sample sample;
        sample.samples.push_back({1000, metas.channel_metas.front()});
        bus.update_samples(sample);
    }
    DataBus bus;
};

struct SampleRig : BusRig {
    Subscription listen(std::function<void()> f) override {
        return bus.add_sample_listener([f](const ChannelValueMap&) { f(); });
    }
    void emit() override { bus.notify_listeners(); }
};

struct ChannelRig : BusRig {
    Subscription listen(std::function<void()> f) override {
        return bus.addChannelListener("RPM", [f](double) { f(); });
    }
    void emit() override { bus.notify_listeners(); }
};

struct MetaRig : BusRig {
    Subscription listen(std::function<void()> f) override {
        return bus.addMetaListener([f](const ChannelMetaMap&) { f(); });
    }
    void emit() override {
        bus.update_channel_meta(ChannelMetaCollection{});  // metadata listeners hear only news
        bus.notify_listeners();
    }
};

// The listener is registered for the key "ver", which the fixed message contains, so each dispatch
// reaches it. The message source is null and the wrapper ignores it.
struct DispatcherRig : Rig {
    Subscription listen(std::function<void()> f) override {
        return dispatcher.add_listener("ver", [f](const Message&, MessageSource*) { f(); });
    }
    void emit() override { dispatcher.dispatch_msg(message, nullptr); }
    ApiDispatcher dispatcher;
    const Message message = Message::parse(R"({"ver": 1})");
};

struct EventRig : Rig {
    Subscription listen(std::function<void()> f) override { return event.subscribe_scoped(f); }
    void emit() override { event.emit(); }
    Event<> event;
};

// An interval of 1 ms and an advance of 1 ms make one emit equal to one tick.
struct TimerRig : Rig {
    Subscription listen(std::function<void()> f) override {
        return clock.schedule_interval_scoped(1, f);
    }
    void emit() override { clock.advance(1); }
    ManualClock clock;
};

// Holds a factory instead of a rig, so each test starts with a new source and no listeners left
// over from another test.
struct SourceCase {
    const char* name;
    std::function<std::unique_ptr<Rig>()> make;
};

// The lambda's unique_ptr<R> converts to unique_ptr<Rig>, and Rig's virtual destructor makes
// deleting through the base pointer correct.
template <typename R>
SourceCase source(const char* name) {
    return {name, [] { return std::make_unique<R>(); }};
}

const SourceCase kSources[] = {
    source<SampleRig>("DataBus::add_sample_listener"),
    source<ChannelRig>("DataBus::addChannelListener"),
    source<MetaRig>("DataBus::addMetaListener"),
    source<DispatcherRig>("ApiDispatcher::add_listener"),
    source<EventRig>("Event::subscribe_scoped"),
    source<TimerRig>("Clock::schedule_interval_scoped"),
};

TEST(ListenerLifetime, SubscriptionOutlivesItsSourceAndMoves) {
    for (const auto& c : kSources) {
        SCOPED_TRACE(c.name);
        auto rig = c.make();
        int calls = 0;
        Subscription kept;
        {
            Subscription first = rig->listen([&calls] { ++calls; });
            kept = std::move(first);
            EXPECT_FALSE(first.active());
        }  // the moved-from subscription ends nothing
        rig->emit();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(kept.active());

        // Adds 10 instead of 1, so the total tells which listener ran: the second emit must bring
        // 1 to 2, and 12 would mean the replaced listener was still registered.
        Subscription other = rig->listen([&calls] { calls += 10; });
        other = std::move(kept);  // the listener it held ends, the moved one stays
        rig->emit();
        EXPECT_EQ(calls, 2);

        // Destroys the source while a subscription to it still exists. The subscription has to
        // notice, since its reset() must not reach into the dead source.
        rig.reset();
        EXPECT_FALSE(other.active());
        EXPECT_FALSE(other.reset()) << "the source is gone: nothing to end";
    }
}

TEST(ListenerLifetime, ListenerEndsItselfAndAnotherDuringAnEmit) {
    for (const auto& c : kSources) {
        SCOPED_TRACE(c.name);
        auto rig = c.make();
        int first_calls = 0, second_calls = 0;
        // Declared before either listener exists, because the first listener captures both by
        // reference and ends them while it runs.
        Subscription first, second;
        first = rig->listen([&] {
            ++first_calls;
            // Ends the subscription from inside its own call. reset() waits for a call on another
            // thread, but waiting here would block forever, as the call cannot finish before
            // reset() returns.
            first.reset();
            second.reset();
        });
        second = rig->listen([&] { ++second_calls; });
        rig->emit();
        rig->emit();
        EXPECT_EQ(first_calls, 1);
        EXPECT_EQ(second_calls, 0) << "ended during the emit, before its turn";
        EXPECT_FALSE(first.active());
    }
}

// One thread emits without pause while this one subscribes and unsubscribes 50 times per source.
// Each round frees the listener's data right after reset() and then checks that no call was still
// running and that none comes later.
TEST(ListenerLifetime, EndingWhileAnotherThreadEmitsWaitsForTheCall) {
    for (const auto& c : kSources) {
        SCOPED_TRACE(c.name);
        auto rig = c.make();
        std::atomic<bool> stop{false};
        std::thread emitter([&] {
            while (!stop) rig->emit();
        });
        int late_calls = 0, ended_mid_call = 0;
        for (int round = 0; round < 50; ++round) {
            // What the listener reaches: freed as soon as the subscription ends.
            auto owned = std::make_unique<std::vector<int>>();
            // The flags are shared and captured by value, so even a listener that ran too late
            // could still record the fact. Only the vector is reached through a raw pointer and
            // really ends with the round.
            auto ended = std::make_shared<std::atomic<bool>>(false);
            auto in_call = std::make_shared<std::atomic<bool>>(false);
            auto late = std::make_shared<std::atomic<int>>(0);
            auto called = std::make_shared<std::atomic<bool>>(false);
            std::vector<int>* target = owned.get();
            Subscription sub = rig->listen([target, ended, in_call, late, called] {
                if (*ended) ++*late;
                *in_call = true;
                // The repeated work makes a call last long enough for reset() to have a chance of
                // falling into the middle of it.
                for (int i = 0; i < 200; ++i) target->push_back(i);
                target->clear();
                *in_call = false;
                *called = true;
            });
            // Waits until the listener has run at least once, so the round tests a listener that
            // is in use. The limit of two seconds keeps a source that does not call from hanging
            // the test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!*called && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            sub.reset();
            // Read directly after reset(): a flag that is still set means reset() did not wait for
            // the running call. The ended flag is raised only after this, so that calls before the
            // end do not count as late.
            ended_mid_call += in_call->load();
            *ended = true;
            owned.reset();
            // Time for more emits, so a listener wrongly kept would run.
            for (int spin = 0; spin < 1000 && *late == 0; ++spin) std::this_thread::yield();
            late_calls += *late;
        }
        // The emitter has to be stopped and joined before the rig goes out of scope, because its
        // loop uses the rig.
        stop = true;
        emitter.join();
        EXPECT_EQ(ended_mid_call, 0) << "reset() returned while the listener still ran";
        EXPECT_EQ(late_calls, 0) << "a listener ran after its subscription ended";
    }
}

TEST(ListenerLifetime, PostGuardDropsTasksOnceItIsGone) {
    ManualClock clock;
    int runs = 0;
    {
        PostGuard guard;
        clock.post(guard.wrap([&runs] { ++runs; }));
        clock.run_pending();
        // This task is still queued when the guard is destroyed at the end of the block, so the
        // later run_pending() skips its body and the count stays at 1.
        clock.post(guard.wrap([&runs] { ++runs; }));
    }
    clock.run_pending();
    EXPECT_EQ(runs, 1);

    // Destroying the guard waits for a guarded task that runs on another thread.
    auto guard = std::make_unique<PostGuard>();
    std::atomic<bool> entered{false}, finished{false};
    std::atomic<bool> release{false};
    // The wrapped task is moved into the thread's own closure, so it does not depend on the guard
    // variable. The flags are captured by reference, which is why both threads are joined before
    // the test ends.
    std::thread runner([&, task = guard->wrap([&] {
        entered = true;
        while (!release) std::this_thread::yield();
        finished = true;
    })] { task(); });
    while (!entered) std::this_thread::yield();
    // The release has to come from a third thread, since this one is blocked in guard.reset()
    // until the task finishes. The delay of 20 ms gives reset() time to start waiting first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release = true;
    });
    guard.reset();
    EXPECT_TRUE(finished.load()) << "the guard went while its task still ran";
    runner.join();
    releaser.join();
}

TEST(ListenerLifetime, ScopedTimerCancelsWhenReplacedOrEnded) {
    ManualClock clock;
    std::vector<std::string> fired;
    Subscription timer = clock.schedule_once_scoped(10, [&] { fired.push_back("first"); });
    // Both timers are due at 10 ms, but assigning the new subscription ends the old one, so only
    // "second" fires.
    timer = clock.schedule_once_scoped(10, [&] { fired.push_back("second"); });  // replaces it
    clock.advance(10);
    EXPECT_EQ(fired, std::vector<std::string>{"second"});
    timer = clock.schedule_interval_scoped(5, [&] { fired.push_back("tick"); });
    clock.advance(10);
    timer.reset();
    clock.advance(10);
    // An interval of 5 ms ticks twice in the first 10 ms and not at all after reset().
    EXPECT_EQ(fired, (std::vector<std::string>{"second", "tick", "tick"}));
    // Neither the timer that fired, nor the replaced one, nor the ended interval may leave an
    // entry in the clock.
    EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace
}  // namespace dravik
