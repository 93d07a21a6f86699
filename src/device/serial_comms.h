#pragma once
// The USB serial transport. The port is owned by a worker thread (with its
// own reader and writer) behind receive and send queues of 5 lines; a full
// receive queue drops the newest line. The worker closes the port when the
// application sends no keep-alive for 4 s.
#include "device/worker_transport.h"

namespace dravik {

class Comms : public WorkerTransport {
  public:
    static constexpr int CONNECT_TIMEOUT_MS = 1000;
    static constexpr int DEFAULT_TIMEOUT_MS = 1000;
    static constexpr int QUEUE_FULL_TIMEOUT_MS = 1000;
    static constexpr std::size_t RX_TX_QUEUE_SIZE = 5;
    static constexpr int STAY_ALIVE_TIMEOUT_MS = 4000;

    static WorkerPolicy default_policy();
    explicit Comms(WorkerPolicy policy = default_policy(), int read_timeout_ms = 1000);

    std::vector<std::string> get_available_devices() override;
    bool is_wireless() const override { return false; }
};

}  // namespace dravik
