#pragma once
// The bootloader link: frames plexa messages onto a byte port, matches each
// request with its response and hands every received message to the
// handlers registered for its id. Two worker threads: one receives, one
// writes the outbound queue.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "firmware/byte_port.h"
#include "firmware/cobs.h"
#include "firmware/plexa_message.h"

namespace dravik::firmware {

// The port failed while a request waited; the message names port and fault.
class BootloaderLinkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class PLEXAEdgePoint {
  public:
    using Handler = std::function<void(const PlexaMessage&)>;

    explicit PLEXAEdgePoint(std::unique_ptr<BytePort> port);
    virtual ~PLEXAEdgePoint();
    PLEXAEdgePoint(const PLEXAEdgePoint&) = delete;
    PLEXAEdgePoint& operator=(const PLEXAEdgePoint&) = delete;

    // How long a request waits for its response.
    int timeout_ms = 250;

    // Opens the port (throws std::runtime_error when it cannot) and closes it
    // (never throws).
    void connect();
    void disconnect();
    // Starts the receive and dispatch threads (nothing when started); stop()
    // ends both and waits for them.
    void start();
    void stop();

    // Queues the message. With an expected response id, waits up to
    // timeout_ms for a message of that id and returns it (nullopt on
    // time-out); without one, returns nullopt at once. Throws
    // BootloaderLinkError ("Lost connection to the bootloader on {port}:
    // {error}") when the port fails, before or during the wait.
    std::optional<PlexaMessage> send(
        const PlexaMessage& message,
        std::optional<std::uint32_t> expected_response_type = std::nullopt);
    // Queues four 0x00 bytes, which end any partial frame at the bootloader.
    void flush();
    // `function` is called on the receive thread with every message of that id.
    void register_handler(Handler function, std::uint32_t message_id);

    const std::string& port_name() const { return port_->name(); }
    // Frames received that could not be decoded (bad COBS, unknown id, too long).
    std::size_t dropped_frames() const { return dropped_.load(); }

  private:
    void receive_loop();
    void dispatch_loop();
    void publish(const PlexaMessage& message);
    void fail_link(const std::string& error);
    void queue_bytes(Bytes bytes);
    void throw_if_failed();

    std::unique_ptr<BytePort> port_;
    bool connected_ = false;

    std::mutex handlers_mutex_;
    std::map<std::uint32_t, std::vector<Handler>> handlers_;

    // Outbound queue.
    std::mutex out_mutex_;
    std::condition_variable out_cv_;
    std::deque<Bytes> outbound_;

    // The pending request and its one-element result queue.
    std::mutex send_lock_;  // one request at a time
    std::mutex result_mutex_;
    std::condition_variable result_cv_;
    bool pending_ = false;
    std::uint32_t expected_id_ = 0;
    std::optional<PlexaMessage> result_;
    std::optional<std::string> link_error_;

    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> dropped_{0};
    std::thread receiver_, dispatcher_;
};

// The endpoint on a serial port.
class PLEXASerialEP : public PLEXAEdgePoint {
  public:
    explicit PLEXASerialEP(const std::string& port) : PLEXAEdgePoint(make_serial_byte_port(port)) {}
};

}  // namespace dravik::firmware
