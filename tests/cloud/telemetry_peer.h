#pragma once
// A line server on 127.0.0.1 standing in for the telemetry server: it records
// what each connection sends and answers as the test says.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dravik::test {

class TelemetryPeer {
  public:
    // Called on the peer's thread with the connection's index and each line
    // it sent; may answer with send().
    using OnLine = std::function<void(int connection, const std::string& line)>;

    explicit TelemetryPeer(OnLine on_line = {});
    ~TelemetryPeer();
    int port() const { return port_; }

    int connections() const;
    // The lines connection `index` sent so far.
    std::vector<std::string> lines(int index) const;
    bool closed(int index) const;  // by the client
    void send(int index, const std::string& line);
    // Ends the connection from this side.
    void drop(int index);
    // Waits (real time, up to 10 s) until the predicate over the peer holds.
    bool wait(const std::function<bool()>& done) const;

  private:
    struct Conn {
        int fd = -1;
        std::vector<std::string> lines;
        bool closed = false;
        std::string buffer;
    };
    void serve();
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    OnLine on_line_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::thread thread_;
};

// Polls `done` (running the manual clock's due tasks first, when given) until
// it holds or 10 s of real time pass.
bool eventually(const std::function<bool()>& done);

}  // namespace dravik::test
