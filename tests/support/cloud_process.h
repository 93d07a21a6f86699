#pragma once
// Runs the local cloud service (dravik-cloud) as a real process on 127.0.0.1.
#include <QProcess>
#include <string>
#include <vector>

namespace dravik::test {

class CloudProcess {
  public:
    // Starts it with any free HTTP and control port and the given data folder,
    // and waits for READY.
    explicit CloudProcess(const std::string& data_dir, std::vector<std::string> extra = {});
    ~CloudProcess();
    const std::string& base() const { return base_; }
    // One control command over the control port; its answer line.
    std::string control(const std::string& line);

  private:
    QProcess process_;
    std::string out_, base_;
    int control_port_ = 0;
};

}  // namespace dravik::test
