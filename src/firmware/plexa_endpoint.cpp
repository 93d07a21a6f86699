/*
 * Runs a request and response link over a byte port with two threads. Callers put encoded frames
 * on the outbound queue, and the dispatch thread writes them in order; the receive thread splits
 * incoming bytes into frames, decodes them and publishes each message to its handlers and then to
 * a waiting send(). The expected order is connect(), start(), send(), stop(), disconnect(). The
 * first port failure is kept and makes later sends throw until connect() clears it.
 */
#include "firmware/plexa_endpoint.h"

#include <chrono>

namespace dravik::firmware {
namespace {

// How long a read waits before the thread looks at its stop flag again; a
// stop() also wakes it at once.
constexpr int kReadWaitMs = 200;
// The longest encoded frame the link accepts: a flash_command is about 330.
constexpr std::size_t kMaxFrame = 1024;

}  // namespace

PLEXAEdgePoint::PLEXAEdgePoint(std::unique_ptr<BytePort> port) : port_(std::move(port)) {}

// The threads use the port, so they are joined before it is closed.
PLEXAEdgePoint::~PLEXAEdgePoint() {
    stop();
    disconnect();
}

void PLEXAEdgePoint::connect() {
    port_->open();
    connected_ = true;
    std::lock_guard lock(result_mutex_);
    link_error_.reset();
}

void PLEXAEdgePoint::disconnect() {
    if (!connected_) return;
    connected_ = false;
    port_->close();
}

void PLEXAEdgePoint::start() {
    // A joinable receiver marks the link as started, even when its loop has already ended after a
    // port failure; stop() has to come before a restart.
    if (receiver_.joinable()) return;
    stopping_ = false;
    receiver_ = std::thread([this] { receive_loop(); });
    dispatcher_ = std::thread([this] { dispatch_loop(); });
}

// Must not be called from a handler: handlers run on the receive thread, which is joined here.
void PLEXAEdgePoint::stop() {
    if (!receiver_.joinable()) return;
    stopping_ = true;
    port_->interrupt();
    out_cv_.notify_all();
    receiver_.join();
    dispatcher_.join();
    // Frames still unsent are discarded, so a later start() does not write them.
    std::lock_guard lock(out_mutex_);
    outbound_.clear();
}

void PLEXAEdgePoint::register_handler(Handler function, std::uint32_t message_id) {
    std::lock_guard lock(handlers_mutex_);
    handlers_[message_id].push_back(std::move(function));
}

void PLEXAEdgePoint::receive_loop() {
    CobsFrameSplitter splitter(kMaxFrame);
    std::uint8_t chunk[512];
    while (!stopping_) {
        std::size_t n = 0;
        try {
            n = port_->read(chunk, sizeof chunk, kReadWaitMs);  // blocks; never spins
        } catch (const std::exception& e) {
            fail_link(e.what());
            return;
        }
        // The splitter's count is a running total for this loop, so only the increase from this
        // chunk is added. Frames that split well but do not decode are counted in the callback
        // instead.
        const std::size_t dropped_before = splitter.dropped_frames();
        splitter.feed(ByteView(chunk, n), [this](const Bytes& body) {
            if (auto message = plexa_decode_body(body))
                publish(*message);
            else
                ++dropped_;
        });
        dropped_ += splitter.dropped_frames() - dropped_before;
    }
}

void PLEXAEdgePoint::publish(const PlexaMessage& message) {
    // Handlers are copied and called without the lock, so one may register another. They run
    // before the waiting send() gets its answer, so a slow handler uses up that request's time,
    // and a handler that itself waits in send() blocks the thread that would deliver the answer.
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(handlers_mutex_);
        if (auto it = handlers_.find(message.id()); it != handlers_.end()) handlers = it->second;
    }
    for (const auto& handler : handlers) handler(message);
    std::lock_guard lock(result_mutex_);
    // Only the first matching message is kept, since clearing the flag makes repeats pass by.
    if (pending_ && message.id() == expected_id_) {
        result_ = message;
        pending_ = false;
        result_cv_.notify_all();
    }
}

void PLEXAEdgePoint::fail_link(const std::string& error) {
    std::lock_guard lock(result_mutex_);
    // Both threads can fail, and the first error stays.
    if (!link_error_)
        link_error_ = "Lost connection to the bootloader on " + port_->name() + ": " + error;
    result_cv_.notify_all();
}

void PLEXAEdgePoint::dispatch_loop() {
    for (;;) {
        Bytes frame;
        {
            std::unique_lock lock(out_mutex_);
            out_cv_.wait(lock, [this] { return stopping_ || !outbound_.empty(); });
            // Stopping wins over queued frames. The write below happens outside the lock, so
            // callers can go on queueing meanwhile.
            if (stopping_) return;
            frame = std::move(outbound_.front());
            outbound_.pop_front();
        }
        try {
            port_->write(frame);
        } catch (const std::exception& e) {
            fail_link(e.what());
            return;
        }
    }
}

void PLEXAEdgePoint::queue_bytes(Bytes bytes) {
    {
        std::lock_guard lock(out_mutex_);
        outbound_.push_back(std::move(bytes));
    }
    out_cv_.notify_one();
}

void PLEXAEdgePoint::throw_if_failed() {
    std::lock_guard lock(result_mutex_);
    if (link_error_) throw BootloaderLinkError(*link_error_);
}

void PLEXAEdgePoint::flush() { queue_bytes(Bytes(4, 0)); }

std::optional<PlexaMessage> PLEXAEdgePoint::send(
    const PlexaMessage& message, std::optional<std::uint32_t> expected_response_type) {
    throw_if_failed();
    if (!expected_response_type) {
        queue_bytes(plexa_encode_frame(message));
        return std::nullopt;
    }
    // Held through the whole wait, because there is a single result slot; another caller expecting
    // a response queues up here.
    std::lock_guard send_lock(send_lock_);
    {
        // Armed before the frame is queued, so an early answer is kept.
        std::lock_guard lock(result_mutex_);
        pending_ = true;
        expected_id_ = *expected_response_type;
        result_.reset();
    }
    queue_bytes(plexa_encode_frame(message));
    std::unique_lock lock(result_mutex_);
    // The time starts when the frame is queued, not when it is written, so frames ahead of it
    // count too. An answer or error that is already there ends the wait at once.
    result_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [this] { return result_.has_value() || link_error_.has_value(); });
    // Disarmed on time-out as well, so a late answer is not stored.
    pending_ = false;
    if (result_) {
        auto out = std::move(result_);
        // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
        result_.reset();
        return out;
    }
    if (link_error_) throw BootloaderLinkError(*link_error_);
    return std::nullopt;
}

}  // namespace dravik::firmware
