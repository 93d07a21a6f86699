#pragma once
// Scoped lifetimes for listeners, timers and posted tasks.
//
// A `Subscription` ends what it stands for (a listener in a list, a timer on a
// clock) when it is destroyed or reset. It holds its source weakly, so it may
// outlive the source, and it can be moved.
//
// A `CallGate` lets calls through until it is closed. Closing waits for calls
// that run on other threads, so once close() returns whatever the calls use
// may be destroyed; a call may close its own gate (it is not waited for).
// Every listener list below gives each listener a gate, and `PostGuard` gives
// one to the tasks an object posts.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dravik {

using ListenerId = std::uint64_t;

class CallGate {
  public:
    // Runs f unless the gate is closed; returns whether it ran.
    template <typename F>
    bool run(F&& f) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            running_.push_back(std::this_thread::get_id());
        }
        struct Finish {
            CallGate& gate;
            ~Finish() { gate.finish(); }
        } finish{*this};
        std::forward<F>(f)();
        return true;
    }

    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        const auto self = std::this_thread::get_id();
        done_.wait(lock, [this, self] {
            return std::all_of(running_.begin(), running_.end(),
                               [self](std::thread::id id) { return id == self; });
        });
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    void finish() {
        std::lock_guard lock(mutex_);
        running_.erase(std::find(running_.begin(), running_.end(), std::this_thread::get_id()));
        done_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool closed_ = false;
    std::vector<std::thread::id> running_;  // one entry per call in progress
};

// Where a subscription came from: the thing that can end it.
class SubscriptionSource {
  public:
    virtual ~SubscriptionSource() = default;
    // Ends `id`; returns false when the source does not know it (any more).
    virtual bool end(ListenerId id) = 0;
};

class Subscription {
  public:
    Subscription() = default;
    Subscription(std::weak_ptr<SubscriptionSource> source, ListenerId id)
        : source_(std::move(source)), id_(id) {}
    Subscription(Subscription&& other) noexcept
        : source_(std::move(other.source_)),
          id_(std::exchange(other.id_, 0)),
          owned_(std::move(other.owned_)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            source_ = std::move(other.source_);
            id_ = std::exchange(other.id_, 0);
            owned_ = std::move(other.owned_);
        }
        return *this;
    }

    // For what hands out no subscription of its own: runs `end` once, when
    // the subscription ends.
    static Subscription ending_with(std::function<void()> end) {
        struct Closure : SubscriptionSource {
            explicit Closure(std::function<void()> f) : fn(std::move(f)) {}
            bool end(ListenerId) override {
                auto f = std::exchange(fn, nullptr);
                if (f) f();
                return static_cast<bool>(f);
            }
            std::function<void()> fn;
        };
        auto closure = std::make_shared<Closure>(std::move(end));
        Subscription subscription(closure, 1);
        subscription.owned_ = std::move(closure);
        return subscription;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Ends the subscription now (when its source still exists). Returns
    // whether the source still had it.
    bool reset() {
        auto source = source_.lock();
        source_.reset();
        const ListenerId id = std::exchange(id_, 0);
        const bool ended = source && id != 0 && source->end(id);
        owned_.reset();
        return ended;
    }
    bool active() const { return id_ != 0 && !source_.expired(); }

  private:
    std::weak_ptr<SubscriptionSource> source_;
    ListenerId id_ = 0;
    std::shared_ptr<SubscriptionSource> owned_;  // a source only this subscription holds
};

// A thread-safe list of listeners. Emitting works on a snapshot taken under
// the list's lock and never holds it while listeners run, so a listener may
// add or end listeners (itself included). A listener ended after the snapshot
// is skipped, and ending one that runs on another thread waits for it.
template <typename... Args>
class ListenerList {
  public:
    using Listener = std::function<void(Args...)>;
    struct Entry {
        ListenerId id;
        std::shared_ptr<CallGate> gate;
        Listener fn;
    };
    // One emitting thread's copy of the list, refreshed only when it changed.
    struct Snapshot {
        std::uint64_t version = 0;
        std::vector<Entry> entries;
    };

    ListenerList() = default;
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    [[nodiscard]] Subscription add(Listener listener) {
        return Subscription(state_, add_permanent(std::move(listener)));
    }
    // A listener that stays until clear() or the list's end.
    ListenerId add_permanent(Listener listener) {
        std::lock_guard lock(state_->mutex);
        const ListenerId id = ++state_->last_id;
        ++state_->version;
        state_->entries.push_back({id, std::make_shared<CallGate>(), std::move(listener)});
        return id;
    }

    // Brings the snapshot up to date; returns whether the list has any listener.
    bool refresh(Snapshot& snapshot) const {
        std::lock_guard lock(state_->mutex);
        if (snapshot.version != state_->version) {
            snapshot.entries = state_->entries;
            snapshot.version = state_->version;
        }
        return !snapshot.entries.empty();
    }

    // Calls call(listener) for every listener of the snapshot still subscribed.
    template <typename Call>
    static void call_each(const Snapshot& snapshot, Call&& call) {
        for (const Entry& entry : snapshot.entries)
            entry.gate->run([&call, &entry] { call(entry.fn); });
    }

    void emit(Args... args) const {
        Snapshot snapshot;
        if (!refresh(snapshot)) return;
        call_each(snapshot, [&](const Listener& fn) { fn(args...); });
    }

    void clear() {
        std::vector<Entry> ended;
        {
            std::lock_guard lock(state_->mutex);
            ++state_->version;
            ended.swap(state_->entries);
        }
        for (const Entry& entry : ended) entry.gate->close();
    }

    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries.size();
    }

  private:
    struct State : SubscriptionSource {
        std::mutex mutex;
        ListenerId last_id = 0;
        std::uint64_t version = 1;
        std::vector<Entry> entries;

        bool end(ListenerId id) override {
            std::unique_lock lock(mutex);
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [id](const Entry& entry) { return entry.id == id; });
            if (it == entries.end()) return false;
            Entry ended = std::move(*it);
            entries.erase(it);
            ++version;
            // Not under the lock: the running listener may add or end others.
            lock.unlock();
            ended.gate->close();
            return true;
        }
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Guards the tasks an object posts to a clock (or hands out as callbacks):
// once the guard is destroyed they do nothing, and destroying it waits for
// one that runs on another thread. Declare it last among the members, so it
// goes first.
class PostGuard {
  public:
    PostGuard() = default;
    PostGuard(const PostGuard&) = delete;
    PostGuard& operator=(const PostGuard&) = delete;
    ~PostGuard() { close(); }

    // From now on the guarded tasks do nothing.
    void close() { gate_->close(); }

    // f wrapped so that it runs only while the guard exists.
    template <typename F>
    auto wrap(F f) const {
        return [gate = gate_, f = std::move(f)](auto&&... args) {
            gate->run([&] { f(std::forward<decltype(args)>(args)...); });
        };
    }

  private:
    std::shared_ptr<CallGate> gate_ = std::make_shared<CallGate>();
};

}  // namespace dravik
