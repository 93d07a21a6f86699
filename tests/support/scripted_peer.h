#pragma once
// A scripted logger on loopback TCP: accepts connections on ADDRESS:PORT,
// splits what it receives into lines (counting lone spaces as pokes) and
// answers each line with what the handler returns. over_pty() makes one that
// serves a pseudo-terminal instead, standing in for a USB serial port.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dravik::test {

class ScriptedPeer {
  public:
    using Handler = std::function<std::vector<std::string>(const std::string& line)>;

    ScriptedPeer(std::string address, int port, Handler handler);
    ~ScriptedPeer();
    // Serves the master side of a new pseudo-terminal; pty_path() is the port.
    static std::unique_ptr<ScriptedPeer> over_pty(Handler handler);
    const std::string& pty_path() const { return pty_path_; }

    bool listening() const { return listen_fd_ >= 0; }
    std::vector<std::string> lines() const;
    int pokes() const { return pokes_; }
    int connections() const { return connections_; }
    int count_lines_containing(const std::string& text) const;
    // Sends raw bytes to the connected client (for unsolicited messages).
    void send_raw(const std::string& bytes);
    // Drops the current client connection.
    void drop_client();
    void set_handler(Handler handler);

    // A loopback address of its own for each test (127.x.y.z), so tests can run side by side.
    static std::string unique_address();

  private:
    struct PtyTag {};
    ScriptedPeer(PtyTag, Handler handler);
    void serve();
    ssize_t send_bytes(int fd, const std::string& bytes);
    std::string address_;
    int port_;
    Handler handler_;
    int listen_fd_ = -1;
    int client_fd_ = -1;
    bool dropping_ = false;  // shut down, to be closed by the serving thread
    int pty_slave_fd_ = -1;  // held open so the master never sees a hang-up
    std::string pty_path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> pokes_{0};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace dravik::test
