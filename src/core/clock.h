#pragma once
// The clock facade: everything that must run "on the GUI clock" goes through
// it. QtClock runs callbacks on the thread of the Qt event loop it was created
// on; ManualClock lets tests move time by hand.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/subscription.h"

class QObject;

namespace dravik {

using TimerId = std::uint64_t;
using Task = std::function<void()>;

class Clock {
  public:
    Clock();
    virtual ~Clock();
    // Runs the task on the clock's thread as soon as possible (from any thread).
    virtual void post(Task task) = 0;
    // Runs the task once after delay_ms. Returns an id for cancel().
    virtual TimerId schedule_once(int delay_ms, Task task) = 0;
    // Runs the task every interval_ms until cancelled.
    virtual TimerId schedule_interval(int interval_ms, Task task) = 0;
    // Cancels a pending one-shot or an interval; unknown ids are ignored.
    virtual void cancel(TimerId id) = 0;
    // Milliseconds on this clock's time line (monotonic).
    virtual std::int64_t now_ms() const = 0;

    // Scoped timers: ending the subscription cancels the timer, and waits for
    // its task when that runs on another thread.
    [[nodiscard]] Subscription schedule_once_scoped(int delay_ms, Task task);
    [[nodiscard]] Subscription schedule_interval_scoped(int interval_ms, Task task);

  private:
    struct ScopedTimers;
    Subscription scoped(TimerId id, std::shared_ptr<CallGate> gate);
    std::shared_ptr<ScopedTimers> scoped_timers_;
};

// Runs callbacks on the thread that owns the Qt event loop (the GUI thread in
// the application). Safe to call from any thread.
class QtClock : public Clock {
  public:
    QtClock();
    ~QtClock() override;
    void post(Task task) override;
    TimerId schedule_once(int delay_ms, Task task) override;
    TimerId schedule_interval(int interval_ms, Task task) override;
    void cancel(TimerId id) override;
    std::int64_t now_ms() const override;

  private:
    TimerId schedule(int ms, bool repeat, Task task);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A clock whose time moves only when a test calls advance(). Tasks run on the
// thread that calls advance() or run_pending().
class ManualClock : public Clock {
  public:
    void post(Task task) override;
    TimerId schedule_once(int delay_ms, Task task) override;
    TimerId schedule_interval(int interval_ms, Task task) override;
    void cancel(TimerId id) override;
    std::int64_t now_ms() const override;

    // Moves time forward by ms, running every task that falls due, in time order.
    void advance(std::int64_t ms);
    // Runs posted tasks and tasks due now.
    void run_pending() { advance(0); }
    std::size_t pending() const;

  private:
    struct Entry {
        TimerId id;
        std::int64_t interval;  // 0 for one-shots
        Task task;
    };
    mutable std::mutex mutex_;
    std::int64_t now_ = 0;
    TimerId last_id_ = 0;
    std::multimap<std::pair<std::int64_t, TimerId>, Entry> queue_;
};

}  // namespace dravik
