/*
 * Plays the logger's side of a connection on a thread of its own, which accepts one client at a
 * time, cuts its bytes into lines ended by CR LF and sends back the handler's replies. Over a
 * pseudo-terminal the master side stands in for an accepted client, so the same loop serves both
 * kinds of link. The mutex guards the client descriptor, the handler and the recorded lines, which
 * the test's thread uses at the same time. The serving thread alone closes a client while it runs;
 * the destructor does so after joining it.
 */
#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>

namespace dravik::test {

ScriptedPeer::ScriptedPeer(std::string address, int port, Handler handler)
    : address_(std::move(address)), port_(port), handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listen_fd_, 4) != 0) {
        ::close(listen_fd_);
        // Makes listening() false. No thread is started, so the destructor has nothing to join.
        listen_fd_ = -1;
        return;
    }
    thread_ = std::thread(&ScriptedPeer::serve, this);
}

ScriptedPeer::ScriptedPeer(PtyTag, Handler handler) : port_(0), handler_(std::move(handler)) {
    // Raw mode keeps the terminal from echoing input or translating the CR LF that ends a line.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    int master = -1;
    if (::openpty(&master, &pty_slave_fd_, name, &raw, nullptr) != 0) return;
    client_fd_ = master;
    pty_path_ = name;
    thread_ = std::thread(&ScriptedPeer::serve, this);
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::over_pty(Handler handler) {
    return std::unique_ptr<ScriptedPeer>(new ScriptedPeer(PtyTag{}, std::move(handler)));
}

ScriptedPeer::~ScriptedPeer() {
    // The serving thread's polls last at most 20 ms, so it soon sees the flag. The descriptors are
    // closed after the join because the thread uses them until then.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (pty_slave_fd_ >= 0) ::close(pty_slave_fd_);
    std::lock_guard lock(mutex_);
    if (client_fd_ >= 0) ::close(client_fd_);
}

// A pseudo-terminal is not a socket and needs write(). On a socket MSG_NOSIGNAL turns a vanished
// client into an error instead of a SIGPIPE that would end the test.
ssize_t ScriptedPeer::send_bytes(int fd, const std::string& bytes) {
    if (!pty_path_.empty()) return ::write(fd, bytes.data(), bytes.size());
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string ScriptedPeer::unique_address() {
    static std::atomic<int> counter{0};
    static const int base = static_cast<int>(std::random_device{}() % 200) + 20;
    const int n = counter++;
    return "127." + std::to_string(base) + "." + std::to_string(::getpid() % 250 + 1) + "." +
           std::to_string(n % 250 + 1);
}

std::vector<std::string> ScriptedPeer::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int ScriptedPeer::count_lines_containing(const std::string& text) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

// Takes effect with the next line the serving thread picks up; a handler already running finishes
// its own line.
void ScriptedPeer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void ScriptedPeer::send_raw(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    // Without a client, or with one that is being dropped, the bytes are discarded.
    if (client_fd_ >= 0 && !dropping_) send_bytes(client_fd_, bytes);
}

void ScriptedPeer::drop_client() {
    // Shut down only: the serving thread may be reading the descriptor, so it
    // closes it itself once its read returns.
    std::lock_guard lock(mutex_);
    if (client_fd_ >= 0) {
        ::shutdown(client_fd_, SHUT_RDWR);
        dropping_ = true;
    }
}

void ScriptedPeer::serve() {
    std::string buffer;
    while (!stop_) {
        int client;
        {
            // The descriptor is copied so that the lock is not held during the poll, which would
            // block the test's calls.
            std::lock_guard lock(mutex_);
            client = client_fd_;
        }
        if (client < 0 && listen_fd_ < 0) return;
        if (client < 0) {
            pollfd pfd{listen_fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 20) > 0) {
                const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard lock(mutex_);
                    client_fd_ = fd;
                    // Half a line left by the previous client must not be joined to the first line
                    // of this one.
                    buffer.clear();
                    ++connections_;
                }
            }
            continue;
        }
        pollfd pfd{client, POLLIN, 0};
        if (::poll(&pfd, 1, 20) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(client, chunk, sizeof(chunk));
        if (n < 0 && !pty_path_.empty()) continue;  // no opener on the other side yet
        if (n <= 0) {
            std::lock_guard lock(mutex_);
            // Clearing client_fd_ sends the loop back to accepting, and clearing dropping_ lets
            // send_raw() reach the next client.
            if (client_fd_ == client) {
                ::close(client_fd_);
                client_fd_ = -1;
                dropping_ = false;
            }
            continue;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (;;) {
            // Lone spaces before a line are pokes.
            while (!buffer.empty() && buffer[0] == ' ') {
                ++pokes_;
                buffer.erase(0, 1);
            }
            const auto end = buffer.find("\r\n");
            // An unfinished line stays in the buffer until later reads complete it.
            if (end == std::string::npos) break;
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
                // The handler runs on a copy and outside the lock, so it may itself call lines(),
                // send_raw() or set_handler(), which take the same mutex.
                handler = handler_;
            }
            if (!handler) continue;
            std::string out;
            // The replies to one line go out in a single send, each with its own CR LF. An empty
            // list sends nothing.
            for (const auto& reply : handler(line)) out += reply + "\r\n";
            if (!out.empty()) send_raw(out);
        }
    }
}

}  // namespace dravik::test
