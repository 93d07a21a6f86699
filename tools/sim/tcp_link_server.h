#pragma once
// The logger's WiFi side: a TCP server (port 7223 by default) with one
// LinkSession per connected client. It closes while the logger restarts or
// sits in its bootloader.
#include <QHostAddress>
#include <QTcpServer>
#include <list>
#include <memory>
#include <string>

#include "sim/link_session.h"

class QTcpSocket;

namespace dravik::sim {

class SimDevice;

class TcpLinkServer {
  public:
    TcpLinkServer(SimDevice& device, QHostAddress address, quint16 port);
    ~TcpLinkServer();

    // Starts listening; false with an error text when the address is taken.
    bool listen(std::string& error);
    // Listens again (true) or closes the server and every connection (false).
    void set_enabled(bool enabled);
    quint16 port() const { return port_; }
    std::size_t client_count() const { return clients_.size(); }

  private:
    struct Client : Link {
        TcpLinkServer* server = nullptr;
        std::uint64_t id = 0;
        QTcpSocket* socket = nullptr;
        std::unique_ptr<LinkSession> session;
        bool closed = false;
        void write(const std::string& bytes) override;
        void hang_up() override;
        bool is_serial() const override { return false; }
    };
    void accept();
    // Forgets a closed client once control is back in the event loop.
    void remove_later(std::uint64_t id);

    SimDevice& device_;
    QHostAddress address_;
    quint16 port_;
    QTcpServer server_;
    std::list<std::unique_ptr<Client>> clients_;
    std::uint64_t next_id_ = 1;
};

}  // namespace dravik::sim
