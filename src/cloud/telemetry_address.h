#pragma once
// The telemetry server's address as the user gives it: HOST or HOST:PORT
// (an IPv6 address in brackets: [::1]:8080).
#include <optional>
#include <string>

namespace dravik {

struct TelemetryAddress {
    std::string host;
    int port = 0;
};

// nullopt with `error` set when the text is no such address; a missing port
// is `default_port`.
std::optional<TelemetryAddress> parse_telemetry_address(const std::string& text, int default_port,
                                                        std::string& error);

}  // namespace dravik
