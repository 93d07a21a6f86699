/*
 * Checks two clocks that run callbacks later: ManualClock, whose time the test moves with advance,
 * and QtClock, which fires from the Qt event loop. On the manual clock the exact order and time of
 * the runs can be compared. The Qt tests have to pump processEvents on the owner's thread, since
 * callbacks are not delivered there without it, and they bound their waits by elapsed time.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>

#include "support/test_support.h"

namespace dravik {
namespace {

TEST(ManualClock, RunsTasksInTimeOrderAndIntervalsRepeat) {
    ManualClock clock;
    std::vector<std::string> seen;
    clock.schedule_once(30, [&] { seen.push_back("once30@" + std::to_string(clock.now_ms())); });
    const TimerId every = clock.schedule_interval(
        20, [&] { seen.push_back("every@" + std::to_string(clock.now_ms())); });
    clock.post([&] { seen.push_back("post@0"); });
    // 59 stops just short of the interval's third run at 60. Inside a callback now_ms gives the
    // time the task was due, not the end of the advance.
    clock.advance(59);
    EXPECT_EQ(seen, (std::vector<std::string>{"post@0", "every@20", "once30@30", "every@40"}));
    clock.cancel(every);
    clock.advance(100);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(clock.now_ms(), 159);
}

TEST(ManualClock, IntervalMayCancelItself) {
    ManualClock clock;
    int runs = 0;
    // Declared ahead of the lambda, which captures it by reference. It gets its value when
    // schedule_interval returns, before advance starts the first run.
    TimerId id = 0;
    id = clock.schedule_interval(10, [&] {
        if (++runs == 3) clock.cancel(id);
    });
    clock.advance(1000);
    EXPECT_EQ(runs, 3);
    // Shows that the interval was not put back in the queue after the run that cancelled it.
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(QtClock, PostFromAnotherThreadRunsOnOwnerThread) {
    test::ensure_qt_app();
    QtClock clock;
    std::atomic<bool> ran{false};
    QThread* owner = QThread::currentThread();
    QThread* ran_on = nullptr;
    std::thread worker([&] {
        clock.post([&] {
            // Written before the flag, so it is set by the time the loop below sees ran.
            ran_on = QThread::currentThread();
            ran = true;
        });
    });
    // Joined before any events are pumped, so post has to return without waiting for the owner's
    // thread, or the test would hang.
    worker.join();
    QElapsedTimer t;
    t.start();
    while (!ran && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, owner);
}

TEST(QtClock, CancelledTimerNeverFiresAndIntervalRepeats) {
    test::ensure_qt_app();
    QtClock clock;
    int cancelled_runs = 0, interval_runs = 0, once_runs = 0;
    const TimerId c = clock.schedule_once(10, [&] { ++cancelled_runs; });
    clock.cancel(c);
    const TimerId i = clock.schedule_interval(5, [&] { ++interval_runs; });
    clock.schedule_once(1, [&] { ++once_runs; });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.cancel(i);
    QCoreApplication::processEvents();
    // Counted after one more pump. The 40 ms that follow would fit eight runs of a 5 ms interval,
    // and none may be added.
    const int after_cancel = interval_runs;
    t.restart();
    while (t.elapsed() < 40) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(cancelled_runs, 0);
    EXPECT_EQ(once_runs, 1);
    EXPECT_GE(interval_runs, 3);
    EXPECT_EQ(interval_runs, after_cancel);
}

TEST(QtClock, ACancelMadeBeforeTheTimerExistsStillHolds) {
    // Creation is queued to the owner's thread; a cancel that comes before it
    // ran, from that thread or another, must still stop the timer. Stale ids
    // (already fired, or 0) are ignored.
    test::ensure_qt_app();
    QtClock clock;
    int runs = 0;
    const TimerId fired = clock.schedule_once(0, [&] { ++runs; });
    QElapsedTimer t;
    t.start();
    while (runs == 0 && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(runs, 1);
    runs = 0;
    clock.cancel(fired);
    clock.cancel(0);
    // No events are processed inside this loop, so the cancels are made before the event loop can
    // act on any of the four timers.
    for (int delay : {0, 10}) {
        clock.cancel(clock.schedule_once(delay, [&] { ++runs; }));
        std::thread other([&] { clock.cancel(clock.schedule_once(delay, [&] { ++runs; })); });
        other.join();
    }
    t.restart();
    while (t.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace dravik
