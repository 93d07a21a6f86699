#pragma once
// dravik-sim started with plain fork and exec, for tests whose own threads
// run under ThreadSanitizer: a QProcess in the test process leaves the
// sanitizer reporting races in unrelated code.
#include <string>
#include <vector>

namespace dravik::test {

class ForkedSim {
  public:
    // Starts dravik-sim with the arguments (they must include --pty) and waits
    // for its "PTY <path>" line. Its standard error goes to log_path.
    ForkedSim(const std::vector<std::string>& args, const std::string& log_path);
    ~ForkedSim();
    ForkedSim(const ForkedSim&) = delete;
    ForkedSim& operator=(const ForkedSim&) = delete;

    bool ready() const { return !pty_.empty(); }
    const std::string& pty_path() const { return pty_; }
    // SIGKILL, as a pulled cable.
    void kill();
    // What it logged so far.
    std::string log() const;

  private:
    int pid_ = -1;
    int out_fd_ = -1;
    std::string pty_;
    std::string log_path_;
};

}  // namespace dravik::test
