#pragma once
// TCP access for the WiFi transport, and discovery of loggers by their UDP
// beacon. Both use port 7223.
#include <atomic>
#include <string>
#include <vector>

#include "device/line_connection.h"
#include "device/line_splitter.h"
#include "device/wake_pipe.h"

namespace dravik {

class SocketConnection : public LineConnection {
  public:
    static constexpr int PORT = 7223;
    static constexpr std::size_t MSG_RECEIVE_BUFFER_SIZE = 32;
    static constexpr std::size_t BEACON_RECEIVE_BUFFER_SIZE = 4096;
    static constexpr int READ_TIMEOUT_MS = 2000;
    static constexpr int SCAN_TIMEOUT_MS = 3000;
    static constexpr int MAX_READ_TIMEOUTS = 3;

    explicit SocketConnection(int port = PORT, int read_timeout_ms = READ_TIMEOUT_MS)
        : port_(port), read_timeout_ms_(read_timeout_ms) {}
    ~SocketConnection() override;

    // Waits for one beacon datagram on the UDP port and returns the addresses
    // it lists; an empty list when none arrives within the scan time-out.
    // A set `stop` ends the wait early.
    static std::vector<std::string> get_available_devices(int port = PORT,
                                                          int timeout_ms = SCAN_TIMEOUT_MS,
                                                          const std::atomic<bool>* stop = nullptr);
    // Parses a beacon datagram: {"beacon": {"ip": ["a.b.c.d", ...]}}.
    static std::vector<std::string> parse_beacon(const std::string& datagram);
    static bool is_ipv4_address(const std::string& text);

    // Throws InvalidAddressException for anything but a dotted IPv4 address.
    void open(const std::string& address) override;
    std::optional<std::string> read_line(const std::atomic<bool>& keep_reading) override;
    void write(const std::string& text) override;
    void close() override;
    void interrupt() override { wake_.wake(); }

  private:
    int port_;
    int read_timeout_ms_;
    int fd_ = -1;
    LineSplitter lines_;
    WakePipe wake_;
};

}  // namespace dravik
