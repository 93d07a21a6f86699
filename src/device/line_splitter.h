#pragma once
// Splits a byte stream into lines ended by "\r\n" (the logger) or "\n" (the
// cloud telemetry link). Pure: no I/O, no logging, so every connection shares
// it and it can be fed any bytes.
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

    // The terminator is "\r\n" or "\n".
    explicit LineSplitter(std::size_t max_line_bytes = DEFAULT_MAX_LINE_BYTES,
                          std::string terminator = "\r\n");

    void feed(std::string_view bytes);
    // The next complete line without its terminator (possibly empty); nullopt when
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

    // Whether the buffer ends with the first byte of a two-byte terminator.
    bool ends_in_partial_terminator() const;

    std::size_t max_;
    std::string terminator_;
    std::string buffer_;
    std::size_t start_ = 0;      // first byte of the line being gathered
    std::size_t scan_from_ = 0;  // where the search for the terminator resumes
    bool discarding_ = false;    // inside an over-long line, up to its terminator
    std::size_t dropped_ = 0;
};

}  // namespace dravik
