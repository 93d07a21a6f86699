/*
 * Runs one link to the telemetry server from connect to close. The thread begun by start()
 * connects, sends the key and polls for lines; handle_line() hands an accepted answer to
 * authorise(), which announces the channels, resends unacknowledged samples and only then starts
 * the consumer thread. From there one thread reads while consume() moves samples from the shared
 * queue to the socket. running_ is the stop signal for both, and code that clears it for the other
 * thread also wakes that thread through the socket's interrupt() or the queue's condition
 * variable. The queues are shared with the owner, so samples outlive the connection.
 */
#include "cloud/telemetry_connection.h"

#include <cerrno>
#include <chrono>

#include "core/json_reader.h"
#include "core/logging.h"

namespace dravik {
namespace {

void limit_rates_logged(ChannelMetaMap& channels) {
    limit_channel_rates(channels, [](int rate) {
        log::info("TelemetryConnection: Max Sample rate {} limited to {}", rate,
                  TELEMETRY_MAX_CHANNEL_RATE);
    });
}

std::vector<std::string> names_of(const ChannelMetaMap& channels) {
    std::vector<std::string> names;
    names.reserve(channels.size());
    for (const auto& [name, meta] : channels) names.push_back(name);
    return names;
}

}  // namespace

// No thread exists and nothing is sent until start(). The clock is held by reference and must
// outlive the connection.
TelemetryConnection::TelemetryConnection(Settings settings, std::shared_ptr<TelemetryQueues> queues,
                                         const Clock& clock,
                                         std::unique_ptr<TelemetrySocket> socket,
                                         StatusCallback on_status, ApiCallback on_api)
    : settings_(std::move(settings)),
      queues_(std::move(queues)),
      clock_(clock),
      socket_(std::move(socket)),
      on_status_(std::move(on_status)),
      on_api_(std::move(on_api)) {
    // The rates are limited before anything is announced, because authorise() sends
    // settings_.channels as they stand.
    limit_rates_logged(settings_.channels);
    encoder_.set_channels(names_of(settings_.channels));
}

// Blocks until the connection thread has ended. It must not run on that thread, for instance from
// a status callback, because a thread cannot join itself.
TelemetryConnection::~TelemetryConnection() {
    end();
    join();
}

void TelemetryConnection::start() {
    // Both flags are set before the thread exists: run() tests running_ once connected, and
    // alive() must hold as soon as start() returns.
    running_ = true;
    thread_running_ = true;
    thread_ = std::thread([this] { run(); });
}

void TelemetryConnection::end() {
    // The flag goes first, so that a thread woken by the interrupt or the notification finds it
    // cleared and leaves its loop.
    running_ = false;
    socket_->interrupt();
    // Taking the lock once makes sure a consumer between its check and its wait hears this.
    { std::lock_guard lock(queues_->mutex); }
    queues_->changed.notify_all();
}

void TelemetryConnection::join() {
    if (thread_.joinable()) thread_.join();
}

void TelemetryConnection::update_channels(const ChannelMetaMap& channels) {
    // A list still pending is replaced, so only the newest is announced. Before authorisation it
    // waits for authorise(); afterwards consume() picks it up.
    ChannelMetaMap copy = channels;
    limit_rates_logged(copy);
    std::lock_guard lock(channels_mutex_);
    pending_channels_ = std::move(copy);
}

bool TelemetryConnection::send_api_msg(const Message& message) {
    // Nothing is queued here: a message that cannot go now is refused, and a socket error turns
    // into false instead of reaching the caller.
    if (!authorised_ || !running_) return false;
    try {
        send(telemetry_line(message));
        return true;
    } catch (const std::exception& e) {
        log::warning("TelemetryConnection: could not send an API message: {}", e.what());
        return false;
    }
}

void TelemetryConnection::report(int code, const std::string& message) {
    if (code == STATUS_DISCONNECTED) {
        // One disconnection per connection, however many ways it was noticed.
        if (disconnect_reported_) return;
        disconnect_reported_ = true;
    }
    // Only codes 0 to 3 move status_. A refused connection reports 13 and leaves status_ at -1
    // until the closing report sets it to 0.
    if (code >= STATUS_DISCONNECTED && code <= STATUS_STREAMING) status_ = code;
    if (on_status_) on_status_(code, message);
}

void TelemetryConnection::send(const std::string& line) { socket_->write(line); }

void TelemetryConnection::run() {
    log::info("TelemetryConnection: connecting to: {}:{}", settings_.host, settings_.port);
    bool connected = false;
    try {
        socket_->connect(settings_.host, settings_.port);
        connected = true;
    } catch (const TelemetrySocketError& e) {
        log::warning("TelemetryConnection: {}", e.what());
        // A system error gets its own code here and the disconnection at the end of run(). Other
        // kinds report the disconnection at once, which silences the later one.
        if (e.kind == TelemetrySocketError::Kind::system) {
            if (e.error_number == ECONNREFUSED) {
                report(ERROR_CONNECTION_REFUSED, "Connection refused");
            } else if (e.error_number == ETIMEDOUT) {
                report(ERROR_TIMEOUT, "Timeout connecting");
            } else {
                report(ERROR_UNKNOWN, "Unknown error");
            }
        } else if (running_) {
            report(STATUS_DISCONNECTED, "Vantor: Error connecting");
        }
    }
    // end() may have been called while connect() was blocking, so running_ is tested again before
    // the key is sent.
    if (connected && running_) {
        report(STATUS_CONNECTED, "Vantor connected");
        try {
            send(encode_auth(settings_.streaming_key));
            read_loop();
        } catch (const TelemetrySocketError& e) {
            log::warning("TelemetryConnection: {}", e.what());
            report(STATUS_DISCONNECTED, "Vantor: Lost Network");
        }
    }
    // The end: the consumer stops, the socket closes (every write is complete
    // by then, they block), and the close is reported.
    running_ = false;
    { std::lock_guard lock(queues_->mutex); }
    queues_->changed.notify_all();
    // The consumer may be in the middle of a write, so it is joined before the socket closes.
    // join() waits for thread_ alone and relies on this.
    if (consumer_.joinable()) consumer_.join();
    authorised_ = false;
    socket_->close();
    report(STATUS_DISCONNECTED, "Vantor disconnected");
    // Cleared last: once alive() is false the manager takes the connection for dead and may
    // replace it.
    thread_running_ = false;
}

void TelemetryConnection::read_loop() {
    while (running_) {
        try {
            // A poll that brings no line just goes round the loop, which tests running_ again.
            if (auto line = socket_->read_line(POLL_TIMEOUT_MS)) handle_line(*line);
        } catch (const TelemetrySocketError& e) {
            log::warning("TelemetryConnection: {}", e.what());
            if (e.kind != TelemetrySocketError::Kind::system) {
                report(STATUS_DISCONNECTED, "Vantor: Lost Network");
            } else if (e.error_number == ECONNREFUSED) {
                report(ERROR_CONNECTION_REFUSED, "Connection refused");
            } else if (e.error_number == ETIMEDOUT) {
                report(ERROR_TIMEOUT, "Timeout connecting");
            } else {
                report(ERROR_UNKNOWN, "Unknown error");
            }
            return;
        } catch (const std::exception& e) {
            // handle_line() throws for a line that is not a JSON object, so one such line ends the
            // connection.
            log::warning("TelemetryConnection: unknown error {}", e.what());
            report(ERROR_UNKNOWN, "Unknown error ");
            return;
        }
    }
}

void TelemetryConnection::handle_line(const std::string& line) {
    const Message message = read_ordered_json(line);
    if (!message.is_object()) throw std::runtime_error("a line that is not a JSON object");
    const auto status = message.find("status");
    if (!authorised_) {
        // Before authorisation only the answer to it counts: nothing else may
        // reach the application (or, through it, the logger).
        if (status == message.end()) {
            log::debug("TelemetryConnection: ignoring a message before authorisation");
            return;
        }
        if (status->is_string() && status->get<std::string>() == "ok") {
            authorise(message);
        } else {
            log::warning("TelemetryConnection: failed to authorize, closing");
            report(ERROR_AUTHENTICATING, "Vantor: Auth failed");
            // Clearing the flag is enough here: this is the connection thread, and read_loop()
            // tests it before the next read.
            running_ = false;
        }
        return;
    }
    if (status != message.end()) return;  // a late answer to authorisation
    if (const auto hb = message.find("hb"); hb != message.end() && hb->is_object()) {
        // consume() judges the silence and fills the backfill under this same mutex, so it sees
        // the new time and the acknowledgement together.
        std::lock_guard lock(queues_->mutex);
        last_heartbeat_ms_ = clock_.now_ms();
        const auto lt = hb->find("lt");
        if (lt != hb->end() && lt->is_number()) queues_->acknowledge(lt->get<std::int64_t>());
    }
    if (on_api_) on_api_(message);
}

void TelemetryConnection::authorise(const Message& message) {
    // The samples are copied out so that the writes below do not hold the queue lock.
    std::vector<TelemetrySample> resend;
    {
        std::lock_guard lock(queues_->mutex);
        report(STATUS_AUTHORIZED, "Vantor authorized");
        {
            std::lock_guard channels_lock(channels_mutex_);
            // A list that arrived before authorisation replaces the one from the settings.
            // Resetting it keeps the consumer from announcing it a second time.
            if (pending_channels_) {
                settings_.channels = std::move(*pending_channels_);
                pending_channels_.reset();
                encoder_.set_channels(names_of(settings_.channels));
            }
        }
        send(encode_meta(settings_.channels));
        // The heartbeat watch counts from authorisation. Left at its initial 0, the first check in
        // consume() could find more than 20000 ms of silence and drop a fresh link.
        last_heartbeat_ms_ = clock_.now_ms();
        const auto lt = message.find("lt");
        // A first attempt clears the queue even if the answer carries lt. On a later one samples()
        // is left alone, so what was waiting there follows the resent samples.
        if (lt != message.end() && lt->is_number() && settings_.attempt > 1) {
            // The server has everything up to lt: what it lacks goes again, in
            // order, and stays queued until a heartbeat covers it.
            queues_->acknowledge(lt->get<std::int64_t>());
            resend.assign(queues_->backfill().begin(), queues_->backfill().end());
        } else {
            log::info("TelemetryConnection: Could not determine backfill start, clearing queue");
            queues_->samples().clear();
        }
        // Opens send_api_msg() and lets handle_line() pass ordinary messages on. It comes after
        // the channel list, so no API message can go out ahead of that list.
        authorised_ = true;
    }
    for (const auto& sample : resend) {
        // Leaving here starts no consumer and reports no streaming. The unsent samples are still
        // in the backfill, since resend is a copy.
        if (!running_) return;
        send(encoder_.encode(sample));
        std::lock_guard lock(queues_->mutex);
        queues_->count_sent(sample.tick, true);
    }
    // Started after the resend, so that older samples go before newer ones and encoder_ has one
    // user at a time.
    consumer_ = std::thread([this] { consume(); });
    report(STATUS_STREAMING, "Vantor streaming");
}

void TelemetryConnection::announce_pending_channels() {
    std::optional<ChannelMetaMap> channels;
    {
        std::lock_guard lock(channels_mutex_);
        channels.swap(pending_channels_);
    }
    if (!channels) return;
    settings_.channels = std::move(*channels);
    encoder_.set_channels(names_of(settings_.channels));
    send(encode_meta(settings_.channels));
}

void TelemetryConnection::consume() {
    bool catching_up = false;
    std::string line;
    try {
        while (running_) {
            try {
                announce_pending_channels();
            } catch (const TelemetrySocketError& e) {
                log::warning("TelemetryConnection: error sending sample: {} {}", "meta", e.what());
            }
            std::optional<TelemetrySample> next;
            bool more = false;
            {
                std::unique_lock lock(queues_->mutex);
                // The wait ends after 1000 ms even without a sample, so that a pending channel
                // list and the heartbeat check still get their turn.
                queues_->changed.wait_for(lock, std::chrono::milliseconds(SAMPLE_WAIT_MS), [this] {
                    return !running_ || !queues_->samples().empty();
                });
                if (!running_) break;
                const std::int64_t silent_ms = clock_.now_ms() - last_heartbeat_ms_;
                if (silent_ms > HEARTBEAT_TIMEOUT_MS) {
                    log::warning(
                        "TelemetryConnection: Heartbeat timeout after {} sec; reconnecting",
                        silent_ms / 1000);
                    // The interrupt gets the reader out of its blocking call; run() then reports
                    // the disconnection, on which the manager plans its retry.
                    running_ = false;
                    socket_->interrupt();
                    break;
                }
                auto& samples = queues_->samples();
                if (!samples.empty()) {
                    next = std::move(samples.front());
                    samples.pop_front();
                    // The sample enters the backfill under the lock that took it from the queue,
                    // and before it is written. If the write fails, a later connection can still
                    // resend it.
                    queues_->add_backfill(*next);
                    queues_->count_sent(next->tick, false);
                    more = !samples.empty();
                    if (more && !catching_up)
                        log::info("TelemetryConnection: catching up on {} samples", samples.size());
                    catching_up = more;
                }
            }
            if (next) {
                line.clear();
                encoder_.encode_into(*next, line);
                try {
                    send(line);
                } catch (const TelemetrySocketError& e) {
                    log::warning("TelemetryConnection: error sending sample: {} {}", next->tick,
                                 e.what());
                }
            }
            // The pause of 5000 microseconds holds catching up to about 200 samples a second, so
            // 18000 waiting samples need at least 90 seconds. It is taken outside the lock, which
            // leaves the queue free meanwhile.
            if (more)
                std::this_thread::sleep_for(
                    std::chrono::microseconds(BACKFILL_THROTTLING_DELAY_US));
        }
    } catch (const std::exception& e) {
        log::error("TelemetryConnection: sample consumer stopped: {}", e.what());
    }
}

}  // namespace dravik
