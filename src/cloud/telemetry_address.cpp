/*
 * Splits a server address into host and port, or says in `error` why it cannot. The bracketed and
 * the single-colon form each leave their port in `port_text`, and one check at the end serves
 * both; empty text there means that the default port stays.
 */
#include "cloud/telemetry_address.h"

#include <algorithm>
#include <cctype>

namespace dravik {

std::optional<TelemetryAddress> parse_telemetry_address(const std::string& text, int default_port,
                                                        std::string& error) {
    // Text with no colon, or with several and no brackets such as "::1", stays whole as the host.
    TelemetryAddress out{text, default_port};
    std::string port_text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            error = "telemetry host '" + text + "': a '[' without its ']'";
            return std::nullopt;
        }
        // For "[::1]:8080" `close` is 4, so the host is the 3 characters "::1" and the rest is
        // ":8080".
        out.host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "telemetry host '" + text + "': only ':PORT' may follow ']'";
                return std::nullopt;
            }
            port_text = rest.substr(1);
            // A colon with nothing after it must not pass as "no port given"; the dash is no digit
            // and fails the check below.
            if (port_text.empty()) port_text = "-";
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const auto colon = text.find(':');
        out.host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        if (port_text.empty()) port_text = "-";
    }
    if (out.host.empty() || std::any_of(out.host.begin(), out.host.end(), [](unsigned char c) {
            return std::isspace(c) || c < 0x20;
        })) {
        error = "telemetry host '" + text + "': no host name";
        return std::nullopt;
    }
    if (!port_text.empty()) {
        // At most five digits keeps std::stoi from overflowing; "99999" converts and is then
        // refused by the range.
        const bool digits =
            port_text.size() <= 5 && std::all_of(port_text.begin(), port_text.end(),
                                                 [](unsigned char c) { return std::isdigit(c); });
        const int port = digits ? std::stoi(port_text) : 0;
        if (!digits || port < 1 || port > 65535) {
            error = "telemetry host '" + text + "': the port must be a number from 1 to 65535";
            return std::nullopt;
        }
        out.port = port;
    }
    return out;
}

}  // namespace dravik
