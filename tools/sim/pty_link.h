#pragma once
// The logger's USB side: a pseudo-terminal the application opens like a USB
// CDC serial port. The simulator keeps the terminal's far end open itself, so
// the path stays valid while clients come and go and across restarts.
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "sim/link_session.h"

namespace dravik::sim {

class SimDevice;

class PtyLink : public Link {
  public:
    explicit PtyLink(SimDevice& device);
    ~PtyLink() override;

    // Opens the pseudo-terminal in raw mode; false with an error text.
    bool open(std::string& error);
    const std::string& path() const { return path_; }

    void write(const std::string& bytes) override;
    // Hangs up: what is queued either way is discarded and a half-read line lost.
    void hang_up() override;
    bool is_serial() const override { return true; }

  private:
    void read_available();

    SimDevice& device_;
    int master_ = -1;
    bool stalled_ = false;  // the last write found nobody reading
    int slave_ = -1;
    std::string path_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<LinkSession> session_;
};

}  // namespace dravik::sim
