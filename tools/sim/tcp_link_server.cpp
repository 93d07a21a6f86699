/*
 * Accepts TCP connections and gives each its own LinkSession, which is fed the socket's bytes
 * through receive() and writes back through Client, its Link. Whether the peer disconnects or
 * hang_up() is called, the client ends in remove_later(), which frees it from the Qt event loop.
 */
#include "sim/tcp_link_server.h"

#include <QTcpSocket>
#include <QTimer>

#include "core/logging.h"
#include "sim/sim_device.h"

namespace dravik::sim {

TcpLinkServer::TcpLinkServer(SimDevice& device, QHostAddress address, quint16 port)
    : device_(device), address_(std::move(address)), port_(port) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this]() { accept(); });
}

TcpLinkServer::~TcpLinkServer() {
    server_.close();
    for (auto& c : clients_) {
        // The session goes first because it was built on this client. Dropping the signal
        // connections before abort() keeps the disconnected handler from queueing a removal for a
        // client that is destroyed here.
        c->session.reset();
        c->socket->disconnect();
        c->socket->abort();
        delete c->socket;
    }
}

bool TcpLinkServer::listen(std::string& error) {
    if (server_.isListening()) return true;
    if (!server_.listen(address_, port_)) {
        error = "cannot listen on " + address_.toString().toStdString() + ":" +
                std::to_string(port_) + ": " + server_.errorString().toStdString();
        return false;
    }
    // Keeping it means that a later set_enabled(true) asks for the same port again.
    port_ = server_.serverPort();  // the port the system chose for port 0
    return true;
}

void TcpLinkServer::set_enabled(bool enabled) {
    if (enabled) {
        std::string error;
        if (!listen(error)) log::error("Sim: {}", error);
        return;
    }
    server_.close();
    // hang_up() defers the erase, so this loop's iterators stay valid.
    for (auto& c : clients_) c->hang_up();
}

void TcpLinkServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (device_.mode() != SimDevice::Mode::logger) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_unique<Client>();
        // The handlers below keep this raw pointer. It stays valid when the unique_ptr moves into
        // the list, since the Client itself does not move.
        Client* c = client.get();
        c->server = this;
        c->id = next_id_++;
        c->socket = socket;
        c->session = std::make_unique<LinkSession>(device_, *c);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [c]() {
            const QByteArray bytes = c->socket->readAll();
            if (c->session && !c->closed)
                c->session->receive(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [c]() {
            c->closed = true;
            c->server->remove_later(c->id);
        });
        log::info("Sim: client connected from {}", socket->peerAddress().toString().toStdString());
        clients_.push_back(std::move(client));
    }
}

// Looks the client up by id, because hang_up() can queue a second removal through the disconnected
// signal; ids are not reused, so the later one finds nothing.
void TcpLinkServer::remove_later(std::uint64_t id) {
    // Not while the socket is still inside its own signal.
    QTimer::singleShot(0, &server_, [this, id]() {
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            if ((*it)->id != id) continue;
            log::info("Sim: client disconnected");
            (*it)->session.reset();
            (*it)->socket->disconnect();
            (*it)->socket->deleteLater();
            clients_.erase(it);
            return;
        }
    });
}

void TcpLinkServer::Client::write(const std::string& bytes) {
    if (closed || !socket) return;
    socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void TcpLinkServer::Client::hang_up() {
    if (closed || !socket) return;
    // Set before abort(), which can emit disconnected at once, so that writes and incoming bytes
    // are ignored from here on.
    closed = true;
    socket->abort();
    server->remove_later(id);
}

}  // namespace dravik::sim
