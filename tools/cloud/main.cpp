// dravik-cloud entry point: parses the options, starts the service and the
// control channel, and serves until interrupted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cloud/cloud_options.h"
#include "core/logging.h"
#include "core/paths.h"

namespace {

using dravik::cloud::CloudService;

// Flushed line by line: stdout into a pipe is block-buffered, and a program waiting for "READY"
// would otherwise see nothing yet.
void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Control commands over TCP on 127.0.0.1: one line in, one line out.
class ControlPort {
  public:
    explicit ControlPort(CloudService& service) : service_(service) {}
    // On Linux shutdown() makes an accept() blocked in serve() fail, so the thread returns and
    // join() can finish.
    ~ControlPort() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR), ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    // Returns the port bound, or -1. After a failure no thread was started, and the destructor
    // still closes the socket.
    int listen(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(fd_, 4) != 0)
            return -1;
        // With port 0 the kernel picks a free one, so the number is read back from the socket for
        // the "CONTROL" line.
        socklen_t len = sizeof(addr);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        thread_ = std::thread([this] { serve(); });
        return ntohs(addr.sin_port);
    }

  private:
    // One client at a time: the next waits in the listen backlog until the current one closes its
    // end.
    void serve() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string buffer;
            char chunk[512];
            ssize_t n;
            while ((n = ::read(client, chunk, sizeof(chunk))) > 0) {
                buffer.append(chunk, static_cast<std::size_t>(n));
                std::size_t nl;
                // A read may bring several lines or part of one: from "tele stats\ntele" the first
                // line is answered, and "tele" waits in the buffer for its rest.
                while ((nl = buffer.find('\n')) != std::string::npos) {
                    std::string line = buffer.substr(0, nl);
                    buffer.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    const std::string answer = service_.control(line) + "\n";
                    if (::write(client, answer.data(), answer.size()) < 0) break;
                }
                // Only an unfinished line is left here, so this bounds the memory one endless line
                // can take.
                if (buffer.size() > 4096) break;
            }
            ::close(client);
        }
    }
    CloudService& service_;
    int fd_ = -1;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace dravik;
    // Has to exist before applicationDirPath() is asked for below.
    QCoreApplication app(argc, argv);
    log::Options log_options;
    log_options.console_level = log::Level::warning;
    if (const char* level = std::getenv("DRAVIK_LOG_LEVEL"))
        log::parse_level(level, log_options.console_level);
    log::init(log_options);

    cloud::CloudCommandLine cmd;
    std::string error;
    if (!cloud::parse_cloud_args(std::vector<std::string>(argv + 1, argv + argc), cmd, error)) {
        std::fprintf(stderr, "dravik-cloud: %s\n%s", error.c_str(), cloud::cloud_usage().c_str());
        return 2;
    }
    if (cmd.help) {
        std::fputs(cloud::cloud_usage().c_str(), stdout);
        return 0;
    }
    cmd.service.resource_dir =
        paths::resource_base_dir(QCoreApplication::applicationDirPath().toStdString()) +
        "/resource";

    // Blocked before any service thread starts. A blocked signal stays pending instead of killing
    // the process, until sigwait() takes it on this thread and the service is stopped in order.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads inherit the mask

    CloudService service(cmd.service);
    if (!service.start(error)) {
        std::fprintf(stderr, "dravik-cloud: %s\n", error.c_str());
        return 1;
    }
    // Applied before "READY", so a client that waits for that line meets the faults from its first
    // request.
    for (const auto& fault : cmd.faults) {
        const std::string answer = service.control(fault);
        // rfind() from position 0 is a prefix test: "OK tele no-hb on" passes, "ERROR ..." ends
        // the program with 2, as a bad option does.
        if (answer.rfind("OK", 0) != 0) {
            std::fprintf(stderr, "dravik-cloud: --fault \"%s\": %s\n", fault.c_str(),
                         answer.c_str());
            return 2;
        }
    }
    // The demo accounts, for a person trying the service (standard output
    // carries only the lines that programs read).
    if (service.seeded())
        std::fprintf(stderr,
                     "dravik-cloud: demo accounts demo@dravik.local and rival@dravik.local, "
                     "password %s\n",
                     cmd.service.demo_password.c_str());
    else
        std::fprintf(stderr,
                     "dravik-cloud: demo accounts demo@dravik.local and rival@dravik.local, with "
                     "the password given when %s was first seeded (default dravik-demo)\n",
                     cmd.service.data_dir.c_str());
    say("HTTP " + service.base_url());
    if (service.telemetry_port() > 0)
        say("TELEMETRY " + cmd.service.listen + ":" + std::to_string(service.telemetry_port()));
    // Declared after the service, so it is destroyed first and its thread is joined while the
    // service object still exists.
    ControlPort control(service);
    // A negative port means no control channel; 0 asks for any free one.
    if (cmd.control_port >= 0) {
        const int port = control.listen(cmd.control_port);
        if (port < 0) {
            std::fprintf(stderr, "dravik-cloud: cannot listen for control on 127.0.0.1:%d\n",
                         cmd.control_port);
            return 1;
        }
        say("CONTROL " + std::to_string(port));
    }
    // Comes last: whoever reads it already has the addresses, and the ports behind them are open.
    say("READY");
    // The same commands from standard input, answered on stderr to keep stdout for programs.
    // Detached, because a getline() still waiting for input would hold up a join at exit.
    std::thread([&service] {
        std::string line;
        while (std::getline(std::cin, line))
            std::fprintf(stderr, "%s\n", service.control(line).c_str());
    }).detach();
    int sig = 0;
    sigwait(&signals, &sig);
    service.stop();
    return 0;
}
