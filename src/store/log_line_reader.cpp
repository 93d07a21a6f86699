#include "store/log_line_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dravik {

namespace {
constexpr std::size_t kChunk = 1 << 20;

// Index of the first CR or LF in [p, p + n), or n when there is none.
// memchr looks at many bytes at a time; a block at a time, so that a file
// whose lines end in CR alone is not searched to its end for an LF per line.
std::size_t find_line_end(const char* p, std::size_t n) {
    constexpr std::size_t kBlock = 256;
    for (std::size_t at = 0; at < n; at += kBlock) {
        const char* block = p + at;
        const std::size_t size = std::min(kBlock, n - at);
        const auto* lf = static_cast<const char*>(std::memchr(block, '\n', size));
        const std::size_t before_lf = lf ? static_cast<std::size_t>(lf - block) : size;
        if (const auto* cr = static_cast<const char*>(std::memchr(block, '\r', before_lf)))
            return at + static_cast<std::size_t>(cr - block);
        if (lf) return at + before_lf;
    }
    return n;
}
}  // namespace

LogLineReader::LogLineReader(const std::string& path, std::size_t max_line) : max_line_(max_line) {
    buffer_.resize(kChunk);
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        error_ = std::strerror(errno);
        return;
    }
    // A directory opens for reading but yields no bytes: it would pass for an empty file.
    struct stat info {};
    if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file_);
        file_ = nullptr;
        error_ = "it is a directory";
        return;
    }
    size_ = static_cast<std::size_t>(info.st_size);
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
        if (skip_lf_ && begin_ < end_) {
            if (buffer_[begin_] == '\n') ++begin_;
            skip_lf_ = false;
        }
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        const std::size_t len = find_line_end(start, available);
        if (len < available) {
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
            // The LF of a CR LF may not have been read yet: it is skipped by the next call.
            skip_lf_ = start[len] == '\r';
            begin_ += len + 1;
            consumed_ += total + 1;
            return true;
        }
        // No line end in the buffer: move what there is aside and read more.
        if (!skipping && long_line_.size() + available > max_line_) {
            skipping = true;
            long_line_.clear();
        }
        if (!skipping) long_line_.append(start, available);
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
            return true;
        }
    }
}

std::size_t LogLineReader::count_remaining_lines() {
    if (!file_) return 0;
    const long position = std::ftell(file_) - static_cast<long>(end_ - begin_);
    std::size_t lines = 0;
    // As if just after a line end; a pending CR makes a leading LF part of it.
    char previous = skip_lf_ ? '\r' : '\n';
    const auto scan = [&](const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] == '\r' || (p[i] == '\n' && previous != '\r')) ++lines;
            previous = p[i];
        }
    };
    scan(buffer_.data() + begin_, end_ - begin_);
    std::string chunk(kChunk, '\0');
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file_)) > 0;)
        scan(chunk.data(), n);
    if (previous != '\n' && previous != '\r') ++lines;  // the last line had no line end
    std::clearerr(file_);
    std::fseek(file_, position, SEEK_SET);
    begin_ = end_ = 0;
    eof_ = false;
    return lines;
}

}  // namespace dravik
