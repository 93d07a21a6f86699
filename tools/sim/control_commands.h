#pragma once
// The simulator's control commands: fault switches, unsolicited messages,
// logging, the car, restarts. One line in, one answer line out ("OK ..." or
// "ERR ..."); the same commands come from --fault, standard input and the
// loopback control port.
#include <functional>
#include <string>

namespace dravik::sim {

class SimDevice;

class ControlCommands {
  public:
    explicit ControlCommands(SimDevice& device) : device_(device) {}

    std::string execute(const std::string& line);
    // Called for "quit".
    std::function<void()> on_quit;

  private:
    SimDevice& device_;
};

}  // namespace dravik::sim
