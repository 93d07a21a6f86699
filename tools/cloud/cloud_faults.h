#pragma once
// Faults the control channel switches on: slow answers, forced statuses,
// malformed bodies and dropped connections, each for one path prefix or all.
#include <mutex>
#include <optional>
#include <string>

namespace dravik::cloud {

class CloudFaults {
  public:
    struct Action {
        int delay_ms = 0;
        std::optional<int> status;
        bool malformed = false;
        bool drop = false;
    };
    // Runs a control command; returns the answer line ("OK ..." or "ERROR ...").
    std::string command(const std::string& line, bool& expire_tokens);
    // What to do to a request for this path (consumes counted faults).
    Action take(const std::string& path);

  private:
    struct Counted {
        std::string path;
        int remaining = 0;  // < 0: for ever
        int value = 0;
        bool active() const { return remaining != 0; }
    };
    static bool matches(const std::string& prefix, const std::string& path) {
        return prefix.empty() || path.rfind(prefix, 0) == 0;
    }
    std::mutex mutex_;
    Counted slow_, status_, malformed_, drop_;
};

}  // namespace dravik::cloud
