/*
 * Carries newline-separated text over a non-blocking TCP socket, doing its waiting in poll.
 * Connecting and reading also wait on the wake pipe, so interrupt() can end them from another
 * thread; writing watches only the socket and has its own time limit. Received bytes go into the
 * line splitter, and read_line hands out its lines one at a time. write_mutex_ keeps writes whole
 * and stops close() from taking the descriptor away in the middle of one.
 */
#include "cloud/telemetry_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/logging.h"
#include "device/line_splitter.h"
#include "device/wake_pipe.h"

namespace dravik {
namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr int kWriteTimeoutMs = 5000;
constexpr std::size_t kReceiveChunk = 16 * 1024;

using Kind = TelemetrySocketError::Kind;

// Takes the number as an argument because errno does not always hold it, as with ETIMEDOUT after a
// poll that ran out.
TelemetrySocketError system_error(int number, const std::string& what) {
    return TelemetrySocketError(Kind::system, number, what + ": " + std::strerror(number));
}

class TcpTelemetrySocket : public TelemetrySocket {
  public:
    TcpTelemetrySocket() : lines_(MAX_LINE_BYTES, "\n") {}
    ~TcpTelemetrySocket() override { close(); }

    // Tries the looked-up addresses in turn and keeps the first that connects. Each attempt has
    // its own 10 s limit, so three silent addresses can take 30 s; if none connects, the last
    // error is the one reported.
    void connect(const std::string& host, int port) override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        if (rc != 0)
            throw TelemetrySocketError(Kind::start, 0,
                                       "cannot look up " + host + ": " + ::gai_strerror(rc));
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
        int last_error = ECONNREFUSED;
        for (addrinfo* a = found; a; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                    a->ai_protocol);
            if (fd < 0) {
                last_error = errno;
                continue;
            }
            const int error = finish_connect(fd, a);
            if (error == 0) {
                // Without TCP_NODELAY a short line could be held back until earlier data is
                // acknowledged.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                // fd_ is set only once the connection stands; until then a write on another thread
                // finds -1 and throws "closed" instead of using a half-open socket.
                std::lock_guard lock(write_mutex_);
                fd_ = fd;
                return;
            }
            ::close(fd);
            // An interrupt ends the whole connect; the remaining addresses are not tried.
            if (error == EINTR)
                throw TelemetrySocketError(Kind::start, 0, "connecting was cancelled");
            last_error = error;
        }
        throw system_error(last_error, "cannot connect to " + host + ":" + service);
    }

    std::optional<std::string> read_line(int timeout_ms) override {
        for (;;) {
            // One receive can bring several lines, so those already split are handed out before
            // waiting for more.
            if (auto line = lines_.next_line()) return line;
            if (const std::size_t dropped = lines_.take_dropped())
                log::warning("TelemetryConnection: dropped {} line(s) over {} bytes", dropped,
                             MAX_LINE_BYTES);
            const int fd = fd_;
            if (fd < 0) throw TelemetrySocketError(Kind::closed, 0, "not connected");
            const int ready = wait_readable(fd, wake_, timeout_ms);
            if (ready == -1) {
                wake_.drain();
                return std::nullopt;
            }
            if (ready == 0) return std::nullopt;
            char chunk[kReceiveChunk];
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n > 0) {
                lines_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
                continue;
            }
            if (n == 0) throw TelemetrySocketError(Kind::closed, 0, "closed by the peer");
            // A socket reported readable may still have nothing to give; go round and wait again.
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno == ECONNRESET || errno == EPIPE)
                throw TelemetrySocketError(Kind::closed, errno, "connection reset");
            throw system_error(errno, "receive failed");
        }
    }

    void write(const std::string& bytes) override {
        // Held for the whole loop: send may take only part of the bytes, and another thread's line
        // must not land in between.
        std::lock_guard lock(write_mutex_);
        if (fd_ < 0) throw TelemetrySocketError(Kind::closed, 0, "not connected");
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes a broken connection show up as EPIPE here; otherwise SIGPIPE
            // would by default end the process.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd pfd{fd_, POLLOUT, 0};
                // The 5 s apply to each wait for buffer space, so a long write that keeps
                // progressing may take longer in total.
                if (::poll(&pfd, 1, kWriteTimeoutMs) <= 0)
                    throw system_error(ETIMEDOUT, "send timed out");
                continue;
            }
            if (errno == EPIPE || errno == ECONNRESET)
                throw TelemetrySocketError(Kind::closed, errno, "connection reset");
            throw system_error(errno, "send failed");
        }
    }

    void interrupt() override { wake_.wake(); }

    void close() override {
        std::lock_guard lock(write_mutex_);
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
        }
        // With -1 stored, a second close(), such as the destructor's, does nothing and cannot hit
        // a reused descriptor number.
        fd_ = -1;
    }

  private:
    // 0 when connected, EINTR when interrupted, else the error number.
    int finish_connect(int fd, const addrinfo* a) {
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return 0;
        // A non-blocking connect normally reports EINPROGRESS and finishes later, which poll shows
        // as the socket becoming writable.
        if (errno != EINPROGRESS) return errno;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_.read_fd(), POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, kConnectTimeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return ETIMEDOUT;
            // Looked at before the socket, so an interrupt wins even if the connection completed
            // in the same poll.
            if (fds[1].revents & POLLIN) {
                wake_.drain();
                return EINTR;
            }
            // Writable means the attempt is over, not that it worked: SO_ERROR holds 0 or the
            // reason, such as ECONNREFUSED.
            int error = 0;
            socklen_t len = sizeof(error);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            return error;
        }
    }

    LineSplitter lines_;
    WakePipe wake_;
    std::mutex write_mutex_;
    int fd_ = -1;  // set and cleared under write_mutex_; read by the one reading thread
};

}  // namespace

std::unique_ptr<TelemetrySocket> make_tcp_telemetry_socket() {
    return std::make_unique<TcpTelemetrySocket>();
}

}  // namespace dravik
