/*
 * Keeps a telemetry connection up while its conditions hold and feeds it with samples. Property
 * setters lead through start() to _connect(), which builds a connection whose reports are posted
 * to the clock and end in handle_status(); a disconnection there tears the link down and sets a
 * timer for the next _connect(). Beside this, bus samples overwrite one set of latest values, and
 * the producer thread copies that set into the shared queue every 100 ms, link or no link.
 * connection_id_ tells reports of the current connection from late ones, and auth_failed_ blocks
 * the retries until start() is called again.
 */
#include "cloud/telemetry_manager.h"

#include <algorithm>
#include <chrono>

#include "config/dvx_config.h"
#include "core/logging.h"

namespace dravik {

TelemetryManager::TelemetryManager(DataBus& data_bus, Clock& clock, Options options)
    : data_bus_(data_bus),
      clock_(clock),
      host_(std::move(options.host)),
      port_(options.port),
      socket_factory_(options.socket_factory ? std::move(options.socket_factory)
                                             : make_tcp_telemetry_socket) {
    // The listener is added before the snapshot is read, so a list that arrives in between is not
    // missed. If the same list comes both ways, set_channels() ignores the second.
    meta_listener_ =
        data_bus_.addMetaListener([this](const ChannelMetaMap& metas) { set_channels(metas); });
    sample_listener_ = data_bus_.add_sample_listener(
        [this](const ChannelValueMap& values) { on_bus_sample(values); });
    data_bus_.start_update(clock_);
    ChannelMetaMap metas = data_bus_.meta_snapshot();
    if (!metas.empty()) set_channels(std::move(metas));
    // False equals the member's default and does nothing. True calls start(), which cannot connect
    // yet, as data_connected_ is still false.
    set_telemetry_enabled(options.enabled);
    if (options.run_producer) producer_ = std::thread([this] { run_producer(); });
}

TelemetryManager::~TelemetryManager() {
    // The bus must not hand samples to a manager that stops.
    meta_listener_.reset();
    sample_listener_.reset();
    stop();
    {
        std::lock_guard lock(producer_mutex_);
        // Set under the mutex, so that it cannot slip in between the producer's test of the flag
        // and its wait, where the notification would be lost.
        producer_stop_ = true;
    }
    producer_wake_.notify_all();
    if (producer_.joinable()) producer_.join();
}

// ---- properties ----------------------------------------------------------

void TelemetryManager::set_channels(std::optional<ChannelMetaMap> channels) {
    if (channels == channels_) return;
    channels_ = std::move(channels);
    // Taking the list away does not end a running connection; it only makes _should_connect()
    // false for later attempts.
    if (!channels_) return;
    // A live connection takes the new list without reconnecting, and start() below then leaves it
    // alone.
    if (connection_) connection_->update_channels(*channels_);
    if (telemetry_enabled_) {
        log::info("TelemetryManager: Got channels");
        start();
    }
}

void TelemetryManager::set_device_id(const std::string& device_id) {
    if (device_id == device_id_) return;
    log::info("TelemetryManager: Got new streaming key");
    device_id_ = device_id;
    // stop() also cancels a planned retry, which would otherwise find the key missing only when it
    // fires.
    if (device_id_.empty()) stop();
    // A live connection has already sent the old key, and start() would not touch it, so it must
    // be ended first.
    if (connection_alive()) {
        log::info("TelemetryManager: connection previously established, restarting");
        stop();
    }
    if (telemetry_enabled_) start();
}

void TelemetryManager::set_cell_enabled(bool enabled) {
    if (enabled == cell_enabled_) return;
    cell_enabled_ = enabled;
    if (enabled) {
        // This switch works the other way round from the other two: turning it on ends the link,
        // turning it off tries to start one.
        _user_stopped();
    } else {
        start();
    }
}

void TelemetryManager::set_telemetry_enabled(bool enabled) {
    if (enabled == telemetry_enabled_) return;
    telemetry_enabled_ = enabled;
    if (enabled) {
        start();
    } else {
        _user_stopped();
    }
}

void TelemetryManager::set_data_connected(bool connected) {
    if (connected == data_connected_) return;
    data_connected_ = connected;
    if (connected) {
        start();
    } else {
        _user_stopped();
    }
}

void TelemetryManager::on_config_updated(const DvxConfig& config) {
    // Unchanged values stop at the setters' comparisons, so reading the same configuration again
    // does not disturb a running link.
    set_cell_enabled(config.connectivityConfig.cellConfig.cellEnabled);
    set_device_id(config.connectivityConfig.telemetryConfig.deviceId);
}

void TelemetryManager::on_config_written(const DvxConfig& config) { on_config_updated(config); }

bool TelemetryManager::_should_connect() const {
    // An empty channel list counts as present here; start() also asks for a non-empty one before
    // it makes a first connection.
    return data_connected_ && telemetry_enabled_ && !cell_enabled_ && !device_id_.empty() &&
           channels_.has_value();
}

std::string TelemetryManager::unmet_conditions() const {
    std::string out;
    auto add = [&out](bool unmet, const char* what) {
        if (unmet) out += (out.empty() ? "" : ", ") + std::string(what);
    };
    // The texts are joined in this order: with no logger and no key, and the rest in order, the
    // result is "no logger connected, no streaming key".
    add(!data_connected_, "no logger connected");
    add(!telemetry_enabled_, "app telemetry off");
    add(cell_enabled_, "the logger's cellular module is on");
    add(device_id_.empty(), "no streaming key");
    add(!channels_, "no channel list yet");
    return out;
}

// ---- connection lifecycle ------------------------------------------------

void TelemetryManager::start() {
    {
        std::lock_guard lock(queues_->mutex);
        // Each start() drops the waiting samples, even if a live connection is then left alone.
        // The retry timers call _connect() directly and so keep them.
        queues_->samples().clear();
    }
    log::info("TelemetryManager: start() telemetry_enabled: {} cell_enabled: {}",
              telemetry_enabled_, cell_enabled_);
    // The one place where a refused key is forgiven: after a refusal there is no new attempt until
    // something calls start().
    auth_failed_ = false;
    if (!_should_connect()) {
        log::warning("{}", kConditionsWarning);
        return;
    }
    if (connection_) {
        if (!connection_->alive()) {
            log::info("TelemetryManager: connection process is dead");
            _connect();
        }
        return;  // a live connection is left alone
    }
    if (!device_id_.empty() && channels_ && !channels_->empty()) {
        _connect();
    } else {
        log::warning("{}", kConditionsWarning);
    }
}

void TelemetryManager::_connect() {
    // Never two links: whatever is left of the last one goes first.
    end_connection();
    clock_.cancel(retry_timer_);
    retry_timer_ = 0;
    log::info("TelemetryManager: starting connection");
    on_connecting.emit("Connecting to Vantor");
    // The count runs for the manager's whole life. From the second connection on, the attempt
    // number is above 1, which lets TelemetryConnection resend the backfill instead of clearing
    // the queue.
    ++attempts_;
    // The callbacks below capture this number. Once a newer connection has raised connection_id_,
    // whatever the older one posted no longer matches and is dropped.
    const std::uint64_t id = ++connection_id_;
    // The connection reports on its own thread; the work is done on the clock's.
    auto status = guard_.wrap(
        [this, id](int code, const std::string& message) { handle_status(id, code, message); });
    auto api_message = guard_.wrap([this, id](const Message& message) {
        if (id == connection_id_ && connection_) on_api_msg.emit(message);
    });
    // Runs on the connection's thread and only posts. Handled in place, a disconnection would make
    // stop() join the very thread it runs on.
    auto on_status = [this, status](int code, const std::string& message) {
        clock_.post([status, code, message] { status(code, message); });
    };
    auto on_api = [this, api_message](const Message& message) {
        clock_.post([api_message, message] { api_message(message); });
    };
    TelemetryConnection::Settings settings{host_, port_, device_id_,
                                           channels_.value_or(ChannelMetaMap{}),
                                           static_cast<int>(attempts_)};
    streaming_ = false;
    connection_ = std::make_unique<TelemetryConnection>(std::move(settings), queues_, clock_,
                                                        socket_factory_(), std::move(on_status),
                                                        std::move(on_api));
    connection_->start();
    // One time-out per attempt: authorisation, stop() and the next attempt cancel it.
    clock_.cancel(auth_timer_);
    // The 5000 ms cover connecting as well as the server's answer, since they count from start().
    auth_timer_ = clock_.schedule_once(AUTHORIZATION_TIMEOUT_MS, [this, id] {
        auth_timer_ = 0;
        if (id != connection_id_ || !connection_) return;
        log::warning("TelemetryManager: Authorization timed out, retrying");
        stop();
        // Set after stop(), which cancels both timers and would take this one with it. This retry
        // waits a fixed 1000 ms and leaves retry_count_ alone.
        retry_timer_ = clock_.schedule_once(AUTHORIZATION_RETRY_DELAY_MS, [this] {
            retry_timer_ = 0;
            // Properties may have changed or a connection may have been made during the wait, so
            // everything is tested again.
            if (_should_connect() && !auth_failed_ && !connection_) _connect();
        });
    });
}

void TelemetryManager::end_connection() {
    if (!connection_) return;
    // end() has to come before join(), or the wait could last as long as the link does. Reports
    // already posted are ignored later because connection_ is then null.
    connection_->end();
    connection_->join();
    connection_.reset();
    streaming_ = false;
}

void TelemetryManager::stop() {
    clock_.cancel(retry_timer_);
    retry_timer_ = 0;
    clock_.cancel(auth_timer_);
    auth_timer_ = 0;
    end_connection();
}

void TelemetryManager::_user_stopped() {
    // Raised before the link is taken down, and also when there was none.
    on_disconnected.emit("");
    stop();
}

int TelemetryManager::retry_wait_ms() const {
    if (retry_count_ == 0) return RETRY_WAIT_START_MS;
    double wait = RETRY_WAIT_START_MS;
    // The waits are 100 ms for a count of 0, 1000 for 1 and 10000 for 2. From there the loop stops
    // multiplying, so a large count cannot make the value grow further.
    for (int i = 0; i < retry_count_ && wait < RETRY_WAIT_MAX_TIME_MS; ++i)
        wait *= RETRY_MULTIPLIER;
    return static_cast<int>(std::min<double>(wait, RETRY_WAIT_MAX_TIME_MS));
}

void TelemetryManager::handle_status(std::uint64_t connection_id, int code,
                                     const std::string& message) {
    // A connection this manager ended or replaced has nothing more to say.
    if (connection_id != connection_id_ || !connection_) {
        log::debug("TelemetryManager: ignoring status {} of an ended connection", code);
        return;
    }
    using C = TelemetryConnection;
    switch (code) {
        case C::STATUS_CONNECTED:
            on_connected.emit(message);
            break;
        case C::STATUS_AUTHORIZED:
            // A connection that got this far starts the back-off again: if it drops, the next
            // attempt follows after 100 ms.
            retry_count_ = 0;
            ++authorised_;
            clock_.cancel(auth_timer_);
            auth_timer_ = 0;
            break;
        case C::ERROR_AUTHENTICATING:
            log::warning("TelemetryManager: the server refused the streaming key");
            // Set before stop(). The disconnection that the ending thread still posts finds no
            // connection_ and so plans no retry.
            auth_failed_ = true;
            stop();
            on_auth_error.emit("Vantor: invalid streaming key");
            break;
        case C::STATUS_DISCONNECTED: {
            // Comes first, because the retry below connects only when connection_ is null, and
            // because stop() would cancel a retry set before it.
            stop();
            if (auth_failed_) break;
            on_disconnected.emit(message);
            if (_should_connect()) {
                const int wait = retry_wait_ms();
                log::info("TelemetryManager: got disconnect, reconnecting in {} seconds",
                          wait / 1000.0);
                retry_timer_ = clock_.schedule_once(wait, [this] {
                    retry_timer_ = 0;
                    if (_should_connect() && !auth_failed_ && !connection_) _connect();
                });
                // Raised after the wait was worked out, so the first disconnection in a row uses
                // the count of 0.
                ++retry_count_;
            }
            break;
        }
        case C::STATUS_STREAMING:
            streaming_ = true;
            on_streaming.emit(message);
            break;
        case C::ERROR_CONNECTING:
        case C::ERROR_UNKNOWN:
        case C::ERROR_UNKNOWN_MESSAGE:
            on_error.emit(message);
            break;
        default:
            break;  // refused and timed-out connections end with a disconnection
    }
}

bool TelemetryManager::send_api_msg(const Message& message) {
    // A refused message is not kept for later; the caller has to send it again.
    if (!connection_ || !connection_->send_api_msg(message)) {
        log::warning("TelemetryManager: no telemetry link, message not sent");
        return false;
    }
    return true;
}

TelemetryStats TelemetryManager::stats() const {
    TelemetryStats s;
    {
        std::lock_guard lock(queues_->mutex);
        // Assigns just the base part of s, under the lock that guards the counters; the manager's
        // own figures are filled in below.
        static_cast<TelemetryCounters&>(s) = queues_->counters();
    }
    s.attempts = attempts_;
    s.authorised = authorised_;
    // streaming_ stays true until the posted disconnection is handled, so a thread that has
    // already finished is caught by asking connection_alive() too.
    s.status = auth_failed_ ? "auth_failed"
                            : (streaming_ && connection_alive() ? "streaming" : "disconnected");
    return s;
}

// ---- the sample producer -------------------------------------------------

void TelemetryManager::on_bus_sample(const ChannelValueMap& values) {
    std::lock_guard lock(latest_mutex_);
    bool same_names = latest_names_ && latest_names_->size() == values.size();
    // Equal sizes are not enough: going from channels a, b to a, c keeps the size at 2, and only
    // the comparison by position finds the change.
    if (same_names) {
        std::size_t i = 0;
        for (const auto& [name, value] : values) {
            if ((*latest_names_)[i++] != name) {
                same_names = false;
                break;
            }
        }
    }
    if (!same_names) {
        // A new list is made instead of changing the old one, because queued samples may still
        // point to it. While the names stay the same, samples share one list.
        auto names = std::make_shared<std::vector<std::string>>();
        names->reserve(values.size());
        for (const auto& [name, value] : values) names->push_back(name);
        latest_names_ = std::move(names);
    }
    latest_values_.clear();
    for (const auto& [name, value] : values) latest_values_.push_back(value);
}

void TelemetryManager::produce_sample() {
    TelemetrySample sample;
    // Ticks start at 1 and go up with every step, also while no link exists; acknowledgement and
    // resending go by them.
    sample.tick = ++tick_;
    {
        std::lock_guard lock(latest_mutex_);
        // Names and values are taken under one lock, so that a value keeps the position of its
        // name.
        sample.names = latest_names_;
        sample.values = latest_values_;
    }
    queues_->offer(std::move(sample));
}

void TelemetryManager::run_producer() {
    // Ticks follow a monotonic clock: each deadline is counted from the start,
    // so the rate does not drift with the time each step takes.
    const auto period = std::chrono::milliseconds(SAMPLE_PERIOD_MS);
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock lock(producer_mutex_);
    while (!producer_wake_.wait_until(lock, next, [this] { return producer_stop_; })) {
        // Released while the sample is made, so that the destructor can set the stop flag without
        // waiting for the queue.
        lock.unlock();
        produce_sample();
        lock.lock();
        next += period;
        const auto now = std::chrono::steady_clock::now();
        // After a long stall (a suspended machine) start afresh instead of a burst.
        if (now > next + 10 * period) next = now + period;
    }
}

}  // namespace dravik
