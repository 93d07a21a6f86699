#pragma once
// Runs the local cloud service (dravik-cloud) as a real process on 127.0.0.1.
#include <QProcess>
#include <string>
#include <vector>

namespace dravik::test {

class CloudProcess {
  public:
    // Starts it with any free HTTP, telemetry and control port (unless `extra`
    // names a telemetry port) and the given data folder, and waits for READY.
    explicit CloudProcess(const std::string& data_dir, std::vector<std::string> extra = {});
    ~CloudProcess();
    const std::string& base() const { return base_; }
    int telemetry_port() const { return telemetry_port_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Its standard output so far.
    const std::string& output() const { return out_; }
    // Ends it at once (SIGKILL), as a crash would.
    void kill();
    // One control command over the control port; its answer line.
    std::string control(const std::string& line);

  private:
    QProcess process_;
    std::string out_, base_;
    int control_port_ = 0;
    int telemetry_port_ = 0;
};

}  // namespace dravik::test
