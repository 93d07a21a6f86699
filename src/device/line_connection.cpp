/*
 * Turns the splitter's count of dropped lines into log warnings, one for each, naming the cap.
 */
#include "device/line_connection.h"

#include "core/logging.h"

namespace dravik {

void warn_dropped_lines(LineSplitter& lines, const char* prefix) {
    for (std::size_t n = lines.take_dropped(); n > 0; --n)
        log::warning("{}: dropped a line longer than {} bytes", prefix, lines.max_line_bytes());
}

}  // namespace dravik
