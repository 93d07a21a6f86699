#pragma once
// dravik-sim started with plain fork and exec, for tests whose own threads
// run under ThreadSanitizer: a QProcess in the test process leaves the
// sanitizer reporting races in unrelated code.
#include <string>
#include <vector>

namespace dravik::test {

class ForkedSim {
  public:
    // Starts dravik-sim with the arguments and waits for its "READY" line
    // (with --pty, for its "PTY <path>" line). Its standard error goes to log_path.
    ForkedSim(const std::vector<std::string>& args, const std::string& log_path);
    ~ForkedSim();
    ForkedSim(const ForkedSim&) = delete;
    ForkedSim& operator=(const ForkedSim&) = delete;

    bool ready() const { return ready_; }
    const std::string& pty_path() const { return pty_; }
    // Sends one control command over its --control-port (false when it has none).
    bool control(const std::string& line) const;
    // SIGKILL, as a pulled cable.
    void kill();
    // What it logged so far.
    std::string log() const;

  private:
    static std::string line_value(const std::string& text, const std::string& prefix);
    int pid_ = -1;
    int out_fd_ = -1;
    bool ready_ = false;
    std::string pty_;
    int control_port_ = 0;
    std::string log_path_;
};

}  // namespace dravik::test
