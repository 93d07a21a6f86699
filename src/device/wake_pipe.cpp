/*
 * Lets one thread end another thread's poll() by writing a byte to a non-blocking pipe.
 */
#include "device/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dravik {

WakePipe::WakePipe() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
}

void WakePipe::wake() {
    const char byte = 1;
    // When the pipe is full the byte is dropped without harm, since the unread ones already keep
    // the read end readable.
    if (fds_[1] >= 0) [[maybe_unused]]
        auto n = ::write(fds_[1], &byte, 1);
}

void WakePipe::drain() {
    char buf[64];
    while (fds_[0] >= 0 && ::read(fds_[0], buf, sizeof(buf)) > 0) {
    }
}

int wait_readable(int fd, const WakePipe& wake, int timeout_ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.read_fd(), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -2;
        }
        if (n == 0) return 0;
        // Tested before fd, so a wake wins over data; it repeats on later waits until drain()
        // empties the pipe.
        if (fds[1].revents & POLLIN) return -1;
        if (fds[0].revents & POLLIN) return 1;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return -2;
        return 0;
    }
}

}  // namespace dravik
