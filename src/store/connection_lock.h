#pragma once
// Serialises use of the one shared SQLite connection between threads.
//
// Every operation holds the lock while it runs. A thread that leaves a
// transaction open (writes without committing, like the recorder between its
// batch commits) keeps the lock until it commits or rolls back, so no other
// thread can commit or roll back its unfinished work, and no other thread's
// writes slip into its transaction. The lock is re-entrant for its owner.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dravik {

class ConnectionLock {
  public:
    void lock() {
        std::unique_lock lk(mutex_);
        const auto me = std::this_thread::get_id();
        if (owner_ == me) {
            ++depth_;
            return;
        }
        released_.wait(lk, [&] { return owner_ == std::thread::id(); });
        owner_ = me;
        depth_ = 1;
    }
    // keep_for_transaction: the owner has an open transaction; keep ownership
    // past the outermost operation until end_transaction().
    void unlock(bool keep_for_transaction) {
        std::lock_guard lk(mutex_);
        if (--depth_ > 0) return;
        depth_ = 0;
        if (keep_for_transaction) return;
        owner_ = std::thread::id();
        released_.notify_all();
    }
    bool owned_by_me() const {
        std::lock_guard lk(mutex_);
        return owner_ == std::this_thread::get_id();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
};

}  // namespace dravik
