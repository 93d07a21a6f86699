#pragma once
// One open port or socket, used only by a transport's worker threads.
#include <atomic>
#include <optional>
#include <string>

#include "device/line_splitter.h"

namespace dravik {

class LineConnection {
  public:
    virtual ~LineConnection() = default;
    virtual void open(const std::string& device) = 0;
    // The next line without "\r\n"; nullopt when none completed in time or when
    // keep_reading was cleared. Throws on a failure that ends the connection;
    // the owner then closes it (after writing what is still queued).
    virtual std::optional<std::string> read_line(const std::atomic<bool>& keep_reading) = 0;
    virtual void write(const std::string& text) = 0;
    virtual void flushInput() {}
    virtual void flushOutput() {}
    virtual void close() = 0;
    // Wakes a read that is waiting for data (from another thread).
    virtual void interrupt() = 0;
};

// Logs one warning per over-long line the splitter dropped since the last call.
void warn_dropped_lines(LineSplitter& lines, const char* prefix);

}  // namespace dravik
