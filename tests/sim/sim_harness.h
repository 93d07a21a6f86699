#pragma once
// Runs the simulated logger in-process on a ManualClock, with a real TCP
// client on 127.0.0.1 talking to its real TCP server.
#include <QTcpSocket>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "sim/circuit.h"
#include "sim/control_commands.h"
#include "sim/sim_device.h"
#include "sim/tcp_link_server.h"

namespace dravik::test {

using Json = nlohmann::ordered_json;

// The circuits shipped in resource/sim/tracks.
const sim::CircuitLibrary& sim_circuits();

// Settings of a default DVX_MK3 on the default circuit, seed 1, fixed Utc.
sim::DeviceSettings default_sim_settings(const std::string& model = "DVX_MK3");

class SimHarness {
  public:
    explicit SimHarness(sim::DeviceSettings settings = default_sim_settings());
    ~SimHarness();

    sim::SimDevice& device() { return *device_; }
    sim::ControlCommands& control() { return *control_; }
    ManualClock& clock() { return clock_; }

    // Sends one request line.
    void send(const Json& request);
    void send_raw(const std::string& bytes);
    // The next line from the logger, within a real-time limit (the sim's own
    // time does not move while waiting).
    std::optional<std::string> read_line(int timeout_ms = 2000);
    // Sends a request and returns the next parsed line (null when none came).
    Json request(const Json& request, int timeout_ms = 2000);
    // Every line that arrives within the given real time.
    std::vector<std::string> read_lines_for(int ms);
    // Moves the sim's clock (ticks, streams, delays) and lets the sockets work.
    void advance(std::int64_t ms);
    bool connected() const;
    // A new client connection (after a drop or a restart).
    bool reconnect();

  private:
    void pump(int ms);

    ManualClock clock_;
    std::unique_ptr<sim::SimDevice> device_;
    std::unique_ptr<sim::TcpLinkServer> server_;
    std::unique_ptr<sim::ControlCommands> control_;
    std::unique_ptr<QTcpSocket> client_;
    std::string pending_;
};

// Decodes a "d" list against a channel count as the application does:
// values first, then the bitmask words. Returns nullopt where the list does
// not fit (count out of range, or a set bit without a value).
std::optional<std::vector<std::optional<double>>> decode_sample_data(const Json& d,
                                                                     std::size_t channels);

}  // namespace dravik::test
