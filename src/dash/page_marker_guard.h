#pragma once
#include <cstdint>
#include <optional>

namespace dravik {

// A page's side of marker synchronisation: after the user moved a marker in
// one of the page's gauges, index marks from elsewhere (the playback, live
// data) are ignored for 1.0 s, so a tick does not move the gauges back.
// Times are the page's clock's milliseconds.
class PageMarkerGuard {
  public:
    static constexpr std::int64_t GUARD_MS = 1000;

    void user_moved_marker(std::int64_t now_ms) { last_user_move_ms_ = now_ms; }
    bool accepts_outside_marks(std::int64_t now_ms) const {
        return !last_user_move_ms_ || now_ms - *last_user_move_ms_ >= GUARD_MS;
    }

  private:
    std::optional<std::int64_t> last_user_move_ms_;
};

}  // namespace dravik
