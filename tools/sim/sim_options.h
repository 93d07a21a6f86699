#pragma once
// dravik-sim's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_models.h"

namespace dravik::sim {

struct SimOptions {
    bool tcp = true;
    std::string tcp_address = "127.0.0.1";
    int tcp_port = 7223;
    bool pty = false;
    bool beacon = true;
    std::string beacon_address = "127.0.0.1";
    int beacon_port = 7223;
    std::string model = kDefaultModel;
    FirmwareVersion firmware;
    std::string serial = "0417";
    std::string streaming_key;  // empty: the configuration's own
    bool no_cell = false;
    std::string git_info;
    std::string track;  // empty: the default circuit
    std::uint64_t seed = 1;
    std::string config_file;
    bool bootloader = false;
    FirmwareVersion loader_version{0, 2, 1};
    std::optional<FirmwareVersion> next_firmware;
    std::string flash_dump;
    std::vector<std::string> faults;  // control commands run at start
    std::optional<int> control_port;  // loopback control port
    bool control_stdin = true;
    int alert_every_s = 0;
    int button_every_s = 0;
    int speed = 1;  // world time per real time
    std::optional<std::int64_t> utc_start_ms;
    int restart_ms = 2000;
    std::string log_level = "info";
    bool help = false;
    bool list_tracks = false;
    bool list_models = false;
};

// Parses the arguments (without the program name). Returns an error text, empty on success.
std::string parse_sim_options(const std::vector<std::string>& args, SimOptions& out);
std::string sim_usage();

}  // namespace dravik::sim
