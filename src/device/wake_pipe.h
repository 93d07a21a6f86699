#pragma once
// A pipe that lets one thread wake another that waits in poll().
namespace dravik {

class WakePipe {
  public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    int read_fd() const { return fds_[0]; }
    void wake();
    void drain();

  private:
    int fds_[2] = {-1, -1};
};

// Waits until fd is readable or the pipe is woken. Returns 1 when fd is
// readable, 0 on time-out, -1 when woken, -2 on a hang-up or error on fd.
int wait_readable(int fd, const WakePipe& wake, int timeout_ms);

}  // namespace dravik
