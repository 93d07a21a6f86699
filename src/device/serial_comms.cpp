/*
 * Configures the shared worker transport for a serial port. The policy supplies queue sizes and
 * time-outs, and the factory handed to the base builds a SerialConnection with the given read
 * time-out; listing ports needs no open connection.
 */
#include "device/serial_comms.h"

#include "device/serial_connection.h"

namespace dravik {

WorkerPolicy Comms::default_policy() {
    WorkerPolicy p;
    p.prefix = "Comms";
    p.rx_queue_size = RX_TX_QUEUE_SIZE;
    p.tx_queue_size = RX_TX_QUEUE_SIZE;
    p.close_on_ping_timeout = true;
    p.open_only_when_not_running = false;
    p.ping_timeout_ms = STAY_ALIVE_TIMEOUT_MS;
    p.default_timeout_ms = DEFAULT_TIMEOUT_MS;
    p.connect_timeout_ms = CONNECT_TIMEOUT_MS;
    return p;
}

Comms::Comms(WorkerPolicy policy, int read_timeout_ms)
    : WorkerTransport(std::move(policy), [read_timeout_ms] {
          return std::make_unique<SerialConnection>(read_timeout_ms);
      }) {}

std::vector<std::string> Comms::get_available_devices() {
    return SerialConnection::get_available_devices();
}

}  // namespace dravik
