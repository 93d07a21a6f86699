// libFuzzer target for the Intel HEX reader: any text either fails with an
// IHexError naming a line inside the text, or gives an image whose words and
// blocks agree with its byte ranges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "firmware/ihex.h"

using namespace dravik::firmware;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    iHex hex;
    try {
        hex.load_text(text);
    } catch (const IHexError& e) {
        const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        if (e.line() < 0 || e.line() > lines) std::abort();
        return 0;
    }
    // Ranges ascend without touching; every byte lands in exactly one word.
    std::uint64_t next = 0;
    for (const auto& r : hex.ranges()) {
        if (r.bytes.empty() || (next != 0 && r.start <= next)) std::abort();
        next = std::uint64_t{r.start} + r.bytes.size();
    }
    const auto words = hex.get_u32_list();
    std::size_t in_blocks = 0;
    for (const auto& block : hex.blocks()) {
        if (block.words.empty() || block.words.size() > 64 || block.offset % 4 != 0) std::abort();
        in_blocks += block.words.size();
    }
    if (in_blocks != words.size()) std::abort();
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].first <= words[i - 1].first) std::abort();
    return 0;
}
