#pragma once
// Serial port access for the USB transport: raw byte I/O on a tty (a USB CDC
// port or a pseudo-terminal). No rate, framing or flow control is set: USB CDC
// ignores them; the port is only put in raw mode so bytes pass unchanged.
#include <string>
#include <vector>

#include "device/line_connection.h"
#include "device/line_splitter.h"
#include "device/wake_pipe.h"

namespace dravik {

class SerialConnection : public LineConnection {
  public:
    static constexpr int DEFAULT_READ_TIMEOUT_MS = 1000;
    static constexpr int DEFAULT_WRITE_TIMEOUT_MS = 3000;

    explicit SerialConnection(int read_timeout_ms = DEFAULT_READ_TIMEOUT_MS)
        : read_timeout_ms_(read_timeout_ms) {}
    ~SerialConnection() override;

    // Serial ports the system reports, sorted, without the built-in UARTs and
    // Bluetooth incoming ports; plus the paths in DRAVIK_EXTRA_PORTS
    // (colon-separated), so a pseudo-terminal can be a candidate.
    static std::vector<std::string> get_available_devices();

    void open(const std::string& device) override;
    // Gathers bytes until "\r\n"; a silence of the read time-out discards what
    // was gathered and returns nullopt.
    std::optional<std::string> read_line(const std::atomic<bool>& keep_reading) override;
    void write(const std::string& text) override;
    // Raw bytes for binary protocols (the bootloader): waits up to timeout_ms
    // for data and returns how many bytes were read, 0 on time-out or when
    // interrupted. Throws CommsErrorException when the port fails or hangs up.
    std::size_t read_bytes(unsigned char* buffer, std::size_t capacity, int timeout_ms);
    // Sets the line rate (USB CDC ports ignore it; a real UART needs it).
    // False when the port refuses the rate.
    bool set_baud_rate(int baud);
    void flushInput() override;
    void flushOutput() override;
    void close() override;
    void interrupt() override { wake_.wake(); }
    bool isOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    int read_timeout_ms_;
    LineSplitter lines_;
    WakePipe wake_;
};

}  // namespace dravik
