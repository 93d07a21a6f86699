#pragma once
// Reads a text file line by line through one reusable buffer. A line ends with
// LF, CR LF or a lone CR (files saved by old editors use CR only). A line
// longer than the cap is reported as over-long and skipped without being
// stored, so a binary or corrupt file cannot make the reader grow without bound.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace dravik {

class LogLineReader {
  public:
    static constexpr std::size_t kDefaultMaxLine = 4 * 1024 * 1024;

    explicit LogLineReader(const std::string& path, std::size_t max_line = kDefaultMaxLine);
    ~LogLineReader();
    LogLineReader(const LogLineReader&) = delete;
    LogLineReader& operator=(const LogLineReader&) = delete;

    bool is_open() const { return file_ != nullptr; }
    // Why the file could not be opened ("" when it is open).
    const std::string& error() const { return error_; }
    // The next line without its line end. Returns false at the end of the
    // file. overlong is set when the line was longer than the cap (line is then empty).
    bool next(std::string_view& line, bool& overlong);
    // Number of lines from the current position to the end (rewinds to where it was).
    std::size_t count_remaining_lines();
    // How much of the file the lines returned so far cover, 0 to 100.
    double percent_read() const {
        return size_ ? std::min(100.0,
                                100.0 * static_cast<double>(consumed_) / static_cast<double>(size_))
                     : 100.0;
    }

  private:
    bool fill();
    std::FILE* file_ = nullptr;
    std::size_t max_line_;
    std::string buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    // The last line ended with CR: an LF right after it belongs to that line end.
    bool skip_lf_ = false;
    std::string error_;
    std::string long_line_;
    std::size_t size_ = 0;      // of the file when opened
    std::size_t consumed_ = 0;  // bytes of the lines returned, line ends included
};

}  // namespace dravik
