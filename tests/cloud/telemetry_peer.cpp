/*
 * Runs a loopback TCP server on its own thread, splits what each client sends into lines and keeps
 * them for a test to inspect. The constructor binds, then starts the thread; serve() accepts,
 * reads and closes, while the test's thread queries and answers by connection index. Both sides
 * share conns_ under mutex_, and entries are not removed, so an index stays valid after its
 * connection ends. The destructor wakes the thread through a pipe and joins it before closing
 * descriptors.
 */
#include "telemetry_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace dravik::test {

TelemetryPeer::TelemetryPeer(OnLine on_line) : on_line_(std::move(on_line)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel for a free one, which getsockname reads back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof(addr);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Starts last because serve() uses both listen_fd_ and wake_ at once.
    thread_ = std::thread([this] { serve(); });
}

TelemetryPeer::~TelemetryPeer() {
    // One byte makes the pipe readable, which ends serve(). After the join nothing else touches
    // conns_, so the loop below needs no lock.
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    thread_.join();
    for (auto& c : conns_)
        if (c->fd >= 0) ::close(c->fd);
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TelemetryPeer::serve() {
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // Maps poll slots back to connections. With connection 0 closed and 1 and 2 open, index is
        // {1, 2}, so slot 2 means connection 1.
        std::vector<int> index;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < conns_.size(); ++i) {
                if (conns_[i]->fd < 0) continue;
                fds.push_back({conns_[i]->fd, POLLIN, 0});
                index.push_back(static_cast<int>(i));
            }
        }
        ::poll(fds.data(), fds.size(), 50);
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(mutex_);
                conns_.push_back(std::make_unique<Conn>());
                conns_.back()->fd = fd;
                changed_.notify_all();
            }
        }
        for (std::size_t k = 2; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int i = index[k - 2];
            char chunk[65536];
            // Reads without the mutex; while this thread runs, it alone closes connection
            // descriptors.
            const ssize_t n = ::read(fds[k].fd, chunk, sizeof(chunk));
            std::vector<std::string> complete;
            {
                std::lock_guard lock(mutex_);
                Conn& c = *conns_[static_cast<std::size_t>(i)];
                if (c.fd != fds[k].fd) continue;  // dropped meanwhile
                // Zero is the end of the stream and a negative value an error; both end the
                // connection, and text without a final newline is not recorded.
                if (n <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                    c.closed = true;
                } else {
                    c.buffer.append(chunk, static_cast<std::size_t>(n));
                    std::size_t nl;
                    // "ab\ncd" yields the line "ab" and leaves "cd" until its newline arrives.
                    while ((nl = c.buffer.find('\n')) != std::string::npos) {
                        complete.push_back(c.buffer.substr(0, nl));
                        c.buffer.erase(0, nl + 1);
                    }
                    c.lines.insert(c.lines.end(), complete.begin(), complete.end());
                }
                changed_.notify_all();
            }
            // Called with the mutex released, since a handler that answers through send() locks it
            // again.
            if (on_line_)
                for (const auto& line : complete) on_line_(i, line);
        }
    }
}

int TelemetryPeer::connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(conns_.size());
}

std::vector<std::string> TelemetryPeer::lines(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= conns_.size()) return {};
    return conns_[static_cast<std::size_t>(index)]->lines;
}

bool TelemetryPeer::closed(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= conns_.size()) return false;
    const Conn& c = *conns_[static_cast<std::size_t>(index)];
    // Also becomes true after drop(), once the serving thread has read the end.
    return c.closed || c.fd < 0;
}

void TelemetryPeer::send(int index, const std::string& line) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= conns_.size()) return;
    const int fd = conns_[static_cast<std::size_t>(index)]->fd;
    if (fd < 0) return;
    const std::string bytes = line + "\n";
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process.
    [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void TelemetryPeer::drop(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= conns_.size()) return;
    // The serving thread closes the descriptor when its read ends; closing it
    // here could pull it from under that read.
    const int fd = conns_[static_cast<std::size_t>(index)]->fd;
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool TelemetryPeer::wait(const std::function<bool()>& done) const { return eventually(done); }

bool eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last check counts a condition that came true during the final sleep.
    return done();
}

}  // namespace dravik::test
