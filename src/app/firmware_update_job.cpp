/*
 * Runs one FirmwareUpdateFlow at a time on a worker thread and publishes its progress as a copied
 * state. start() refuses while state_.running is set, otherwise builds a flow and gives it to the
 * worker, whose status and progress callbacks go through change(). stop() asks the flow to end and
 * joins the worker.
 */
#include "app/firmware_update_job.h"

namespace dravik {

bool FirmwareUpdateJob::running() const {
    std::lock_guard lock(mutex_);
    return state_.running;
}

FirmwareJobState FirmwareUpdateJob::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void FirmwareUpdateJob::change(const std::function<void(FirmwareJobState&)>& edit) {
    FirmwareJobState now;
    {
        std::lock_guard lock(mutex_);
        edit(state_);
        now = state_;
    }
    // Emitted from the copy once the lock is released, so a handler can call state() or running()
    // without locking mutex_ twice.
    on_change.emit(now);
}

bool FirmwareUpdateJob::start(FirmwareLinkControl link, firmware::FwUpdater::Logger logger,
                              firmware::IHexFile image,
                              std::function<void(const FirmwareUpdateResult&)> on_done) {
    {
        std::lock_guard lock(mutex_);
        if (state_.running) return false;
        state_ = {true, "", 0};
        // The previous worker has ended (it cleared `running` last).
        if (worker_.joinable()) worker_.join();
        // A new flow for each update, because a flow's stop flag is never cleared once set.
        flow_ = std::make_shared<FirmwareUpdateFlow>(std::move(link), std::move(logger), timing);
        flow_->search_ports = search_ports;
    }
    auto flow = flow_;
    change([](FirmwareJobState&) {});  // running now
    // The flow's own "Complete" comes in every case; the outcome decides
    // what the screen ends with, once run() has returned.
    flow->on_status = [this](const std::string& text) {
        if (text != "Complete") change([&](FirmwareJobState& s) { s.status = text; });
    };
    flow->on_progress = [this](double percent) {
        change([&](FirmwareJobState& s) { s.percent = percent; });
    };
    worker_ = std::thread([this, flow, image = std::move(image), on_done = std::move(on_done)] {
        const FirmwareUpdateResult result = flow->run(image);
        const bool done = result.outcome == FirmwareUpdateResult::Outcome::done;
        change([&](FirmwareJobState& s) {
            s.running = false;
            s.status = done ? "Complete" : "Failed";
            if (done) s.percent = 100;
        });
        if (on_done) on_done(result);
    });
    return true;
}

void FirmwareUpdateJob::stop() {
    std::shared_ptr<FirmwareUpdateFlow> flow;
    {
        std::lock_guard lock(mutex_);
        flow = flow_;
    }
    // mutex_ is free again by now: the worker needs it in change() before it can end and be
    // joined.
    if (flow) flow->request_stop();
    if (worker_.joinable()) worker_.join();
}

}  // namespace dravik
