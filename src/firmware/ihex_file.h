#pragma once
// A firmware image file read whole: its parsed records plus the figures that
// identify it (SHA-256 of the file, CRC-32 of the data in address order).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "firmware/ihex.h"

namespace dravik::firmware {

struct IHexFile {
    std::string path;
    iHex image;
    std::string sha256;  // lower-case hex of the file's bytes
    std::uint32_t crc32 = 0;

    // Reads and parses the file; throws IHexError (bad contents, with the
    // line) or std::runtime_error (the file cannot be read).
    static IHexFile read(const std::string& path);

    // The figures `dravik-cli ihex-info --json` prints.
    nlohmann::ordered_json summary_json() const;
    // The same as readable lines.
    std::string summary_text() const;
};

// "0x%08X".
std::string hex32(std::uint32_t value);

}  // namespace dravik::firmware
