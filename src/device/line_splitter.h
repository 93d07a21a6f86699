#pragma once
// Splits a byte stream from the logger into lines ended by "\r\n". Pure: no
// I/O, no logging, so both connections share it and it can be fed any bytes.
//
// Each byte is examined once (a search resumes where the last one stopped),
// and a line longer than the cap is dropped as it grows, so a peer that never
// ends its line costs neither memory nor CPU beyond the cap.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

class LineSplitter {
public:
    // Far above any real message from the logger.
    static constexpr std::size_t DEFAULT_MAX_LINE_BYTES = 1024 * 1024;

    explicit LineSplitter(std::size_t max_line_bytes = DEFAULT_MAX_LINE_BYTES);

    void feed(std::string_view bytes);
    // The next complete line without its "\r\n" (possibly empty); nullopt when
    // no complete line is buffered. Lines above the cap are skipped.
    std::optional<std::string> next_line();
    // Forgets the partial line (a silence on the link, or a new connection).
    void clear();

    // Over-long lines dropped since the last call (each counted once).
    std::size_t take_dropped();
    std::size_t max_line_bytes() const { return max_; }
    // Bytes held for the line being gathered.
    std::size_t pending_bytes() const { return buffer_.size() - start_; }

private:
    void compact();

    std::size_t max_;
    std::string buffer_;
    std::size_t start_ = 0;      // first byte of the line being gathered
    std::size_t scan_from_ = 0;  // where the search for "\r\n" resumes
    bool discarding_ = false;    // inside an over-long line, up to its "\r\n"
    std::size_t dropped_ = 0;
};

}  // namespace dravik
