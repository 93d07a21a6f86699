#pragma once
// Long jobs a screen starts (an import, an export, a deletion) on threads of
// their own, so the GUI thread never waits for them. Whatever a job reports
// goes to the GUI clock through the owner's PostGuard. The jobs are joined
// when this goes: declare it before the guard, so the guard closes first and
// a job finishing meanwhile reaches nothing.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dravik {

class BackgroundJobs {
  public:
    BackgroundJobs() = default;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;
    ~BackgroundJobs() { join_all(); }

    // Runs the job on a new thread; threads of jobs that ended are joined here.
    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        std::erase_if(jobs_, [](Job& j) {
            if (!*j.done) return false;
            j.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        jobs_.push_back({std::thread([job = std::move(job), done] {
                             job();
                             *done = true;
                         }),
                         done});
    }

    void join_all() {
        std::vector<Job> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& j : jobs) j.thread.join();
    }

  private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Job> jobs_;
};

}  // namespace dravik
