#pragma once
// The byte pipe to the logger. The device API owns one transport at a time and
// moves whole lines through it: it hands write_message a line with its "\r\n",
// and read_message returns lines without it.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dravik {

class Transport {
  public:
    virtual ~Transport() = default;

    // The port name or IPv4 address used at the next open().
    std::optional<std::string> device() const {
        std::lock_guard lock(device_mutex_);
        return device_;
    }
    void set_device(std::optional<std::string> device) {
        std::lock_guard lock(device_mutex_);
        device_ = std::move(device);
    }

    // True only where the logger streams without being asked.
    virtual bool supports_auto_streaming() const { return false; }
    // Reply wait while detecting, and read_message's wait, in milliseconds.
    virtual int connect_timeout_ms() const = 0;
    virtual int default_timeout_ms() const = 0;

    virtual std::vector<std::string> get_available_devices() = 0;
    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual void keep_alive() = 0;
    virtual void close() = 0;
    // The next received line, or nullopt when none arrived in time.
    // Throws PortNotOpenException when the connection is not open.
    virtual std::optional<std::string> read_message() = 0;
    // Queues one line for sending. Throws PortNotOpenException when not open.
    virtual void write_message(const std::string& line) = 0;
    virtual bool is_wireless() const = 0;
    // Wakes a read_message that is waiting, so a shutdown need not wait it out.
    virtual void interrupt_read() {}
    // While stopped, a get_available_devices that waits (for a beacon, say)
    // returns at once with what it has, so a shutdown need not wait it out.
    virtual void stop_scanning(bool /*stopped*/) {}

  private:
    mutable std::mutex device_mutex_;
    std::optional<std::string> device_;
};

}  // namespace dravik
