/*
 * Passes text lines from standard input and from local TCP clients to one shared ControlCommands
 * object and sends each answer back the way its line came. Both inputs wait on Qt signals, so they
 * work only while an event loop runs. An unfinished line is held until its newline arrives, in
 * stdin_buffer_ for standard input and in the socket's own read buffer for TCP.
 */
#include "sim/control_channel.h"

#include <unistd.h>

#include <QTcpSocket>
#include <cstdio>

#include "sim/control_commands.h"

namespace dravik::sim {

// The notifier goes first, while the members its lambda reaches through `this` still exist.
ControlChannel::~ControlChannel() { stdin_notifier_.reset(); }

void ControlChannel::read_stdin() {
    stdin_notifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(stdin_notifier_.get(), &QSocketNotifier::activated, stdin_notifier_.get(),
                     [this]() { on_stdin(); });
}

void ControlChannel::on_stdin() {
    char buffer[1024];
    // One read per signal, since a second one could block with no input waiting.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // End of input (a background job): the simulator runs on without it.
        stdin_notifier_->setEnabled(false);
        return;
    }
    stdin_buffer_.append(buffer, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = stdin_buffer_.find('\n')) != std::string::npos) {
        const std::string line = stdin_buffer_.substr(0, nl);
        stdin_buffer_.erase(0, nl + 1);
        const std::string answer = commands_.execute(line);
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    // Only an unfinished line is left here; the cap keeps input without newlines from growing the
    // buffer without end.
    if (stdin_buffer_.size() > 4096) stdin_buffer_.clear();
}

bool ControlChannel::listen(int port, std::string& error) {
    // Loopback only: the control port switches faults and restarts the logger.
    if (!server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                server_.errorString().toStdString();
        return false;
    }
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this]() {
        // One signal can stand for several waiting clients, so the queue is emptied.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                while (socket->canReadLine()) {
                    const std::string line = socket->readLine().trimmed().toStdString();
                    const std::string answer = commands_.execute(line) + "\n";
                    socket->write(answer.data(), static_cast<qint64>(answer.size()));
                }
                if (socket->bytesAvailable() > 4096) socket->abort();
            });
        }
    });
    return true;
}

}  // namespace dravik::sim
