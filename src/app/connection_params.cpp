/*
 * Fills ConnectionParams by position, so each list must follow the struct's member order; two
 * swapped strings would still compile.
 */
#include "app/connection_params.h"

namespace dravik {

ConnectionParams ConnectionParams::production() {
    return {"6d1f0c2a9b8e47d3a5c4f1e2d3b4a5968778695a4b3c2d1e0f9e8d7c6b5a4938", "",
            "https://api.vantor.cloud", "wss://stream.vantor.cloud", "telemetry.vantor.cloud"};
}

ConnectionParams ConnectionParams::development() {
    return {"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0", "",
            "http://127.0.0.1:3000", "ws://127.0.0.1:9090", "127.0.0.1"};
}

ConnectionParams ConnectionParams::development_anonymous() {
    // The empty app_id is the only difference from development().
    return {"", "", "http://127.0.0.1:3000", "ws://127.0.0.1:9090", "127.0.0.1"};
}

}  // namespace dravik
