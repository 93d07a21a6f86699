#pragma once
// Runs the simulated logger (dravik-sim) and the CLI as real processes.
#include <sys/types.h>

#include <QProcess>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dravik::test {

struct ProgramResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Makes the programs the process starts die with the test that started them
// (SIGKILL when its thread ends), so a test that crashes or is killed leaves no
// simulator or service behind holding ports and CPU.
void end_with_the_test(QProcess& process);
// The same for a child the test forks itself; call it in the child before exec.
void end_with_the_test_in_child(pid_t parent);

// Runs a built program to completion (killed after timeout_ms).
ProgramResult run_program(const std::string& name, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {},
                          int timeout_ms = 60000, const std::string& stdin_text = {});

class SimProcess {
  public:
    // Starts dravik-sim with the arguments; with --tcp ADDRESS it waits until
    // ADDRESS:7223 accepts connections, with --pty until the path is printed.
    explicit SimProcess(std::vector<std::string> args);
    ~SimProcess();
    bool ready() const { return ready_; }
    const std::string& pty_path() const { return pty_; }
    // Sends one line to the simulator's standard input (its control channel).
    void control(const std::string& line);
    std::string output();
    // Its standard error so far (the log lines), all of it on every call.
    std::string log();

  private:
    std::unique_ptr<QProcess> process_;
    bool ready_ = false;
    std::string pty_;
    std::string captured_;
    std::string log_;
};

}  // namespace dravik::test
