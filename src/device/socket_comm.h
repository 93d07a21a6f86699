#pragma once
// The WiFi transport: TCP to port 7223 of the logger. Same worker shape as the
// serial transport, but the receive queue is unbounded and missing keep-alives
// only log: the connection stays up.
#include "device/socket_connection.h"
#include "device/worker_transport.h"

namespace dravik {

class SocketComm : public WorkerTransport {
  public:
    static constexpr int CONNECT_TIMEOUT_MS = 1000;
    static constexpr int DEFAULT_TIMEOUT_MS = 1000;
    static constexpr int QUEUE_FULL_TIMEOUT_MS = 1000;
    static constexpr std::size_t TX_QUEUE_SIZE = 5;
    static constexpr int KEEP_ALIVE_TIMEOUT_MS = 4000;

    static WorkerPolicy default_policy();
    // port: TCP and beacon port (7223); read_timeout_ms: per-receive time-out.
    explicit SocketComm(WorkerPolicy policy = default_policy(), int port = SocketConnection::PORT,
                        int read_timeout_ms = SocketConnection::READ_TIMEOUT_MS,
                        int scan_timeout_ms = SocketConnection::SCAN_TIMEOUT_MS);

    std::vector<std::string> get_available_devices() override;
    bool is_wireless() const override { return true; }
    void stop_scanning(bool stopped) override { scanning_stopped_ = stopped; }

  private:
    std::atomic<bool> scanning_stopped_{false};
    int port_;
    int scan_timeout_ms_;
};

}  // namespace dravik
