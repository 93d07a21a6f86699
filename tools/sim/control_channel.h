#pragma once
// Where control commands come from: standard input and, when asked, a TCP
// port on 127.0.0.1. Each line is run by ControlCommands and answered with
// one line (on standard output for standard input).
#include <QSocketNotifier>
#include <QTcpServer>
#include <memory>
#include <string>

namespace dravik::sim {

class ControlCommands;

class ControlChannel {
  public:
    explicit ControlChannel(ControlCommands& commands) : commands_(commands) {}
    ~ControlChannel();

    void read_stdin();
    // Listens on 127.0.0.1:port (0: any free port); false with an error text.
    bool listen(int port, std::string& error);
    quint16 port() const { return server_.serverPort(); }

  private:
    void on_stdin();

    ControlCommands& commands_;
    std::unique_ptr<QSocketNotifier> stdin_notifier_;
    std::string stdin_buffer_;
    QTcpServer server_;
};

}  // namespace dravik::sim
