#include "store/log_line_reader.h"

#include <cstring>

namespace dravik {

namespace {
constexpr std::size_t kChunk = 1 << 20;
}

LogLineReader::LogLineReader(const std::string& path, std::size_t max_line) : max_line_(max_line) {
    file_ = std::fopen(path.c_str(), "rb");
    buffer_.resize(kChunk);
}

LogLineReader::~LogLineReader() {
    if (file_) std::fclose(file_);
}

bool LogLineReader::fill() {
    if (eof_) return false;
    // Keep the unread tail at the front of the buffer.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) return true;  // full: caller handles the long line
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    if (got == 0) eof_ = true;
    end_ += got;
    return got > 0;
}

bool LogLineReader::next(std::string_view& line, bool& overlong) {
    overlong = false;
    long_line_.clear();
    bool skipping = false;
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const void* nl = std::memchr(start, '\n', end_ - begin_);
        if (nl) {
            const std::size_t len = static_cast<const char*>(nl) - start;
            const std::size_t total = long_line_.size() + len;
            if (skipping || total > max_line_) {
                overlong = true;
                line = {};
            } else if (!long_line_.empty()) {
                long_line_.append(start, len);
                line = long_line_;
            } else {
                line = std::string_view(start, len);
            }
            begin_ += len + 1;
            if (!overlong && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            return true;
        }
        // No line end in the buffer: move what there is aside and read more.
        const std::size_t len = end_ - begin_;
        if (!skipping && long_line_.size() + len > max_line_) {
            skipping = true;
            long_line_.clear();
        }
        if (!skipping) long_line_.append(start, len);
        begin_ = end_ = 0;
        if (!fill()) {
            // End of file: the last line had no line end.
            if (skipping) {
                overlong = true;
                line = {};
                return true;
            }
            if (long_line_.empty()) return false;
            line = long_line_;
            if (line.back() == '\r') line.remove_suffix(1);
            return true;
        }
    }
}

std::size_t LogLineReader::count_remaining_lines() {
    if (!file_) return 0;
    const long position = std::ftell(file_) - static_cast<long>(end_ - begin_);
    std::size_t lines = 0;
    char last = '\n';
    const char* p = buffer_.data() + begin_;
    std::size_t n = end_ - begin_;
    std::string chunk(kChunk, '\0');
    for (;;) {
        for (const char* q = p;
             (q = static_cast<const char*>(std::memchr(q, '\n', n - (q - p)))) != nullptr; ++q)
            ++lines;
        if (n) last = p[n - 1];
        n = std::fread(chunk.data(), 1, chunk.size(), file_);
        if (n == 0) break;
        p = chunk.data();
    }
    if (last != '\n') ++lines;
    std::clearerr(file_);
    std::fseek(file_, position, SEEK_SET);
    begin_ = end_ = 0;
    eof_ = false;
    return lines;
}

}  // namespace dravik
