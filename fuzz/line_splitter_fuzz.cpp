// libFuzzer target for the logger link's receive path: any byte stream, cut
// into any chunks, goes through the line splitter and every line through the
// parser and the dispatcher. Properties: each line is exactly what a plain
// split of the whole stream at "\r\n" gives (over-long ones dropped), the
// splitter never holds more than its cap, and nothing throws past the parser's
// documented error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "device/api_dispatcher.h"
#include "device/dvx_api.h"
#include "device/line_splitter.h"

namespace {

// Lines of `stream` up to its last "\r\n", at most `cap` bytes each.
std::vector<std::string> reference_lines(std::string_view stream, std::size_t cap) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = stream.find("\r\n", start);
        if (end == std::string_view::npos) break;
        if (end - start <= cap) lines.emplace_back(stream.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t cap = 1 + data[0] % 64;
    const std::size_t chunk = 1 + data[1] % 16;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    static dravik::ApiDispatcher dispatcher;
    static std::size_t delivered = 0;
    static std::vector<dravik::Subscription> listeners;
    static const bool subscribed = [] {
        for (const char* name : {"s", "ver", "meta", "status", "capabilities"})
            listeners.push_back(
                dispatcher.add_listener(name, [](const dravik::Message& m, dravik::MessageSource*) {
                    if (!m.is_object()) std::abort();
                    ++delivered;
                }));
        return true;
    }();
    (void)subscribed;

    dravik::LineSplitter splitter(cap);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        splitter.feed(stream.substr(pos, chunk));
        // At most the cap plus the chunk just fed (and a "\r" carried over).
        if (splitter.pending_bytes() > cap + chunk + 1) std::abort();
        while (auto line = splitter.next_line()) lines.push_back(*line);
    }
    if (lines != reference_lines(stream, cap)) std::abort();

    for (const auto& line : lines) {
        dravik::Message message;
        try {
            message = dravik::DvxApi::parse_line(line);
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        dispatcher.dispatch_msg(message, nullptr);
    }
    return 0;
}
