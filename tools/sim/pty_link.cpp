#include "sim/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/logging.h"

namespace dravik::sim {
namespace {
// How long a full port waits for the host to read before dropping: long
// enough for a host that is busy (a loaded test machine), short enough that a
// port nobody reads stalls the logger only once.
constexpr int PTY_DRAIN_WAIT_MS = 2000;
}  // namespace

PtyLink::PtyLink(SimDevice& device) : device_(device) {}

PtyLink::~PtyLink() {
    notifier_.reset();
    session_.reset();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

bool PtyLink::open(std::string& error) {
    char name[256] = {0};
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    session_ = std::make_unique<LinkSession>(device_, *this);
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this]() { read_available(); });
    return true;
}

void PtyLink::read_available() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            session_->receive(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // EAGAIN: all read
    }
}

void PtyLink::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            stalled_ = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The buffer is full. A host that reads drains it soon, as USB flow
        // control would let a long reply through; nobody reading for a while
        // means no host, and like a USB device without one the logger drops
        // what does not fit.
        if (n < 0 && errno == EAGAIN && !stalled_) {
            pollfd writable{master_, POLLOUT, 0};
            if (::poll(&writable, 1, PTY_DRAIN_WAIT_MS) > 0) continue;
        }
        stalled_ = true;  // no more waiting until the host reads again
        log::debug("Sim: pty full, dropped {} bytes", bytes.size() - done);
        return;
    }
}

void PtyLink::hang_up() {
    if (master_ < 0) return;
    ::tcflush(master_, TCIOFLUSH);
    ::tcflush(slave_, TCIOFLUSH);
    session_->on_restart();
    log::info("Sim: pty hung up");
}

}  // namespace dravik::sim
