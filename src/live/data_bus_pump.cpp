/*
 * Brings device messages into the data bus and decides whether telemetry is streamed or polled.
 * start() registers the listeners, then internal_start() asks for the capabilities unless
 * streaming was declared up front; the reply either sets a streaming rate or launches a worker
 * thread that keeps requesting samples. In both modes on_sample() handles the "s" messages, and a
 * sample that does not fit the metadata leads to a metadata request. The atomic flags carry the
 * state between the threads, with poll_ deciding how long the worker lives.
 */
#include "live/data_bus_pump.h"

#include <chrono>

#include "core/logging.h"

namespace dravik {

DataBusPump::~DataBusPump() {
    stop();
    // No listener may run while the polling worker is joined.
    for (Subscription* sub :
         {&sample_sub_, &meta_sub_, &connect_sub_, &disconnect_sub_, &recording_sub_})
        sub->reset();
    // stop() returns before its own join when it ends a stream, so the join is repeated here:
    // destroying a std::thread that is still joinable terminates the program.
    join_polling_worker();
}

int DataBusPump::current_sample_rate() const {
    return recording_ || view_active_ ? TELEMETRY_RATE_ACTIVE_HZ : TELEMETRY_RATE_IDLE_HZ;
}

bool DataBusPump::polling() const { return polling_worker_running_; }

void DataBusPump::start(DataBus& data_bus, DvxApi& api, Event<bool>* recording,
                        bool auto_streaming_supported) {
    if (running_ || starting_) {
        log::info("DataBusPump: start(), already running, aborting");
        return;
    }
    // Set before internal_start(), because the capabilities reply is ignored while this is false.
    should_run_ = true;
    auto_streaming_supported_ = auto_streaming_supported;
    // The pump is already active, so a repeated start() only refreshes the metadata.
    if (poll_) {
        request_meta();
        return;
    }
    // api_ is not cleared by stop(), so the listeners are registered once and a later start()
    // keeps the first bus and api.
    if (!api_) {
        bus_ = &data_bus;
        api_ = &api;
        if (recording)
            recording_sub_ = recording->subscribe_scoped([this](bool r) { on_recording(r); });
        sample_sub_ =
            api.addListener("s", [this](const Message& m, MessageSource*) { on_sample(m); });
        meta_sub_ =
            api.addListener("meta", [this](const Message& m, MessageSource*) { on_meta(m); });
        connect_sub_ = api.add_connect_listener([this] { on_connect(); });
        disconnect_sub_ = api.add_disconnect_listener([this] { on_disconnect(); });
    }
    internal_start();
}

void DataBusPump::internal_start() {
    if (running_ || starting_) {
        log::info("DataBusPump: _start(), already running or starting, aborting");
        return;
    }
    poll_ = true;
    // Samples are expected to arrive unasked here, so neither a capability query nor a worker is
    // needed.
    if (auto_streaming_supported_) return;
    log::info("DataBusPump: Checking for streaming API support");
    starting_ = true;
    api_->get_capabilities(
        [this](const Message& reply) {
            if (!starting_ || !should_run_) return;  // stopped meanwhile
            Capabilities caps;
            try {
                caps.from_json_dict(reply.value("capabilities", Message::object()), nullptr);
            } catch (const std::exception& e) {
                log::warning("DataBusPump: bad capabilities reply: {}", e.what());
            }
            if (caps.has_streaming()) {
                log::info("DataBusPump: device supports streaming");
                // Must come before send_rate(), which sends nothing while streaming_ is false.
                streaming_ = true;
                send_rate();
            } else {
                log::info("DataBusPump: connected device does not support streaming api");
                start_polling_worker();
            }
            running_ = true;
            starting_ = false;
        },
        [this](const std::string&) {
            if (!should_run_) return;
            log::warning(
                "DataBusPump: Failed to get capabilities, can't determine if device supports "
                "streaming API. Assuming polling");
            poll_ = true;
            start_polling_worker();
        });
}

void DataBusPump::stop() {
    should_run_ = false;
    internal_stop(false);
}

// A lost link leaves should_run_ set, so the next connect resumes the pump; after stop() it does
// not.
void DataBusPump::on_connect() {
    if (should_run_) internal_start();
}

void DataBusPump::on_disconnect() { internal_stop(true); }

void DataBusPump::internal_stop(bool link_lost) {
    {
        // Changing poll_ under the mutex keeps the worker from missing the wake-up between testing
        // its condition and falling asleep; otherwise it could sleep out its whole pause, up to 10
        // seconds after an error.
        std::lock_guard lock(poll_mutex_);
        poll_ = false;
    }
    poll_cv_.notify_all();
    running_ = false;
    starting_ = false;
    // The stop command goes out only while the link is up; after a lost link just the flag is
    // cleared.
    if (streaming_ && !link_lost && api_) {
        streaming_ = false;
        api_->stop_telemetry();
        return;
    }
    streaming_ = false;
    join_polling_worker();
}

// Does nothing when polling: the worker reads current_sample_rate() on each turn and so picks up a
// change by itself.
void DataBusPump::send_rate() {
    if (api_ && streaming_) api_->start_telemetry(current_sample_rate());
}

void DataBusPump::on_view_change(const std::string& view_name) {
    bool active = false;
    for (const char* v : TELEMETRY_ACTIVE_VIEWS) active = active || view_name == v;
    view_active_ = active;
    send_rate();
}

void DataBusPump::on_recording(bool recording) {
    recording_ = recording;
    send_rate();
}

void DataBusPump::meta_is_stale() { request_meta(); }

void DataBusPump::request_meta() {
    if (api_) api_->get_meta();
}

// ---- receive thread

void DataBusPump::on_sample(const Message& message) {
    if (!bus_) return;
    try {
        sample_.fromJson(message);
    } catch (const SampleMetaException& e) {
        // The whole sample is dropped, so the bus keeps its previous values until one decodes.
        log::warning("SampleMetaException: {}", e.what());
        stale_meta_step();
        return;
    }
    // Metadata goes to the bus ahead of the values that were decoded with it.
    if (sample_.updated_meta) bus_->update_channel_meta(sample_.metas);
    bus_->update_samples(sample_);
}

void DataBusPump::on_meta(const Message& message) {
    if (!bus_) return;
    auto it = message.find("meta");
    if (it == message.end() || !it->is_array()) return;
    // The same collection decodes the samples that follow, so it is replaced here as well as on
    // the bus.
    sample_.metas.fromJson(*it);
    bus_->update_channel_meta(sample_.metas);
    // With the counter at zero, the next mismatch asks for metadata at once.
    stale_meta_counter_ = 0;
}

void DataBusPump::stale_meta_step() {
    // The first failure asks at once; then every tenth one asks again (so
    // eleven failures in a row ask twice: the first and the eleventh).
    if (stale_meta_counter_ <= 0 || --stale_meta_counter_ == 0) {
        log::info("DataBusPump: Sample Meta is stale, requesting meta");
        stale_meta_counter_ = SAMPLES_TO_WAIT_FOR_META;
        request_meta();
    }
}

// ---- polling worker

void DataBusPump::start_polling_worker() {
    std::lock_guard lock(worker_mutex_);
    if (polling_worker_running_) return;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (worker_.joinable()) worker_.join();  // a finished worker is replaced
    // Set before the thread exists; set afterwards, it could overwrite the false that a quickly
    // finished worker stores.
    polling_worker_running_ = true;
    worker_ = std::thread(&DataBusPump::sample_worker, this);
}

void DataBusPump::join_polling_worker() {
    std::thread finished;
    {
        std::lock_guard lock(worker_mutex_);
        if (!worker_.joinable()) return;
        // A thread cannot join itself, so worker_ stays joinable for a later start or join from
        // another thread.
        if (worker_.get_id() == std::this_thread::get_id())
            return;  // the worker itself lost the link
        // Moving the handle out leaves worker_ empty, so a second caller returns early and the
        // thread is joined once.
        finished = std::move(worker_);
    }
    // Joined outside the lock: the worker may be stopping the pump itself.
    try {
        finished.join();
    } catch (const std::exception& e) {
        log::error("DataBusPump: Failed to join sample_worker: {}", e.what());
    }
}

void DataBusPump::sample_worker() {
    log::info("DataBusPump: sample_worker polling starting");
    while (poll_) {
        // 1000 / 50 gives a 20 ms pause while recording or on an active view, 1000 / 1 a full
        // second otherwise.
        int pause_ms = 1000 / current_sample_rate();
        try {
            api_->sample();
        } catch (const std::exception& e) {
            log::error("DataBusPump: Exception in sample_worker: {}", e.what());
            pause_ms = SAMPLE_POLL_EXCEPTION_RECOVERY_MS;
        }
        // Sleeps, but wakes at once when the pump stops.
        std::unique_lock lock(poll_mutex_);
        poll_cv_.wait_for(lock, std::chrono::milliseconds(pause_ms), [this] { return !poll_; });
    }
    log::info("DataBusPump: sample_worker exiting");
    polling_worker_running_ = false;
}

}  // namespace dravik
