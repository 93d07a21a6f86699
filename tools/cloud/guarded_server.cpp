/*
 * Serves each accepted connection on its worker thread through a stream that enforces the limits,
 * in place of the library's own socket handling. process_and_close_socket first counts the
 * connection against its address, then answers requests in a keep-alive loop, switching the stream
 * from head to body limits within each request. When a limit is passed, the stream makes the read
 * fail and notes the reason in a ConnectionState, which handlers on the same thread reach through
 * a thread-local pointer. The loop ends the connection after such a request.
 */
#include "cloud/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace dravik::cloud {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a waiting connection looks whether the server is stopping.
constexpr int kPollSliceMs = 50;

// One state lasts for the whole connection and is not reset between requests, because either field
// being set ends the connection.
struct ConnectionState {
    GuardedServer::Overrun overrun = GuardedServer::Overrun::none;
    bool close = false;
};

// The connection this worker thread is serving (the handlers run on it).
thread_local ConnectionState* t_connection = nullptr;

// An address of another family, or one left zeroed by a failed lookup, gives empty text and port
// 0.
std::string address_of(const sockaddr_storage& addr, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        port = ntohs(a->sin6_port);
    }
    return text;
}

// Parts below a millisecond are dropped: 5 s and 500900 µs become 5500.
int to_ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// A connection's socket with the head and body limits. httplib reads the
// head a byte at a time through read(), so the bytes counted are the bytes
// it took, not what happened to arrive.
class GuardedStream : public httplib::Stream {
  public:
    // Limits, listener and state are kept as references, so all three must outlive the stream.
    GuardedStream(socket_t sock, const ConnectionLimits& limits,
                  const std::atomic<socket_t>& listener, int read_timeout_ms, int write_timeout_ms,
                  ConnectionState& state)
        : sock_(sock),
          limits_(limits),
          listener_(listener),
          read_timeout_ms_(read_timeout_ms),
          write_timeout_ms_(write_timeout_ms),
          state_(state) {}

    // Waits up to `idle_ms` for the next request to begin.
    bool wait_for_request(int idle_ms) {
        // Bytes of a following request may already sit in the buffer; poll cannot see those, so
        // the buffer is checked first.
        return pos_ < filled_ || wait(POLLIN, idle_ms, std::nullopt);
    }
    // The clock starts once a request has begun to arrive, so idle time between requests does not
    // use up the head's time.
    void start_head() {
        in_head_ = true;
        counted_ = 0;
        head_deadline_ = Clock::now() + milliseconds(limits_.head_timeout_ms);
    }
    // Counting starts again from zero, so the head's bytes do not reduce what the body may use.
    void start_body() {
        in_head_ = false;
        counted_ = 0;
    }

    bool is_readable() const override { return pos_ < filled_ || wait_readable(); }
    bool is_writable() const override { return wait(POLLOUT, write_timeout_ms_, std::nullopt); }

    // Hands out buffered bytes and calls recv only when none are left. Returns 0 when the client
    // has closed, and -1 on a timeout, an error or a passed limit.
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == filled_) {
            if (!wait_readable()) return -1;
            ssize_t n;
            do {
                n = ::recv(sock_, buffer_, sizeof(buffer_), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            pos_ = 0;
            filled_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, filled_ - pos_);
        // Counts what is handed out, not what was received: if one recv brings 300 bytes of head
        // and 700 of body, the head is charged 300. Reaching the limit exactly is allowed; one
        // byte more fails.
        counted_ += n;
        if (counted_ > (in_head_ ? limits_.max_head_bytes : limits_.max_body_bytes)) {
            state_.overrun =
                in_head_ ? GuardedServer::Overrun::head_size : GuardedServer::Overrun::body_size;
            return -1;
        }
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    // May send less than asked and returns the number sent. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the process.
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        ip = address_of(addr, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        ip = address_of(addr, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    // While the head is read, the head's deadline bounds the wait as well.
    bool wait_readable() const {
        if (!in_head_) return wait(POLLIN, read_timeout_ms_, std::nullopt);
        if (wait(POLLIN, read_timeout_ms_, head_deadline_)) return true;
        // A failed wait can also mean the read timeout or a stopping server, so only a passed
        // deadline is noted. With a head limit of 10 s and a read timeout of 5 s, a client sending
        // one byte every 4 s is cut off at 10 s with head_time, while one silent from the start
        // fails at 5 s without it.
        if (Clock::now() >= head_deadline_) state_.overrun = GuardedServer::Overrun::head_time;
        return false;
    }

    // Polls in short slices so that a stopping server is noticed within about 50 ms: a timeout of
    // 120 ms becomes waits of 50, 50 and 20. Without a deadline the largest time point stands in,
    // so the timeout decides.
    bool wait(short events, int timeout_ms, std::optional<Clock::time_point> deadline) const {
        const Clock::time_point limit = std::min(Clock::now() + milliseconds(timeout_ms),
                                                 deadline.value_or(Clock::time_point::max()));
        for (;;) {
            if (listener_ == INVALID_SOCKET) return false;  // the server is stopping
            // Rounded up: the wait ends at or past the limit, never just short of it.
            const auto left = std::chrono::ceil<milliseconds>(limit - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{sock_, events, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
            // Also true for a hang-up or socket error; the recv or send that follows reports it.
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    const std::atomic<socket_t>& listener_;
    int read_timeout_ms_, write_timeout_ms_;
    ConnectionState& state_;
    char buffer_[4096];
    std::size_t pos_ = 0, filled_ = 0;
    bool in_head_ = true;
    std::size_t counted_ = 0;
    Clock::time_point head_deadline_ = Clock::time_point::max();
};

// Answers a connection that is not served at all, and lets the client read
// the answer before the socket goes (closing over unread data resets it).
void refuse(socket_t sock, const std::string& status, const std::string& json_body) {
    const std::string answer =
        "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(json_body.size()) + "\r\nConnection: close\r\n\r\n" + json_body;
    // The result does not matter, as the connection is dropped either way.
    [[maybe_unused]] const auto sent = ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(sock, SHUT_WR);
    char discard[4096];
    pollfd p{sock, POLLIN, 0};
    // At most 16 rounds of 20 ms, so a refused client holds the worker for about a third of a
    // second at the longest.
    for (int i = 0; i < 16 && ::poll(&p, 1, 20) > 0; ++i)
        if (::recv(sock, discard, sizeof(discard), 0) <= 0) break;
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
    // At least one worker, since a pool without threads would serve nothing. A connection keeps
    // its worker until it closes, idle waits included.
    const int workers = std::max(1, limits_.workers);
    new_task_queue = [workers] {
        return new httplib::ThreadPool(static_cast<std::size_t>(workers));
    };
}

// Outside a connection's thread there is no state, and the answer is none.
GuardedServer::Overrun GuardedServer::overrun() {
    return t_connection ? t_connection->overrun : Overrun::none;
}

void GuardedServer::close_after_answer() {
    if (t_connection) t_connection->close = true;
}

// With a limit of 16, the sixteenth connection finds 15 open and enters, and the seventeenth is
// refused. Only a true result may be paired with release(), or the count would fall too low.
bool GuardedServer::admit(const std::string& peer) {
    std::lock_guard lock(mutex_);
    int& open = open_by_peer_[peer];
    if (open >= limits_.peer_connections) return false;
    ++open;
    return true;
}

void GuardedServer::release(const std::string& peer) {
    std::lock_guard lock(mutex_);
    // Erasing at zero keeps the map down to addresses with open connections.
    if (--open_by_peer_[peer] <= 0) open_by_peer_.erase(peer);
}

// Owns the socket from here on and closes it whether the connection was served or refused.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = 0;
    const std::string peer = address_of(addr, port);
    bool ret = false;
    if (!admit(peer)) {
        refuse(sock, "429 Too Many Requests",
               R"({"error": "too many connections at once from this address"})");
    } else {
        ConnectionState state;
        t_connection = &state;
        GuardedStream stream(sock, limits_, svr_sock_, to_ms(read_timeout_sec_, read_timeout_usec_),
                             to_ms(write_timeout_sec_, write_timeout_usec_), state);
        const int idle_ms = static_cast<int>(keep_alive_timeout_sec_ * 1000);
        // left is the number of requests still allowed; at 1 the library is told that this is the
        // last one and the connection will close.
        for (std::size_t left = keep_alive_max_count_; left > 0 && stream.wait_for_request(idle_ms);
             --left) {
            stream.start_head();
            bool closed = false;
            // The callback runs once the head has been parsed, which moves the stream to the
            // body's limits.
            ret = process_request(stream, left == 1, closed,
                                  [&stream](httplib::Request&) { stream.start_body(); });
            // After an overrun or an unread body the remaining bytes belong to the old request and
            // would be taken for the next head.
            if (!ret || closed || state.close || state.overrun != Overrun::none) break;
        }
        // The pool reuses this thread, so the pointer must not outlast the state it points to.
        t_connection = nullptr;
        release(peer);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}

}  // namespace dravik::cloud
