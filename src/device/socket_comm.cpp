/*
 * Configures the shared worker transport for TCP and hands it a factory that builds a
 * SocketConnection from the port and read time-out. Scanning uses the same port number and passes
 * on the flag that stop_scanning() sets, so a scan under way can be ended early.
 */
#include "device/socket_comm.h"

namespace dravik {

WorkerPolicy SocketComm::default_policy() {
    WorkerPolicy p;
    p.prefix = "SocketComm";
    p.worker_kind = "thread";
    // Zero means an unbounded queue here.
    p.rx_queue_size = 0;
    p.tx_queue_size = TX_QUEUE_SIZE;
    p.close_on_ping_timeout = false;
    p.open_only_when_not_running = true;
    p.log_writes = true;
    p.ping_timeout_ms = KEEP_ALIVE_TIMEOUT_MS;
    p.default_timeout_ms = DEFAULT_TIMEOUT_MS;
    p.connect_timeout_ms = CONNECT_TIMEOUT_MS;
    return p;
}

SocketComm::SocketComm(WorkerPolicy policy, int port, int read_timeout_ms, int scan_timeout_ms)
    : WorkerTransport(std::move(policy),
                      [port, read_timeout_ms] {
                          return std::make_unique<SocketConnection>(port, read_timeout_ms);
                      }),
      port_(port),
      scan_timeout_ms_(scan_timeout_ms) {}

std::vector<std::string> SocketComm::get_available_devices() {
    return SocketConnection::get_available_devices(port_, scan_timeout_ms_, &scanning_stopped_);
}

}  // namespace dravik
