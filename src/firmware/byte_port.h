#pragma once
// A raw byte link for the bootloader endpoint. The serial implementation
// uses the device layer's tty; tests and tools may supply others.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dravik::firmware {

class BytePort {
  public:
    virtual ~BytePort() = default;
    // Throws std::runtime_error naming the fault when the port cannot be opened.
    virtual void open() = 0;
    // Never throws.
    virtual void close() = 0;
    // Waits up to timeout_ms; returns the number of bytes read (0 on
    // time-out or after interrupt()). Throws std::runtime_error when the port
    // fails, so that a pulled cable ends every wait at once.
    virtual std::size_t read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms) = 0;
    // Throws std::runtime_error on failure.
    virtual void write(const std::vector<std::uint8_t>& bytes) = 0;
    // Wakes a read() that waits, from another thread.
    virtual void interrupt() = 0;
    virtual const std::string& name() const = 0;
};

// The serial port at `device`, in raw mode (pseudo-terminals included).
std::unique_ptr<BytePort> make_serial_byte_port(const std::string& device);

}  // namespace dravik::firmware
