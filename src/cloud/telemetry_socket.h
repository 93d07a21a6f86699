#pragma once
// The telemetry link's socket, behind a factory so tests can put their own
// peer (or a failure) where the network would be. One thread reads and
// connects; any thread may write.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace dravik {

class TelemetrySocketError : public std::runtime_error {
  public:
    enum class Kind {
        start,   // the connection could not even be tried (no such host, no socket)
        closed,  // the peer closed the connection or it broke off
        system,  // a socket error; error_number says which
    };
    TelemetrySocketError(Kind kind, int error_number, const std::string& what)
        : std::runtime_error(what), kind(kind), error_number(error_number) {}
    Kind kind;
    int error_number;
};

class TelemetrySocket {
  public:
    // Incoming lines above this are dropped (a peer cannot make us hold more).
    static constexpr std::size_t MAX_LINE_BYTES = 1024 * 1024;

    virtual ~TelemetrySocket() = default;
    // Connects; throws TelemetrySocketError. interrupt() cuts a connect short.
    virtual void connect(const std::string& host, int port) = 0;
    // The next line without its "\n"; nullopt when none came within timeout_ms
    // or interrupt() was called. Throws TelemetrySocketError.
    virtual std::optional<std::string> read_line(int timeout_ms) = 0;
    // Sends all of the bytes (safe from any thread); throws TelemetrySocketError.
    virtual void write(const std::string& bytes) = 0;
    // Wakes a connect or read_line waiting on another thread.
    virtual void interrupt() = 0;
    virtual void close() = 0;
};

using TelemetrySocketFactory = std::function<std::unique_ptr<TelemetrySocket>()>;

// A TCP socket (host names are looked up, IPv4 and IPv6).
std::unique_ptr<TelemetrySocket> make_tcp_telemetry_socket();

}  // namespace dravik
