/*
 * Supplies the codec tests with their data: a JSON document parsed on first use and then shared by
 * reference, and converters between bytes and lower-case hex, so that failed comparisons print
 * readable text.
 */
#pragma once
// Loads the COBS / ULEB128 vectors of tests/fixtures/cobs_leb128 and converts hex.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "test_paths.h"

namespace dravik::test {

inline const nlohmann::json& codec_vectors() {
    static const nlohmann::json doc = nlohmann::json::parse(
        read_text(std::string(DRAVIK_FIXTURES_DIR) + "/cobs_leb128/vectors.json"));
    return doc;
}

inline std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    // A last odd digit is ignored: "0102f" gives 01 02.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace dravik::test
