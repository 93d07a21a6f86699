/*
 * Finds loggers by their UDP beacon and exchanges lines with one over TCP. A scan uses its own
 * short-lived socket and returns the addresses from one datagram; open() accepts such an address,
 * connects without blocking indefinitely and empties the splitter. After that, read_line() feeds
 * received chunks to the splitter until a line is complete, and write() loops until all is sent.
 * Failures surface as exceptions, and the descriptor is -1 whenever no connection is held.
 */
#include "device/socket_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/logging.h"
#include "device/comms_exceptions.h"

namespace dravik {
namespace {

class SocketTimeout : public std::runtime_error {
  public:
    SocketTimeout() : std::runtime_error("timed out") {}
};

}  // namespace

SocketConnection::~SocketConnection() { close(); }

// inet_pton takes only the full dotted form, so host names and short forms such as "10.1" are
// refused.
bool SocketConnection::is_ipv4_address(const std::string& text) {
    in_addr addr{};
    return ::inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

std::vector<std::string> SocketConnection::parse_beacon(const std::string& datagram) {
    std::vector<std::string> out;
    nlohmann::json msg;
    try {
        msg = read_json(datagram);  // depth-limited: the datagram is anyone's
    } catch (const JsonReadError&) {
        return out;
    }
    if (!msg.is_object()) return out;
    auto beacon = msg.find("beacon");
    if (beacon == msg.end() || !beacon->is_object()) return out;
    auto ip = beacon->find("ip");
    if (ip == beacon->end() || !ip->is_array()) return out;
    for (const auto& item : *ip)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

std::vector<std::string> SocketConnection::get_available_devices(int port, int timeout_ms,
                                                                 const std::atomic<bool>* stop) {
    log::info("SocketConnection: listening for DVK wifi...");
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    // Both options let other sockets that set them share the beacon port, and they must be set
    // before bind() to have an effect.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    std::vector<std::string> found;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        log::error("SocketConnection: cannot listen on UDP port {}: {}", port,
                   std::strerror(errno));
        ::close(fd);
        return found;
    }
    pollfd pfd{fd, POLLIN, 0};
    // Waits in slices so that a stop is seen within a tenth of a second.
    int ready = 0;
    // A time-out of 250 ms is waited as 100, 100 and 50. Data or a poll error makes ready non-zero
    // and ends the loop early.
    for (int waited = 0; waited < timeout_ms && ready == 0 && !(stop && *stop); waited += 100)
        ready = ::poll(&pfd, 1, std::min(100, timeout_ms - waited));
    if (ready > 0) {
        // Only one datagram is read, so the result reflects the first one received, even if it
        // holds no usable beacon.
        std::string buf(BEACON_RECEIVE_BUFFER_SIZE, '\0');
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n > 0) found = parse_beacon(buf.substr(0, static_cast<std::size_t>(n)));
    } else {
        log::info("SocketConnection: found no DVK wifi (timeout listening for UDP beacon)");
    }
    ::close(fd);
    return found;
}

void SocketConnection::open(const std::string& address) {
    // Checked before close(), so a malformed address leaves an existing connection untouched.
    if (!is_ipv4_address(address)) throw InvalidAddressException(address);
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw CommsErrorException("socket", std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // A non-blocking connect usually reports EINPROGRESS; the socket turns writable once the
    // attempt has ended, and poll() bounds that wait by the read time-out.
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd pfd{fd_, POLLOUT, 0};
        rc = ::poll(&pfd, 1, read_timeout_ms_);
        if (rc == 0) {
            close();
            log::warning("SocketComm: got timeout connecting to {}", address);
            throw SocketTimeout();
        }
        // Writable does not mean connected: a refused attempt wakes poll() too, and SO_ERROR tells
        // the two apart.
        int err = 0;
        socklen_t len = sizeof(err);
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            close();
            log::warning("SocketComm: got exception connecting to {}", address);
            throw CommsErrorException("connect failed", std::strerror(err));
        }
    } else if (rc != 0) {
        // The text is taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        close();
        log::warning("SocketComm: got exception connecting to {}", address);
        throw CommsErrorException("connect failed", why);
    }
    // Turns off Nagle's algorithm, so a short line leaves at once instead of waiting for earlier
    // data to be acknowledged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    lines_.clear();
}

std::optional<std::string> SocketConnection::read_line(const std::atomic<bool>& keep_reading) {
    auto take_line = [this] {
        auto line = lines_.next_line();
        warn_dropped_lines(lines_, "SocketConnection");
        return line;
    };
    // Lines left from an earlier chunk are handed out first, even if keep_reading is already
    // cleared, and without waiting on the socket.
    if (auto line = take_line()) return line;
    // Starts at zero in each call. The throw comes on the silent wait after the limit, so a limit
    // of 3 would allow three and throw on the fourth. A silence keeps the partial line, unlike on
    // the serial port.
    int timeouts = 0;
    while (keep_reading) {
        if (fd_ < 0) throw PortNotOpenException();
        const int ready = wait_readable(fd_, wake_, read_timeout_ms_);
        if (ready == -1) {
            wake_.drain();
            return std::nullopt;
        }
        if (ready == 0) {
            log::debug("SocketConnection: timeout");
            if (++timeouts > MAX_READ_TIMEOUTS) {
                // The worker closes the socket once the lines queued for sending
                // are out (the last poke of a step that got no reply, say).
                log::warning("SocketConnection: max timeouts when reading, closing");
                throw CommsErrorException("read timeout", "socket");
            }
            continue;
        }
        char chunk[MSG_RECEIVE_BUFFER_SIZE];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n > 0) {
            lines_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
            // Returns the first complete line only; further lines in the chunk stay in the
            // splitter for later calls.
            if (auto line = take_line()) return line;
            continue;
        }
        // On a TCP socket, zero bytes means the peer has ended its side of the stream.
        if (n == 0) throw CommsErrorException("connection closed by peer", "socket");
        if (errno == EAGAIN || errno == EINTR) continue;
        if (errno == ECONNRESET) {
            log::warning("SocketConnection: connection reset: {}", std::strerror(errno));
            throw CommsErrorException("connection reset", "socket");
        }
        log::warning("SocketConnection: error: {}", std::strerror(errno));
        if (ready == -2) throw CommsErrorException("socket error", std::strerror(errno));
    }
    return std::nullopt;
}

void SocketConnection::write(const std::string& text) {
    if (fd_ < 0) throw PortNotOpenException();
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{fd_, POLLOUT, 0};
            // The send buffer is full, so this waits for room; each wait gets the full time-out
            // again.
            if (::poll(&pfd, 1, read_timeout_ms_) <= 0)
                throw CommsErrorException("write timeout", "socket");
            continue;
        }
        throw CommsErrorException("send failed", std::strerror(errno));
    }
}

void SocketConnection::close() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
    // Resetting the descriptor makes a repeated close() harmless, which matters because open() and
    // the destructor both call it.
    fd_ = -1;
    lines_.clear();
}

}  // namespace dravik
