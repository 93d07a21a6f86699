#pragma once
// The cloud connection parameters, fixed at build time and handed to the
// application object.
#include <string>

namespace dravik {

struct ConnectionParams {
    std::string app_id;      // 64 hexadecimal digits
    std::string app_secret;  // empty in the shipped set
    std::string api_uri;     // REST base URL
    std::string websocket_uri;
    // The telemetry server's host (TCP port 8080 unless it says HOST:PORT).
    std::string telemetry_host;

    static ConnectionParams production();
    // Development sets aim at a local server (REST on 3000, WebSocket on 9090).
    static ConnectionParams development();
    static ConnectionParams development_anonymous();
};

}  // namespace dravik
