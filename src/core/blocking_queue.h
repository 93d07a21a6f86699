#pragma once
// A queue shared between threads, bounded (capacity > 0) or unbounded (0).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace dravik {

template <typename T>
class BlockingQueue {
  public:
    explicit BlockingQueue(std::size_t capacity = 0) : capacity_(capacity) {}

    // Adds without waiting; false when the queue is full.
    bool offer(T item) {
        {
            std::lock_guard lock(mutex_);
            if (capacity_ && items_.size() >= capacity_) return false;
            items_.push_back(std::move(item));
        }
        not_empty_.notify_one();
        return true;
    }

    // Adds, waiting up to timeout for room; false when it stayed full.
    bool put(T item, std::chrono::milliseconds timeout) {
        {
            std::unique_lock lock(mutex_);
            if (capacity_ &&
                !not_full_.wait_for(lock, timeout, [&] { return items_.size() < capacity_; }))
                return false;
            items_.push_back(std::move(item));
        }
        not_empty_.notify_one();
        return true;
    }

    // Takes the oldest item, waiting up to timeout; nullopt on time-out.
    std::optional<T> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!not_empty_.wait_for(lock, timeout, [&] { return !items_.empty(); }))
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        not_full_.notify_one();
        return item;
    }

    std::optional<T> poll() { return take(std::chrono::milliseconds(0)); }

    void clear() {
        {
            std::lock_guard lock(mutex_);
            items_.clear();
        }
        not_full_.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<T> items_;
};

}  // namespace dravik
