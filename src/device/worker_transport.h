#pragma once
// The shared shape of the serial and WiFi transports: a worker thread owns the
// port, with a reader and a writer thread; the application side talks to it
// only through a receive queue, a send queue and a command queue.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/blocking_queue.h"
#include "device/line_connection.h"
#include "device/transport.h"

namespace dravik {

inline constexpr const char* COMMAND_CLOSE = "CLOSE";
inline constexpr const char* COMMAND_KEEP_ALIVE = "PING";

struct WorkerPolicy {
    std::string prefix;                   // log prefix: "Comms" or "SocketComm"
    std::string worker_kind = "process";  // in log lines: "process" or "thread"
    std::size_t rx_queue_size = 5;        // 0: unbounded
    std::size_t tx_queue_size = 5;
    bool close_on_ping_timeout = true;  // no keep-alive PING within ping_timeout_ms
    bool open_only_when_not_running = false;
    bool log_writes = false;
    int ping_timeout_ms = 4000;
    int default_timeout_ms = 1000;  // read_message wait, send queue wait
    int connect_timeout_ms = 1000;
    int error_pause_ms = 500;
};

using ConnectionFactory = std::function<std::unique_ptr<LineConnection>()>;

class WorkerTransport : public Transport {
  public:
    WorkerTransport(WorkerPolicy policy, ConnectionFactory factory);
    ~WorkerTransport() override;

    int connect_timeout_ms() const override { return policy_.connect_timeout_ms; }
    int default_timeout_ms() const override { return policy_.default_timeout_ms; }
    void open() override;
    bool isOpen() const override;
    void keep_alive() override;
    void close() override;
    std::optional<std::string> read_message() override;
    void write_message(const std::string& line) override;
    void interrupt_read() override;

    const WorkerPolicy& policy() const { return policy_; }

  protected:
    // What one worker run shares with the application side.
    struct WorkerState {
        explicit WorkerState(const WorkerPolicy& p)
            : rx(p.rx_queue_size), tx(p.tx_queue_size), commands(0) {}
        BlockingQueue<std::string> rx;
        BlockingQueue<std::string> tx;
        BlockingQueue<std::string> commands;
        std::atomic<bool> run{false};
        std::atomic<bool> alive{true};
        std::mutex done_mutex;
        std::condition_variable done_cv;
        bool done = false;
    };

  private:
    static void worker_main(std::shared_ptr<WorkerState> state, WorkerPolicy policy,
                            std::unique_ptr<LineConnection> connection, std::string device);
    std::shared_ptr<WorkerState> current() const;

    WorkerPolicy policy_;
    ConnectionFactory factory_;
    mutable std::mutex state_mutex_;
    std::shared_ptr<WorkerState> state_;
};

}  // namespace dravik
