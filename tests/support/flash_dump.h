#pragma once
// What dravik-sim's --flash-dump file holds after it has flashed an image:
// one "0xADDRESS 0xWORD" line per 32-bit word of the image, in address order.
#include <cstdio>
#include <string>

#include "firmware/ihex.h"

namespace dravik::test {

inline std::string flash_dump_of(const std::string& ihex_path) {
    firmware::iHex hex;
    hex.load_ihex(ihex_path);
    std::string out;
    for (const auto& [address, word] : hex.get_u32_list()) {
        char line[32];
        std::snprintf(line, sizeof line, "0x%08X 0x%08X\n", address, word);
        out += line;
    }
    return out;
}

}  // namespace dravik::test
