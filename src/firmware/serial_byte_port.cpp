// The bootloader's byte link over the device layer's raw tty.
#include "device/comms_exceptions.h"
#include "device/serial_connection.h"
#include "firmware/byte_port.h"

namespace dravik::firmware {
namespace {

std::string describe(const ChainableException& e) {
    const std::string what = e.what();
    return e.get_cause().empty() || what.find(e.get_cause()) != std::string::npos
               ? what
               : what + ": " + e.get_cause();
}

class SerialBytePort : public BytePort {
  public:
    explicit SerialBytePort(std::string device) : device_(std::move(device)) {}

    void open() override {
        try {
            tty_.open(device_);
            // The bootloader's line rate; a port that cannot set it (a USB
            // CDC port ignores rates anyway) is used as it is.
            tty_.set_baud_rate(115200);
        } catch (const ChainableException& e) {
            throw std::runtime_error(describe(e));
        }
    }
    void close() override { tty_.close(); }
    std::size_t read(std::uint8_t* buffer, std::size_t capacity, int timeout_ms) override {
        try {
            return tty_.read_bytes(buffer, capacity, timeout_ms);
        } catch (const ChainableException& e) {
            throw std::runtime_error(describe(e));
        }
    }
    void write(const std::vector<std::uint8_t>& bytes) override {
        try {
            tty_.write(std::string(bytes.begin(), bytes.end()));
        } catch (const ChainableException& e) {
            throw std::runtime_error(describe(e));
        }
    }
    void interrupt() override { tty_.interrupt(); }
    const std::string& name() const override { return device_; }

  private:
    std::string device_;
    SerialConnection tty_;
};

}  // namespace

std::unique_ptr<BytePort> make_serial_byte_port(const std::string& device) {
    return std::make_unique<SerialBytePort>(device);
}

}  // namespace dravik::firmware
