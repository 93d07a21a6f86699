#include "device/line_splitter.h"

namespace dravik {

LineSplitter::LineSplitter(std::size_t max_line_bytes, std::string terminator)
    : max_(max_line_bytes), terminator_(std::move(terminator)) {}

bool LineSplitter::ends_in_partial_terminator() const {
    return terminator_.size() > 1 && buffer_.size() > start_ && buffer_.back() == terminator_[0];
}

void LineSplitter::feed(std::string_view bytes) { buffer_.append(bytes); }

std::optional<std::string> LineSplitter::next_line() {
    for (;;) {
        const auto end = buffer_.find(terminator_, scan_from_);
        if (end == std::string::npos) {
            // The last byte may be the '\r' of a terminator split across receives.
            const std::size_t overlap = terminator_.size() - 1;
            scan_from_ = buffer_.size() > start_ + overlap ? buffer_.size() - overlap : start_;
            // A trailing '\r' may be the start of the terminator, not part of the line.
            const bool partial = ends_in_partial_terminator();
            const std::size_t held = pending_bytes();
            const std::size_t content = partial ? held - 1 : held;
            if (content > max_) {
                if (!discarding_) ++dropped_;
                discarding_ = true;
                buffer_.clear();
                if (partial) buffer_.push_back(terminator_[0]);
                start_ = scan_from_ = 0;
            }
            return std::nullopt;
        }
        const std::size_t length = end - start_;
        const bool keep = !discarding_ && length <= max_;
        if (!discarding_ && !keep) ++dropped_;
        std::optional<std::string> line;
        if (keep) line = buffer_.substr(start_, length);
        start_ = scan_from_ = end + terminator_.size();
        discarding_ = false;
        compact();
        if (line) return line;
    }
}

void LineSplitter::clear() {
    buffer_.clear();
    start_ = scan_from_ = 0;
    discarding_ = false;
}

std::size_t LineSplitter::take_dropped() {
    const std::size_t n = dropped_;
    dropped_ = 0;
    return n;
}

void LineSplitter::compact() {
    // Erasing after every line would move the rest each time; do it once the
    // consumed part is at least as large as what is left.
    if (start_ == buffer_.size()) {
        buffer_.clear();
    } else if (start_ >= 4096 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
    } else {
        return;
    }
    scan_from_ -= start_;
    start_ = 0;
}

}  // namespace dravik
