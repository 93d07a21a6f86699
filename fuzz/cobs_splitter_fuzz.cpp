// libFuzzer target for the bootloader link's COBS frame splitter: any byte
// stream, cut into any chunks, yields only frames that survive a round trip,
// and the splitter never buffers more than its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "firmware/cobs.h"

using namespace dravik::firmware;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the cap, the second the chunk length.
    const std::size_t cap = 1 + data[0] * 4;
    const std::size_t chunk = 1 + data[1] % 64;
    CobsFrameSplitter splitter(cap);
    for (std::size_t pos = 2; pos < size; pos += chunk) {
        const std::size_t n = pos + chunk <= size ? chunk : size - pos;
        splitter.feed(ByteView(data + pos, n), [cap](const Bytes& body) {
            const Bytes encoded = cobs_encode(body);
            const auto decoded = cobs_decode(encoded);
            if (!decoded || *decoded != body) std::abort();
            if (encoded.size() > cap + 1) std::abort();
        });
        if (splitter.buffered() > cap + 1) std::abort();
    }
    return 0;
}
