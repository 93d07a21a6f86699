/*
 * Provides timers and posted tasks in two forms: one driven by a Qt event loop, the other by a
 * time value that moves only on request. Both hand out ids from a counter, and a cancel uses that
 * id to find the timer. Scoped timers are built on top of either form: each task runs through a
 * gate, and ending the subscription first cancels the timer and then closes the gate. The Qt form
 * touches its timer table on one thread only, while the manual form guards its queue with a mutex
 * and runs tasks outside it.
 */
#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <unordered_map>

namespace dravik {

// Links a timer id to the gate its task runs through. A one-shot that has fired keeps its entry
// until its subscription ends.
struct Clock::ScopedTimers : SubscriptionSource {
    explicit ScopedTimers(Clock& c) : clock(c) {}
    bool end(ListenerId id) override {
        std::shared_ptr<CallGate> gate;
        {
            // The entry is taken out under the lock, so of several calls for one id only the first
            // gets the gate and the rest return false.
            std::lock_guard lock(mutex);
            auto it = gates.find(id);
            if (it == gates.end()) return false;
            gate = std::move(it->second);
            gates.erase(it);
        }
        // Cancel stops future runs, and closing the gate deals with a task already under way. Both
        // happen after the mutex is released, since closing may wait for a task that itself
        // creates or ends a scoped timer and needs this mutex.
        clock.cancel(id);
        gate->close();
        return true;
    }

    Clock& clock;
    std::mutex mutex;
    std::unordered_map<TimerId, std::shared_ptr<CallGate>> gates;
};

Clock::Clock() : scoped_timers_(std::make_shared<ScopedTimers>(*this)) {}

Clock::~Clock() = default;

// The id exists only once the timer is scheduled, so the gate is registered afterwards. A task
// that fires in between still works, because it holds its own reference to the gate.
Subscription Clock::scoped(TimerId id, std::shared_ptr<CallGate> gate) {
    std::lock_guard lock(scoped_timers_->mutex);
    scoped_timers_->gates.emplace(id, std::move(gate));
    return Subscription(scoped_timers_, id);
}

Subscription Clock::schedule_once_scoped(int delay_ms, Task task) {
    auto gate = std::make_shared<CallGate>();
    const TimerId id = schedule_once(delay_ms, [gate, task = std::move(task)] { gate->run(task); });
    return scoped(id, std::move(gate));
}

Subscription Clock::schedule_interval_scoped(int interval_ms, Task task) {
    auto gate = std::make_shared<CallGate>();
    const TimerId id =
        schedule_interval(interval_ms, [gate, task = std::move(task)] { gate->run(task); });
    return scoped(id, std::move(gate));
}

// All timer bookkeeping happens on the owner's thread: every creation is
// queued to it, and queued calls run in the order they were made, so a cancel
// queued after its creation always finds the timer, or finds it gone because
// it already fired or was cancelled.
struct QtClock::Impl {
    // Its thread is the one that created the clock. Queued calls and timeouts run there, and it is
    // the parent of the timers.
    QObject owner;
    QElapsedTimer elapsed;
    std::atomic<TimerId> last_id{0};
    std::unordered_map<TimerId, QTimer*> timers;  // owner thread only

    template <typename F>
    void on_owner_thread(F&& f) {
        QMetaObject::invokeMethod(&owner, std::forward<F>(f), Qt::QueuedConnection);
    }
};

QtClock::QtClock() : impl_(std::make_unique<Impl>()) { impl_->elapsed.start(); }

// Touches the timer table directly, so destroy the clock on the owner's thread. Timers already
// waiting for deleteLater are no longer in the table and go with their parent, the owner.
QtClock::~QtClock() {
    for (auto& [id, timer] : impl_->timers) delete timer;
}

void QtClock::post(Task task) { impl_->on_owner_thread(std::move(task)); }

// The id is returned before the timer exists, as the timer is created by a queued call. The delay
// therefore counts from when the event loop reaches that call.
TimerId QtClock::schedule(int ms, bool repeat, Task task) {
    const TimerId id = ++impl_->last_id;
    Impl* impl = impl_.get();
    impl->on_owner_thread([impl, id, ms, repeat, task = std::move(task)]() mutable {
        auto* timer = new QTimer(&impl->owner);
        timer->setSingleShot(!repeat);
        timer->setTimerType(Qt::PreciseTimer);
        impl->timers[id] = timer;
        QObject::connect(timer, &QTimer::timeout, &impl->owner, [impl, id, repeat, task]() {
            // A one-shot leaves the table before its task runs, so a cancel of its own id from
            // inside the task finds nothing. deleteLater is needed because the timer is still
            // emitting the signal.
            if (!repeat) {
                auto it = impl->timers.find(id);
                if (it != impl->timers.end()) {
                    it->second->deleteLater();
                    impl->timers.erase(it);
                }
            }
            task();
        });
        timer->start(ms < 0 ? 0 : ms);
    });
    return id;
}

TimerId QtClock::schedule_once(int delay_ms, Task task) {
    return schedule(delay_ms, false, std::move(task));
}

TimerId QtClock::schedule_interval(int interval_ms, Task task) {
    return schedule(interval_ms, true, std::move(task));
}

void QtClock::cancel(TimerId id) {
    if (id == 0) return;  // ids start at 1: 0 is "no timer"
    Impl* impl = impl_.get();
    auto do_cancel = [impl, id]() {
        // Not found: it already fired or was cancelled; nothing to remember.
        auto it = impl->timers.find(id);
        if (it != impl->timers.end()) {
            it->second->stop();
            // Deletion is deferred because an interval's task may cancel its own timer while that
            // timer's signal is still being delivered.
            it->second->deleteLater();
            impl->timers.erase(it);
        }
    };
    // On the owner's thread a timer that exists stops at once, so it never
    // fires again; one whose creation is still queued is cancelled right
    // after it, by the queued call.
    if (QThread::currentThread() == impl->owner.thread() && impl->timers.count(id))
        do_cancel();
    else
        impl->on_owner_thread(do_cancel);
}

std::int64_t QtClock::now_ms() const { return impl_->elapsed.elapsed(); }

// ---- ManualClock ----

void ManualClock::post(Task task) { schedule_once(0, std::move(task)); }

TimerId ManualClock::schedule_once(int delay_ms, Task task) {
    std::lock_guard lock(mutex_);
    const TimerId id = ++last_id_;
    // The key is due time, then id, so tasks due at the same moment run in the order of their ids.
    queue_.emplace(std::make_pair(now_ + std::max(0, delay_ms), id), Entry{id, 0, std::move(task)});
    return id;
}

TimerId ManualClock::schedule_interval(int interval_ms, Task task) {
    std::lock_guard lock(mutex_);
    const TimerId id = ++last_id_;
    // At least 1, because 0 marks a one-shot and a repeat that never moved forward would keep
    // advance() looping.
    const std::int64_t interval = std::max(1, interval_ms);
    queue_.emplace(std::make_pair(now_ + interval, id), Entry{id, interval, std::move(task)});
    return id;
}

void ManualClock::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    // Searches by id since the due time in the key is unknown here. An entry advance() has already
    // taken out still runs.
    std::erase_if(queue_, [id](const auto& item) { return item.second.id == id; });
}

std::int64_t ManualClock::now_ms() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualClock::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// Steps from one due time to the next until nothing is due by the target. With an interval of 10
// started at 0, advance(25) runs it at 10 and 20, leaves the time at 25 and the next run at 30.
// Tasks added by a running task also run in this call if they fall due by the target.
void ManualClock::advance(std::int64_t ms) {
    std::int64_t target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + std::max<std::int64_t>(0, ms);
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            auto it = queue_.begin();
            if (it == queue_.end() || it->first.first > target) {
                now_ = target;
                return;
            }
            // Set to the due time, so a task that reads now_ms() sees its own moment and delays it
            // schedules count from there.
            now_ = it->first.first;
            entry = std::move(it->second);
            queue_.erase(it);
            if (entry.interval > 0) {
                // Re-arm before running, so the task may cancel itself.
                queue_.emplace(std::make_pair(now_ + entry.interval, entry.id),
                               Entry{entry.id, entry.interval, entry.task});
            }
        }
        // Runs without the lock, because tasks may call schedule, cancel or now_ms, which take the
        // same mutex.
        entry.task();
    }
}

}  // namespace dravik
