/*
 * Starts the simulator as a child process with its standard output on a pipe, reads that pipe
 * until the startup lines are complete, and later ends the child with signals. The constructor
 * does the waiting, so a caller looks at ready() straight after it and finds the pseudo-terminal
 * path and control port already picked out. Commands go over a fresh loopback connection per call.
 * pid_ is above zero while there is a child still to be reaped, which lets kill() and the
 * destructor follow one another.
 */
#include "support/forked_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "support/sim_process.h"
#include "support/test_support.h"

namespace dravik::test {

ForkedSim::ForkedSim(const std::vector<std::string>& args, const std::string& log_path)
    : log_path_(log_path) {
    int out[2];
    // Both ends close themselves at exec. The copy that dup2 puts on standard output does not
    // inherit the flag, so that one survives into the simulator.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string exe = program("dravik-sim");
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of all, which must not change from here on. Building them
    // before the fork leaves the child without memory to allocate, which matters when another
    // thread holds the allocator's lock at that moment.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        end_with_the_test_in_child(parent);
        ::dup2(out[1], STDOUT_FILENO);
        const int err = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    out_fd_ = out[0];
    std::string captured;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // Waiting in slices of 50 ms lets the loop look at the ten-second limit again. When it
        // runs out, ready_ simply stays false.
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
        if (n <= 0) return;  // the simulator ended before it was ready
        captured.append(chunk, static_cast<std::size_t>(n));
        // A line may arrive split over two reads. The search covers everything captured so far and
        // gives an empty string until the line's end is there.
        pty_ = line_value(captured, "PTY ");
        // READY comes last, after the PTY and CONTROL lines.
        if (captured.find("READY\n") != std::string::npos) {
            const std::string control = line_value(captured, "CONTROL ");
            if (const auto colon = control.rfind(':'); colon != std::string::npos)
                control_port_ = std::atoi(control.c_str() + colon + 1);
            ready_ = true;
            return;
        }
    }
}

// Takes the first place the prefix occurs. In "PTY /dev/pts/3\n" it is found at 0 and the line
// ends at 14, so 14 - 0 - 4 = 10 characters are returned: "/dev/pts/3".
std::string ForkedSim::line_value(const std::string& text, const std::string& prefix) {
    const auto at = text.find(prefix);
    const auto end = at == std::string::npos ? std::string::npos : text.find('\n', at);
    return end == std::string::npos ? std::string()
                                    : text.substr(at + prefix.size(), end - at - prefix.size());
}

bool ForkedSim::control(const std::string& line) const {
    if (control_port_ <= 0) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(control_port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const std::string text = line + "\n";
    ok = ok &&
         ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // True means the whole line was handed to the socket, not that the simulator has acted on it.
    return ok;
}

void ForkedSim::kill() {
    // The check matters beyond saving work: kill() with 0 or -1 would signal a whole group of
    // processes instead of one child.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ForkedSim::log() const { return read_text(log_path_); }

ForkedSim::~ForkedSim() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // 300 tries 10 ms apart give the simulator about three seconds to end by itself. If it
        // does, pid_ becomes -1 and the kill() below returns at once.
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::usleep(10000);
        }
        kill();
    }
    if (out_fd_ >= 0) ::close(out_fd_);
}

}  // namespace dravik::test
